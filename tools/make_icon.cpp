// Draws the desktop icon, a paint blot on a sheet, in the palette of the driver file.
// make_icon DRIVERFILE OUTPUT.png
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "platform/cp437.h"
#include "platform/driver_file.h"
#include "platform/png_file.h"

using namespace kleckso;

namespace {

constexpr int Size = 48;

constexpr uint8_t Black = 0, Blue = 1, DarkGrey = 8, LightRed = 12, Yellow = 14, White = 15;

struct Disc {
    int x, y, radius;
    uint8_t colour;
};
// The blot and its splashes, then a highlight on it.
constexpr Disc Discs[] = {
    {23, 21, 11, LightRed}, {31, 27, 7, LightRed}, {15, 27, 6, LightRed}, {36, 12, 3, LightRed},
    {10, 13, 2, LightRed},  {38, 34, 2, LightRed}, {19, 17, 3, Yellow},
};

bool InRoundedSquare(int x, int y, int left, int right, int radius) {
    const int cx = x < left + radius ? left + radius : (x > right - radius ? right - radius : x);
    const int cy = y < left + radius ? left + radius : (y > right - radius ? right - radius : y);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

void DrawIcon(std::vector<uint8_t>& pixels) {
    auto at = [&](int x, int y) -> uint8_t& {
        return pixels[static_cast<std::size_t>(y) * Size + x];
    };
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            if (InRoundedSquare(x, y, 2, 45, 6)) at(x, y) = DarkGrey;
            if (InRoundedSquare(x, y, 3, 44, 5)) at(x, y) = White;
        }
    }
    for (const Disc& disc : Discs) {
        for (int y = disc.y - disc.radius; y <= disc.y + disc.radius; ++y) {
            for (int x = disc.x - disc.radius; x <= disc.x + disc.radius; ++x) {
                const int dx = x - disc.x, dy = y - disc.y;
                if (dx * dx + dy * dy <= disc.radius * disc.radius) at(x, y) = disc.colour;
            }
        }
    }
    // A freehand stroke under the blot.
    for (int x = 8; x <= 39; ++x) {
        const int y = 39 + static_cast<int>(std::lround(2.5 * std::sin(x / 4.0)));
        at(x, y) = Blue;
        at(x, y + 1) = Blue;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_icon DRIVERFILE OUTPUT.png\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    DriverFile driver;
    int errorLine = 0;
    std::string error;
    if (!in || !ParseDriverFile(text.str(), driver, errorLine, error)) {
        std::cerr << "make_icon: " << argv[1] << ": line " << errorLine << ": "
                  << Cp437ToUtf8(error) << "\n";
        return 1;
    }
    std::vector<uint8_t> pixels(Size * Size, Black);
    DrawIcon(pixels);
    if (!WritePalettePng(argv[2], Size, Size, pixels.data(), driver.palette, error)) {
        std::cerr << "make_icon: " << argv[2] << ": " << error << "\n";
        return 1;
    }
    return 0;
}
