#pragma once
// The program's icon, a paint blot on a sheet, drawn at any size from one design of 48x48 in the
// palette's colours: for the window and for the icon theme.
#include <cstdint>
#include <vector>

#include "platform/screen_format.h"

namespace kleckso {

// Marks a pixel outside the sheet.
constexpr uint8_t IconClear = 0xFF;

// size x size palette indices, row-major.
std::vector<uint8_t> DrawIcon(int size);

// The same as RGBA, 4 bytes a pixel; the pixels outside the sheet are fully transparent.
std::vector<uint8_t> IconRgba(int size, const Palette& palette);

} // namespace kleckso
