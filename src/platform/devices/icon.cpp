#include "platform/devices/icon.h"

#include <algorithm>
#include <cmath>

namespace kleckso {

namespace {

constexpr double DesignSize = 48;

constexpr uint8_t Blue = 1, DarkGrey = 8, LightRed = 12, Yellow = 14, White = 15;

struct Disc {
    double x, y, radius;
    uint8_t colour;
};
// The blot and its splashes, then a highlight on it.
constexpr Disc Discs[] = {
    {23, 21, 11, LightRed}, {31, 27, 7, LightRed}, {15, 27, 6, LightRed}, {36, 12, 3, LightRed},
    {10, 13, 2, LightRed},  {38, 34, 2, LightRed}, {19, 17, 3, Yellow},
};

bool InRoundedSquare(double x, double y, double low, double high, double radius) {
    const double cx = std::clamp(x, low + radius, high - radius);
    const double cy = std::clamp(y, low + radius, high - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

bool InDisc(double x, double y, const Disc& disc) {
    const double dx = x - disc.x, dy = y - disc.y;
    return dx * dx + dy * dy <= disc.radius * disc.radius;
}

// A freehand stroke under the blot, never thinner than one pixel of the icon.
bool OnStroke(double x, double y, double pixel) {
    if (x < 7.5 || x >= 39.5) return false;
    const double top = 39 + 2.5 * std::sin(x / 4.0) - 0.5;
    return y >= top && y < top + std::max(2.0, pixel);
}

// The design's colour at a point of the 48x48 design; IconClear off the sheet.
uint8_t ColourAt(double x, double y, double pixel) {
    uint8_t colour = IconClear;
    if (InRoundedSquare(x, y, 2, 45, 6)) colour = DarkGrey;
    if (InRoundedSquare(x, y, 3, 44, 5)) colour = White;
    for (const Disc& disc : Discs) {
        if (InDisc(x, y, disc)) colour = disc.colour;
    }
    if (OnStroke(x, y, pixel)) colour = Blue;
    return colour;
}

} // namespace

// Each pixel takes the design's colour at its centre, so 48x48 is the design itself.
std::vector<uint8_t> DrawIcon(int size) {
    size = std::max(size, 1);
    const double pixel = DesignSize / size;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                   static_cast<std::size_t>(x)] =
                ColourAt((x + 0.5) * pixel - 0.5, (y + 0.5) * pixel - 0.5, pixel);
        }
    }
    return pixels;
}

std::vector<uint8_t> IconRgba(int size, const Palette& palette) {
    const std::vector<uint8_t> indices = DrawIcon(size);
    std::vector<uint8_t> rgba(indices.size() * 4, 0);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] == IconClear) continue;
        const Rgb& c = palette[indices[i] & 0x0F];
        rgba[4 * i] = c.r;
        rgba[4 * i + 1] = c.g;
        rgba[4 * i + 2] = c.b;
        rgba[4 * i + 3] = 0xFF;
    }
    return rgba;
}

} // namespace kleckso
