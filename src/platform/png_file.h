#pragma once
// PNG files of palette indices, for shots and the converter.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_format.h"

namespace kleckso {

// The eight bytes every PNG file begins with.
constexpr std::string_view PngSignature = {"\x89PNG\r\n\x1A\n", 8};

// An uncompressed text chunk (tEXt): a keyword of 1 to 79 Latin-1 characters and its text.
struct PngText {
    std::string keyword, text;
};

// An 8-bit palette PNG (colour type 3) of width x height indices, with the texts before the image
// data, written through fd (a replacement's temporary file). False on failure.
bool WritePalettePng(int fd, int width, int height, const uint8_t* indices, const Palette& palette,
                     std::string& error, const std::vector<PngText>& texts = {});

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // 4 bytes a pixel, row-major
    std::vector<PngText> texts; // the file's text chunks (tEXt, zTXt, iTXt), in file order
};
// An 8-bit RGBA PNG of the image, with its texts, written through fd. False on failure.
bool WriteRgbaPng(int fd, const RgbaImage& image, std::string& error);

// The largest image a read takes; what a file declares beyond it is refused before decoding.
struct PngSizeLimit {
    uint32_t width, height;
};
// A PNG file is read whole; one larger than this holds more than a picture.
constexpr std::size_t MaxPngFileSize = 64 << 20;

// Any PNG libpng reads, as 8-bit RGBA, with its text chunks, in memory bounded by the limit and
// the file's size. False with a message on failure; only a regular file is read, and never
// waited for.
bool ReadPngRgba(const std::string& path, PngSizeLimit limit, RgbaImage& out, std::string& error);

} // namespace kleckso
