/*
 * Hands the command line to RunTimelapse and returns its exit code.
 */
#include "shell/entries/timelapse.h"

int main(int argc, char** argv) {
    return kleckso::RunTimelapse(argc, argv);
}
