#pragma once
// Inside the platform, on the web page: a print is the browser's, of the canvas as the page shows
// it, with the picture's name as the page's title for the browser's header.
#include <cstdint>
#include <string_view>

#include "platform/screen_format.h"

namespace kleckso {

// The screen's pixels (640 x rows palette indices) in the palette given, shown on the canvas
// while the browser prints it; the screen comes back after. caption: code page 437.
void PrintOnThePage(const uint8_t* pixels, int rows, const Palette& palette,
                    std::string_view caption);

} // namespace kleckso
