// On the page the browser encodes and decodes PNG (the canvas and the image decoder); the
// program's own PNG files, which only scripts and the converter write or read, are not there.
#include "platform/png_file.h"

namespace kleckso {

bool WritePalettePng(const std::string&, int, int, const uint8_t*, const Palette&,
                     std::string& error, const std::vector<PngText>&) {
    error = "no PNG files on the web page";
    return false;
}

bool WriteRgbaPng(const std::string&, const RgbaImage&, std::string& error) {
    error = "no PNG files on the web page";
    return false;
}

bool ReadPngRgba(const std::string&, PngSizeLimit, RgbaImage&, std::string& error) {
    error = "no PNG files on the web page";
    return false;
}

} // namespace kleckso
