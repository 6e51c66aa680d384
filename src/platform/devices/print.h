#pragma once
// Inside the platform: the print key. The screen as the window shows it (the 4:3 frame), one
// page, with its picture's name and the date under it; after a print the key is refused until
// the pause has passed. What goes wrong is told on standard error; the screen never shows it.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen_format.h"

namespace kleckso {

void PrintKeyPressed();

// The page: a PDF of one landscape A4 page holding the screen's pixels (640 x rows, row-major
// palette indices) in a 4:3 image of PrintImageWidth x PrintImageHeight, each image pixel the
// nearest screen pixel, and under it the caption (code page 437).
constexpr int PrintImageWidth = 1280;
constexpr int PrintImageHeight = 960;
std::string PrintPage(const uint8_t* pixels, int rows, const Palette& palette,
                      std::string_view caption);

// Hands a PDF to CUPS: the named printer, or the default one when printer is empty. False with
// the reason.
bool SendToPrinter(const std::string& printer, std::string_view title, const std::string& pdf,
                   std::string& error);

// Forgets the last print, for a test.
void ResetPrintPause();

} // namespace kleckso
