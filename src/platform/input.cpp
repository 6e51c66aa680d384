/*
 * Keeps the mouse position within its ranges and does the work of one poll. The display is polled
 * first, then a loaded script, and a pending interrupt is turned into an Esc key last.
 */
#include "input.h"

#include <cstdint>

#include "display.h"
#include "keyboard.h"
#include "platform_internal.h"
#include "script.h"

MouseCore Mouse;
QuietCounter Quiet;
volatile std::sig_atomic_t InterruptPending = 0;

namespace {

int16_t Clamp(int16_t value, int16_t low, int16_t high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

} // namespace

void MoveMouseTo(int16_t x, int16_t y) {
    Mouse.x = Clamp(x, Mouse.xMin, Mouse.xMax);
    Mouse.y = Clamp(y, Mouse.yMin, Mouse.yMax);
}

// Called twice per pixel by the save scan: no clock, no allocation, no strings here.
void Poll(PollKind kind) {
    // Stops at the maximum, since wrapping to 0 would make a long wait look like a fresh one.
    if (Quiet.polls != UINT32_MAX) ++Quiet.polls;
    const bool scripted = ScriptLoaded;
    DisplayInUse->Poll(kind, Quiet.polls >= QuietPollsForWaiting, !scripted);
    if (scripted) ScriptPoll(kind);
    if (InterruptPending) {
        InterruptPending = 0;
        QueueKey(KeyEsc);
    }
}
