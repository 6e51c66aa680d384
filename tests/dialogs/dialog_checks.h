#pragma once
// What every dialog test looks at: the picture under a box, the pointer's ranges, the box memory,
// and the device state that a script's `report` and `shot` captured while a dialog waited.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/core/input_state.h"
#include "platform/graph.h"
#include "platform/memory.h"
#include "platform/mouse.h"
#include "run_kleckso.h"
#include "shared_state.h"

using namespace kleckso;

// A picture in which neighbouring pixels differ, so that any stray pixel shows.
inline void DrawBusyPicture(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y),
                     static_cast<uint16_t>((x * 7 + y * 3 + x * y / 5) % 16));
}

inline void DrawBusyScreen() {
    DrawBusyPicture(0, 0, GetMaxX(), GetMaxY());
}

// After every dialog: no box open, its memory released, the whole screen open to the pointer.
inline void ExpectDialogClosed() {
    EXPECT_FALSE(State.BoxOpen);
    EXPECT_EQ(HeapInUseForTest(), 0u);
    EXPECT_EQ(Mouse.xMin, 0);
    EXPECT_EQ(Mouse.xMax, GetMaxX());
    EXPECT_EQ(Mouse.yMin, 0);
    EXPECT_EQ(Mouse.yMax, GetMaxY());
}

inline int CountColour(const Shot& shot, int x1, int y1, int x2, int y2, uint8_t colour) {
    int count = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) count += shot.At(x, y) == colour ? 1 : 0;
    return count;
}
