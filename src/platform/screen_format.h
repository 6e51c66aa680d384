#pragma once
// The screen's format: 640 pixels wide and at most 480 rows of palette indices, a palette of
// sixteen colours and an 8x8 font of the 256 characters.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kleckso {

constexpr int ScreenWidth = 640;
constexpr int MaxScreenHeight = 480;
// The pixels of the tallest screen, counted as sizes are.
constexpr std::size_t ScreenPixels = std::size_t{ScreenWidth} * std::size_t{MaxScreenHeight};

struct Rgb {
    uint8_t r, g, b;
};
using Palette = std::array<Rgb, 16>;
// Each colour's name, as the comment of its palette line gives it (UTF-8; empty: none).
using ColourNames = std::array<std::string, 16>;
using Glyph = std::array<uint8_t, 8>; // row 0 at the top; bit 7 is the leftmost pixel
using Font = std::array<Glyph, 256>;

} // namespace kleckso
