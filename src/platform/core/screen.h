#pragma once
// Inside the platform: the screen in memory and the graphics state around it.
#include <array>
#include <cstdint>

namespace kleckso {

constexpr int ScreenWidth = 640;
constexpr int MaxScreenHeight = 480;

struct Rgb {
    uint8_t r, g, b;
};
using Palette = std::array<Rgb, 16>;
using Glyph = std::array<uint8_t, 8>; // row 0 at the top; bit 7 is the leftmost pixel
using Font = std::array<Glyph, 256>;

struct ScreenState {
    bool on = false; // between InitGraph and CloseGraph
    int16_t maxY = 479;
    std::array<uint8_t, ScreenWidth * MaxScreenHeight> pixels{}; // row-major, palette indices
    bool dirty = false; // changed since the display last showed it
    Palette palette{};
    Font font{};
    uint16_t colour = 15;
    uint16_t fillPattern = 1;
    uint16_t fillColour = 15;
    uint16_t justifyH = 0;
    uint16_t justifyV = 2;
};

extern ScreenState Screen;

} // namespace kleckso
