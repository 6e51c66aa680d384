// Pictures reaching up into the shell.
#include "shell/startup.h"
