#pragma once
// PNG files of palette indices, for shots and the converter.
#include <cstdint>
#include <string>
#include <vector>

#include "screen.h"

// An 8-bit palette PNG (colour type 3) of width x height indices. False on failure.
bool WritePalettePng(const std::string& path, int width, int height, const uint8_t* indices,
                     const Palette& palette, std::string& error);

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // 4 bytes a pixel, row-major
};
// Any PNG libpng reads, as 8-bit RGBA. False with a message on failure.
bool ReadPngRgba(const std::string& path, RgbaImage& out, std::string& error);
