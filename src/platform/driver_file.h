#pragma once
// KLECKSO.DRV: the palette and the 8x8 code page 437 font, as readable text.
#include <string>
#include <string_view>

#include "platform/screen_format.h"

namespace kleckso {

// Its name, which its first line repeats.
constexpr std::string_view DriverFileName = "KLECKSO.DRV";

struct DriverFile {
    Palette palette{};
    Font font{};
};

// False with the number of the line at fault (0 when the whole file is at fault) and a German
// description, code page 437.
bool ParseDriverFile(std::string_view text, DriverFile& out, int& errorLine, std::string& error);

// Where InitGraph looks: the given directory (empty: the current one), then the directory of the
// program, then the installed data directory. Empty when not found.
std::string FindDriverFile(std::string_view path);

} // namespace kleckso
