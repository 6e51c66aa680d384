// An entry: it may include the shell and the platform's interface.
#include "platform/platform.h"
#include "shell/startup.h"
