/*
 * Holds the one display in use, never null, along with the name of the last picture noted, which
 * stays until the screen is cleared.
 */
#include "platform/display.h"

#include <utility>

#include "platform/devices/active_display.h"

namespace kleckso {

namespace {

// Until one is chosen, the screen is shown nowhere.
std::unique_ptr<Display> Active = MakeHeadlessDisplay();
std::string Shown;

} // namespace

// A plain pointer beside the owner; whatever replaces Active must renew it too.
Display* DisplayInUse = Active.get();

void SetDisplay(std::unique_ptr<Display> display) {
    Active = display ? std::move(display) : MakeHeadlessDisplay();
    DisplayInUse = Active.get();
    ShortWay = PollGate{};
}

Display& ActiveDisplay() {
    return *DisplayInUse;
}

void NotePictureKept(std::string_view name, bool saved) {
    // The name is taken even when saved is false.
    Shown = name;
    DisplayInUse->PictureKept(name, saved);
}

void NoteScreenCleared() {
    Shown.clear();
}

const std::string& PictureShown() {
    return Shown;
}

} // namespace kleckso
