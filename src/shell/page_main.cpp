// The program on a web page: as on the desktop, and the page's uploads taken in while it waits.
#include "platform/page.h"
#include "platform/platform.h"
#include "shell/page_upload.h"
#include "shell/startup.h"

using namespace kleckso;

int main(int argc, char** argv) {
    PlatformStart(argc, argv);
    SetPageFileHandler(TakeInUpload);
    RunKleckso();
}
