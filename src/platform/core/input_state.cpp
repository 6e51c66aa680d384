/*
 * Defines the mouse, polling and signal state that displays and polls share, keeps the pointer in
 * range and wakes a sleeping display.
 */
#include "platform/core/input_state.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kleckso {

MouseCore Mouse;
QuietCounter Quiet;
bool WorkNoted = false;
PollGate ShortWay;
volatile std::sig_atomic_t InterruptPending = 0;
volatile std::sig_atomic_t ComeToFront = 0;
volatile std::sig_atomic_t SignalWakeFd = -1;

void MoveMouseTo(int16_t x, int16_t y) {
    ShortWay.Close();
    Mouse.x = std::clamp(x, Mouse.xMin, Mouse.xMax);
    Mouse.y = std::clamp(y, Mouse.yMin, Mouse.yMax);
}

void WakeFromSignal() {
    const int fd = SignalWakeFd;
    if (fd < 0) return;
    // The signal may land between a failed call and the reading of its errno, which write could
    // overwrite.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    errno = savedErrno;
}

} // namespace kleckso
