#include "platform/platform.h"
#include "shell/startup.h"

using namespace kleckso;

int main(int argc, char** argv) {
    PlatformStart(argc, argv);
    RunKleckso();
}
