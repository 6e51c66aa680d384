#pragma once
// Films decoded with giflib and laid frame over frame, as a viewer shows them: a frame's
// transparent pixels leave what was there, and a palette of its own names the film's colours.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen_format.h"

struct Frame {
    int x = 0, y = 0, width = 0, height = 0, delay = 0;
    std::vector<uint8_t> screen; // the whole film's area once this frame is laid down
};

struct Film {
    int width = 0, height = 0;
    std::vector<kleckso::Rgb> palette; // the film's own, as stored
    std::vector<Frame> frames;
    uint8_t At(std::size_t frame, int x, int y) const {
        return frames[frame].screen[static_cast<std::size_t>(y) * width + x];
    }
};

// Every frame as indices of the screen's palette, whose colours the film's palettes name in an
// order of their own; a failure of the test where it cannot be read.
Film ReadFilm(const std::string& path, const kleckso::Palette& screen);
