// The program on a web page: as on the desktop, and the page's uploads taken in while it waits.
// Started with --zeitraffer (by the page's film worker), it makes a time-lapse film instead.
#include <string_view>

#include "platform/page.h"
#include "platform/platform.h"
#include "shell/page_upload.h"
#include "shell/startup.h"
#include "shell/timelapse.h"

using namespace kleckso;

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--zeitraffer") {
        return RunTimelapse(argc - 1, argv + 1);
    }
    PlatformStart(argc, argv);
    SetPageFileHandler(TakeInUpload);
    RunKleckso();
}
