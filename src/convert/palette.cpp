/*
 * Takes the palette from the driver file that FindDriverFile gives and turns each failure into one
 * line of text for the caller to print.
 */
#include "convert/convert.h"
#include "platform/cp437.h"
#include "platform/driver_file.h"

namespace kleckso {

bool LoadPalette(Palette& palette, std::string& error) {
    const std::string path = FindDriverFile("");
    if (path.empty()) {
        error = std::string(DriverFileName) + " (the palette) not found";
        return false;
    }
    DriverFile driver;
    int errorLine = 0;
    std::string loadError;
    switch (LoadDriverFile(path, driver, errorLine, loadError)) {
    case DriverFileLoad::Loaded:
        palette = driver.palette;
        return true;
    case DriverFileLoad::Unreadable:
        error = path + " " + loadError;
        return false;
    case DriverFileLoad::Malformed:
        break;
    }
    // Only a malformed file gets here; its message passes through Cp437ToUtf8, while that of an
    // unreadable file is used as it is.
    error =
        path + " cannot be used: line " + std::to_string(errorLine) + ": " + Cp437ToUtf8(loadError);
    return false;
}

} // namespace kleckso
