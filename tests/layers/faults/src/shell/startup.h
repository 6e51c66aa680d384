// The shell reaching up into an entry.
#include "shell/entries/main.cpp"
