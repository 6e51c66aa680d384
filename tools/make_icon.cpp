// Draws the desktop icon, a paint blot on a sheet, in the palette of the driver file, as an RGBA
// PNG of SIZE x SIZE pixels, clear outside the sheet.
// make_icon DRIVERFILE SIZE OUTPUT.png
#include <iostream>
#include <string_view>

#include "platform/cp437.h"
// The icon's design lives with the window, which shows it too.
#include "platform/devices/icon.h"
#include "platform/driver_file.h"
#include "platform/numbers.h"
#include "platform/png_file.h"
#include "platform/replace_file.h"

using namespace kleckso;

int main(int argc, char** argv) {
    const std::optional<int> size = argc == 4 ? ReadNumber(argv[2], 1, 1024) : std::nullopt;
    if (!size) {
        std::cerr << "usage: make_icon DRIVERFILE SIZE OUTPUT.png (SIZE 1 to 1024)\n";
        return 2;
    }
    DriverFile driver;
    int errorLine = 0;
    std::string error;
    switch (LoadDriverFile(argv[1], driver, errorLine, error)) {
    case DriverFileLoad::Loaded:
        break;
    case DriverFileLoad::Unreadable:
        std::cerr << "make_icon: " << argv[1] << ": " << error << "\n";
        return 1;
    case DriverFileLoad::Malformed:
        std::cerr << "make_icon: " << argv[1] << ": line " << errorLine << ": "
                  << Cp437ToUtf8(error) << "\n";
        return 1;
    }
    RgbaImage image;
    image.width = image.height = *size;
    image.rgba = IconRgba(*size, driver.palette);
    const auto write = [&](int fd, std::string& writeError) {
        return WriteRgbaPng(fd, image, writeError);
    };
    if (!WriteFileReplacing(argv[3], write, error)) {
        std::cerr << "make_icon: " << argv[3] << ": " << error << "\n";
        return 1;
    }
    return 0;
}
