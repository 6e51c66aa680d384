#include <fstream>
#include <sstream>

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
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    DriverFile driver;
    int errorLine = 0;
    std::string parseError;
    if (!in || !ParseDriverFile(text.str(), driver, errorLine, parseError)) {
        error = path + " cannot be used: line " + std::to_string(errorLine) + ": " +
                Cp437ToUtf8(parseError);
        return false;
    }
    palette = driver.palette;
    return true;
}

} // namespace kleckso
