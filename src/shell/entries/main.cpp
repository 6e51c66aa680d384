/*
 * Starts the platform, then runs the program with the parsed command line.
 */
#include "platform/platform.h"
#include "shell/startup.h"

using namespace kleckso;

int main(int argc, char** argv) {
    const CommandLine call = PlatformStart(argc, argv, KlecksoCommandLine());
    RunKleckso(call);
}
