#pragma once
// Inside the platform: the screen in memory and the graphics state around it.
#include <array>
#include <cstdint>

#include "platform/screen_format.h"

namespace kleckso {

struct ScreenState {
    bool on = false; // between InitGraph and CloseGraph
    int16_t maxY = 479;
    std::array<uint8_t, ScreenPixels> pixels{}; // row-major, palette indices
    bool dirty = false;                         // changed since the display last showed it
    int changedTop = 0, changedBottom = -1;     // while dirty: no row outside them changed
    Palette palette{};
    ColourNames colourNames{};
    Font font{};
    uint16_t colour = 15;
    uint16_t fillPattern = 1;
    uint16_t fillColour = 15;
    uint16_t justifyH = 0;
    uint16_t justifyV = 2;
};

extern ScreenState Screen;

} // namespace kleckso
