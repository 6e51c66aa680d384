#pragma once
// KLECKSO.DRV: the palette and the 8x8 code page 437 font, as readable text.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/screen_format.h"

namespace kleckso {

// Its name, which its first line repeats.
constexpr std::string_view DriverFileName = "KLECKSO.DRV";

struct DriverFile {
    Palette palette{};
    ColourNames names{};
    Font font{};
};

// False with the number of the line at fault (0 when the whole file is at fault) and a German
// description, code page 437.
bool ParseDriverFile(std::string_view text, DriverFile& out, int& errorLine, std::string& error);

// A driver file is a few dozen kilobytes; one larger than this is malformed, and is not read.
constexpr std::size_t MaxDriverFileSize = 1 << 20;

enum class DriverFileLoad { Loaded, Unreadable, Malformed };

// The one way to load a driver file, for the program and its tools alike: read (at most
// MaxDriverFileSize bytes) and parse. Unreadable: error holds the system's reason in English;
// Malformed: errorLine and error as ParseDriverFile gives them.
DriverFileLoad LoadDriverFile(const std::string& path, DriverFile& out, int& errorLine,
                              std::string& error);

// Where InitGraph looks: the given directory (empty: the current one) for the exact name and then
// for the name in any case, then the directory of the program and the installed data directory
// for the exact name. Empty when not found.
std::string FindDriverFile(std::string_view path);
// The driver file of the installed data directory (where the web page puts it).
std::string InstalledDriverFile();

} // namespace kleckso
