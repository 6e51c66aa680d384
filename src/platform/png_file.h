#pragma once
// PNG files of palette indices, for shots and the converter.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen_format.h"

namespace kleckso {

// An uncompressed text chunk (tEXt): a keyword of 1 to 79 Latin-1 characters and its text.
struct PngText {
    std::string keyword, text;
};

// An 8-bit palette PNG (colour type 3) of width x height indices, with the texts before the image
// data. False on failure.
bool WritePalettePng(const std::string& path, int width, int height, const uint8_t* indices,
                     const Palette& palette, std::string& error,
                     const std::vector<PngText>& texts = {});

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // 4 bytes a pixel, row-major
    std::vector<PngText> texts; // the file's text chunks (tEXt, zTXt, iTXt), in file order
};
// An 8-bit RGBA PNG of the image, with its texts. False on failure.
bool WriteRgbaPng(const std::string& path, const RgbaImage& image, std::string& error);

// Any PNG libpng reads, as 8-bit RGBA, with its text chunks. False with a message on failure.
bool ReadPngRgba(const std::string& path, RgbaImage& out, std::string& error);

} // namespace kleckso
