#pragma once
// The arrow pointer that the displays draw over the screen, hot spot at the tip: X outline,
// o white.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/screen_format.h"

namespace kleckso {

constexpr int PointerSize = 16;
constexpr std::array<std::string_view, PointerSize> PointerShape{{
    "X               ",
    "XX              ",
    "XoX             ",
    "XooX            ",
    "XoooX           ",
    "XooooX          ",
    "XoooooX         ",
    "XooooooX        ",
    "XoooooooX       ",
    "XooooooooX      ",
    "XoooooXXXXX     ",
    "XooXooX         ",
    "XoX XooX        ",
    "XX  XooX        ",
    "X    XooX       ",
    "     XXXX       ",
}};

// The pointer with its tip at (x, y), over a picture of ScreenWidth x height pixels, as far as
// it lies on it.
inline void DrawPointer(uint32_t* picture, int height, int x, int y, uint32_t outline,
                        uint32_t fill) {
    for (int row = 0; row < PointerSize; ++row) {
        const int py = y + row;
        if (py < 0 || py >= height) continue;
        for (int column = 0; column < PointerSize; ++column) {
            const int px = x + column;
            const char dot =
                PointerShape[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
            if (px < 0 || px >= ScreenWidth || dot == ' ') continue;
            picture[static_cast<std::size_t>(py) * ScreenWidth + static_cast<std::size_t>(px)] =
                dot == 'X' ? outline : fill;
        }
    }
}

} // namespace kleckso
