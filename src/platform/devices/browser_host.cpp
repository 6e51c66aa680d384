#include "platform/devices/browser_host.h"

namespace kleckso {

// The callbacks look at driveInput themselves (the display keeps it), as they run whenever the
// browser has a turn.
bool BrowserHost::TakeIn(bool) {
    if (!justWoke) GiveTurn();
    justWoke = false;
    const bool came = inputArrived;
    inputArrived = false;
    return came;
}

void BrowserHost::WaitForInput() {
    if (!inputArrived) SleepUntilInput(SafetyWakeMs);
    justWoke = true;
}

} // namespace kleckso
