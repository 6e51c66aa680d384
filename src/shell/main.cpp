/*
 * Starts the platform with the command line, then runs the program.
 */
#include "platform/platform.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    PlatformStart(argc, argv);
    RunKleckso();
}
