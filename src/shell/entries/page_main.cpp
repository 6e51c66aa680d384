// The program on a web page: as on the desktop, and the page's uploads taken in while it waits.
#include <array>
#include <string_view>

#include "platform/page.h"
#include "platform/platform.h"
#include "shared_state.h"
#include "shell/entries/page_upload.h"
#include "shell/startup.h"

using namespace kleckso;

namespace {

// The boxes as the page names them, so that it can offer the keys each takes; in the order of
// BoxKind.
constexpr std::array<std::string_view, 10> PageBoxNames{
    "",        "greeting", "question", "notice",  "notice",
    "colours", "help",     "name",     "browser", "farewell",
};
static_assert(PageBoxNames.size() == static_cast<std::size_t>(BoxKind::Farewell) + 1);

PageState ProgramState() {
    PageState state;
    state.box = PageBoxNames[static_cast<std::size_t>(State.Box)];
    state.fileError = State.Box == BoxKind::FileError;
    state.colour = State.DrawColour;
    return state;
}

} // namespace

int main(int argc, char** argv) {
    const CommandLine call = PlatformStart(argc, argv, KlecksoCommandLine());
    SetPageFileHandler(TakeInUpload);
    SetPageStateSource(ProgramState);
    RunKleckso(call);
}
