#include "../platform/platform.h"
#include "startup.h"

int main(int argc, char** argv) {
    PlatformStart(argc, argv);
    RunKleckso();
}
