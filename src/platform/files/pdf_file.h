#pragma once
// Inside the platform: the printed page as a PDF file, one landscape A4 page holding the screen
// in its 4:3 frame and a caption under it.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen_format.h"

namespace kleckso {

// The screen's pixels (640 x rows, row-major palette indices) as the page's image, one image
// pixel a screen pixel, drawn 4:3 and without smoothing, as the window shows it; the caption
// (code page 437) under it. The image is Flate-coded (zlib), four bits a pixel.
std::string PrintPage(const uint8_t* pixels, int rows, const Palette& palette,
                      std::string_view caption);

} // namespace kleckso
