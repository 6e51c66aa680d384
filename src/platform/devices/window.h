#pragma once
// The window display's own figures, for benchmarks.
#include <cstdint>

namespace kleckso {

struct PresentFigures {
    uint64_t frames = 0;     // frames shown since the program started
    int64_t lastShownUs = 0; // when the last one was on the window (steady clock, µs)
    int64_t lastCostUs = 0;  // how long showing it took
};
PresentFigures WindowPresentFigures();
int64_t WindowClockUs(); // the clock of those figures

} // namespace kleckso
