#include "display.h"

#include <utility>

namespace {

std::unique_ptr<Display> Active;

} // namespace

void SetDisplay(std::unique_ptr<Display> display) { Active = std::move(display); }

// Until one is chosen, the screen is shown nowhere.
Display& ActiveDisplay() {
    if (!Active) Active = MakeHeadlessDisplay();
    return *Active;
}
