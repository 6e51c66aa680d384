// The sixteen colours for a photo (error diffusion) and a picture as a preview in full colour.
#include <algorithm>
#include <array>
#include <cmath>

#include "convert/convert.h"

namespace kleckso {

namespace {

using Error = std::array<float, 3>;

// Carried error can push a channel below 0 or above 255, where the cast to a byte would be
// undefined, so the value is limited first; lround takes 127.5 to 128.
uint8_t Clamped(float value) {
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
}

// Spreads one pixel's error over its neighbours, with the weights of Floyd and Steinberg: 7/16 to
// the right, 3/16, 5/16 and 1/16 to the row below, from left to right.
void Spread(const Error& error, int x, int width, std::vector<Error>& row,
            std::vector<Error>& below) {
    // The four weights sum to 1: an error of 16 adds 7, 3, 5 and 1. A share that would fall beside
    // the image is dropped, not given to another pixel.
    const auto add = [&](std::vector<Error>& line, int at, float weight) {
        if (at < 0 || at >= width) return;
        for (std::size_t c = 0; c < 3; ++c)
            line[static_cast<std::size_t>(at)][c] += error[c] * weight;
    };
    add(row, x + 1, 7.0f / 16);
    add(below, x - 1, 3.0f / 16);
    add(below, x, 5.0f / 16);
    add(below, x + 1, 1.0f / 16);
}

} // namespace

void DitherToPalette(const RgbaImage& rgba, const Palette& palette, std::vector<uint8_t>& indices) {
    const int width = rgba.width;
    indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(rgba.height), 0);
    std::vector<Error> row(static_cast<std::size_t>(width), Error{});
    std::vector<Error> below(row.size(), Error{});
    for (int y = 0; y < rgba.height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t pixel =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x);
            const uint8_t* source = &rgba.rgba[pixel * 4];
            // A transparent pixel is black and passes no error on.
            if (source[3] == 0) continue;
            const Error& carried = row[static_cast<std::size_t>(x)];
            const Error sum = {static_cast<float>(source[0]) + carried[0],
                               static_cast<float>(source[1]) + carried[1],
                               static_cast<float>(source[2]) + carried[2]};
            // The alpha is set to opaque, so a half transparent pixel is matched by its colour
            // alone.
            const uint8_t wanted[4] = {Clamped(sum[0]), Clamped(sum[1]), Clamped(sum[2]), 0xFF};
            const uint8_t index = NearestColour(wanted, palette);
            indices[pixel] = index;
            const Rgb& got = palette[index];
            // Measured from the unclamped sum, so what clamping cut off is still handed on: a sum
            // of 300 matched to 255 leaves 45, not 0.
            const Error error = {sum[0] - static_cast<float>(got.r),
                                 sum[1] - static_cast<float>(got.g),
                                 sum[2] - static_cast<float>(got.b)};
            Spread(error, x, width, row, below);
        }
        // The errors gathered for the next row become the current ones; the used row must be
        // zeroed, or its errors would be added again two rows further down.
        std::swap(row, below);
        std::fill(below.begin(), below.end(), Error{});
    }
}

// Each preview pixel is the mean of the box of picture pixels it covers. The height follows from
// the width alone, so 640x350 is stretched to 4:3. The picture must not be empty, as even the
// smallest box reads one pixel.
RgbaImage Thumbnail(const IndexImage& image, const Palette& palette, int width) {
    RgbaImage out;
    out.width = std::max(width, 1);
    out.height = std::max(width * 3 / 4, 1);
    out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
    std::size_t at = 0;
    for (int ty = 0; ty < out.height; ++ty) {
        // The screen rows and columns this pixel covers, at least one of each.
        const int y0 = ty * image.height / out.height;
        // A box ends where the next one starts: 350 rows on 120 give rows 0 to 1, then 2 to 4.
        // When enlarging, both divisions can give the same row; the + 1 then keeps count above
        // zero.
        const int y1 = std::max(y0 + 1, (ty + 1) * image.height / out.height);
        for (int tx = 0; tx < out.width; ++tx) {
            const int x0 = tx * image.width / out.width;
            const int x1 = std::max(x0 + 1, (tx + 1) * image.width / out.width);
            std::array<unsigned, 3> sum{};
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    const Rgb& c = palette[image.indices[static_cast<std::size_t>(y) *
                                                             static_cast<std::size_t>(image.width) +
                                                         static_cast<std::size_t>(x)] &
                                           0x0F];
                    sum[0] += c.r;
                    sum[1] += c.g;
                    sum[2] += c.b;
                }
            }
            const auto count = static_cast<unsigned>((x1 - x0) * (y1 - y0));
            // Adding half the count rounds to nearest: 510 over 4 pixels gives 512 / 4 = 128, not
            // 127.
            for (unsigned s : sum) out.rgba[at++] = static_cast<uint8_t>((s + count / 2) / count);
            out.rgba[at++] = 0xFF;
        }
    }
    return out;
}

} // namespace kleckso
