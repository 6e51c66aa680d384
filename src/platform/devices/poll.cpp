#include "platform/core/input_state.h"

#include <algorithm>
#include <cstdint>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/services/platform_internal.h"
#include "platform/services/script.h"

MouseCore Mouse;
QuietCounter Quiet;
volatile std::sig_atomic_t InterruptPending = 0;

void MoveMouseTo(int16_t x, int16_t y) {
    Mouse.x = std::clamp(x, Mouse.xMin, Mouse.xMax);
    Mouse.y = std::clamp(y, Mouse.yMin, Mouse.yMax);
}

// Called twice per pixel by the save scan: no clock, no allocation, no strings here.
void Poll(PollKind kind) {
    if (Quiet.polls != UINT32_MAX) ++Quiet.polls;
    const bool scripted = ScriptLoaded;
    DisplayInUse->Poll(kind, Quiet.polls >= QuietPollsForWaiting, !scripted);
    if (scripted) ScriptPoll(kind);
    if (InterruptPending) {
        InterruptPending = 0;
        QueueKey(KeyEsc);
    }
}
