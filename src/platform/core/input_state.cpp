#include "platform/core/input_state.h"

#include <algorithm>

namespace kleckso {

MouseCore Mouse;
QuietCounter Quiet;
bool WorkNoted = false;
PollGate ShortWay;
volatile std::sig_atomic_t InterruptPending = 0;
volatile std::sig_atomic_t SignalWakeFd = -1;

void MoveMouseTo(int16_t x, int16_t y) {
    ShortWay.Close();
    Mouse.x = std::clamp(x, Mouse.xMin, Mouse.xMax);
    Mouse.y = std::clamp(y, Mouse.yMin, Mouse.yMax);
}

} // namespace kleckso
