// An image of any size in the 4:3 frame a screen is shown in, before it takes the sixteen colours.
#include <algorithm>
#include <array>
#include <cstdint>

#include "convert/convert.h"
#include "platform/graph.h"

namespace kleckso {

namespace {

// The frame is four units wide and three high, whatever the mode's rows.
constexpr uint64_t FrameWide = 4, FrameHigh = 3;

bool IsScreenSized(const RgbaImage& image) {
    return image.width == ScreenWidth &&
           std::find(ModeHeights.begin(), ModeHeights.end(), image.height) != ModeHeights.end();
}

uint64_t RoundedQuotient(uint64_t numerator, uint64_t denominator) {
    return (2 * numerator + denominator) / (2 * denominator);
}

// Laid over the same length, a source axis of `source` cells and a target axis of `target` cells
// are measured in 1/target of a source cell: target cell i is [i*source, (i+1)*source) and
// source cell j is [j*target, (j+1)*target). What they share is the weight of j in i, so the
// weights of every target cell add up to `source`, and a cell that lies inside one source cell
// takes that cell alone.
uint64_t Shared(uint64_t i, uint64_t j, uint64_t source, uint64_t target) {
    const uint64_t low = std::max(i * source, j * target);
    const uint64_t high = std::min((i + 1) * source, (j + 1) * target);
    return high > low ? high - low : 0;
}

struct Weighted {
    uint32_t cell;
    uint64_t weight;
};

// For each target cell, the source cells under it and their weights.
std::vector<std::vector<Weighted>> CellsUnder(uint64_t source, uint64_t target) {
    std::vector<std::vector<Weighted>> under(static_cast<std::size_t>(target));
    for (uint64_t i = 0; i < target; ++i) {
        const uint64_t first = i * source / target, last = ((i + 1) * source - 1) / target;
        for (uint64_t j = first; j <= last; ++j) {
            under[static_cast<std::size_t>(i)].push_back(
                {static_cast<uint32_t>(j), Shared(i, j, source, target)});
        }
    }
    return under;
}

// Alpha first, then red, green and blue weighted by it, so that a transparent pixel lends the
// mean no colour.
using Sums = std::array<uint64_t, 4>;

void Add(Sums& sums, const uint8_t* rgba, uint64_t weight) {
    const uint64_t alphaWeight = rgba[3] * weight;
    sums[0] += alphaWeight;
    for (std::size_t c = 0; c < 3; ++c) sums[c + 1] += rgba[c] * alphaWeight;
}

void AddSums(Sums& into, const Sums& from, uint64_t weight) {
    for (std::size_t c = 0; c < 4; ++c) into[c] += from[c] * weight;
}

void Mean(const Sums& sums, uint64_t totalWeight, uint8_t* rgba) {
    if (sums[0] == 0) { // nothing but transparency: black, as a transparent pixel is
        std::fill(rgba, rgba + 4, uint8_t{0});
        return;
    }
    for (std::size_t c = 0; c < 3; ++c) {
        rgba[c] = static_cast<uint8_t>(RoundedQuotient(sums[c + 1], sums[0]));
    }
    rgba[3] = static_cast<uint8_t>(RoundedQuotient(sums[0], totalWeight));
}

// The width and rows the image takes in a screen of `rows` rows: as large as the frame allows,
// in the image's own proportions. A screen-sized image fills the frame, as the program shows it;
// any other has square pixels, so that a mode's rows stretch it as they stretch on screen.
std::array<uint64_t, 2> FittedSize(const RgbaImage& image, int rows) {
    const bool screen = IsScreenSized(image);
    const uint64_t wide = screen ? FrameWide : static_cast<uint64_t>(image.width);
    const uint64_t high = screen ? FrameHigh : static_cast<uint64_t>(image.height);
    const auto screenWidth = static_cast<uint64_t>(ScreenWidth);
    const auto screenRows = static_cast<uint64_t>(rows);
    uint64_t width = screenWidth, height = screenRows;
    if (wide * FrameHigh >= high * FrameWide) {
        height = RoundedQuotient(screenRows * FrameWide * high, FrameHigh * wide);
    } else {
        width = RoundedQuotient(screenWidth * FrameHigh * wide, FrameWide * high);
    }
    return {std::clamp<uint64_t>(width, 1, screenWidth),
            std::clamp<uint64_t>(height, 1, screenRows)};
}

} // namespace

RgbaImage FitToScreen(const RgbaImage& image, int rows) {
    const auto [width, height] = FittedSize(image, rows);
    const auto sourceWidth = static_cast<uint64_t>(image.width);
    const auto sourceHeight = static_cast<uint64_t>(image.height);
    RgbaImage out;
    out.width = ScreenWidth;
    out.height = rows;
    out.rgba.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(rows) * 4, 0);
    for (std::size_t at = 3; at < out.rgba.size(); at += 4) out.rgba[at] = 0xFF; // black borders

    const std::vector<std::vector<Weighted>> columns = CellsUnder(sourceWidth, width);
    std::vector<Sums> sums(static_cast<std::size_t>(width * height), Sums{});
    std::vector<Sums> row(static_cast<std::size_t>(width));
    // One source row at a time, into the target rows it lies under, so that a large image is
    // read once.
    for (uint64_t y = 0; y < sourceHeight; ++y) {
        const uint8_t* source = &image.rgba[static_cast<std::size_t>(y * sourceWidth * 4)];
        for (std::size_t x = 0; x < row.size(); ++x) {
            row[x] = Sums{};
            for (const Weighted& column : columns[x]) {
                Add(row[x], source + std::size_t{column.cell} * 4, column.weight);
            }
        }
        const uint64_t first = y * height / sourceHeight;
        const uint64_t last = ((y + 1) * height - 1) / sourceHeight;
        for (uint64_t ty = first; ty <= last; ++ty) {
            const uint64_t weight = Shared(ty, y, sourceHeight, height);
            if (weight == 0) continue;
            Sums* target = &sums[static_cast<std::size_t>(ty * width)];
            for (std::size_t x = 0; x < row.size(); ++x) AddSums(target[x], row[x], weight);
        }
    }

    const uint64_t left = (static_cast<uint64_t>(ScreenWidth) - width) / 2;
    const uint64_t top = (static_cast<uint64_t>(rows) - height) / 2;
    const uint64_t totalWeight = sourceWidth * sourceHeight;
    for (uint64_t ty = 0; ty < height; ++ty) {
        for (uint64_t tx = 0; tx < width; ++tx) {
            const std::size_t at = static_cast<std::size_t>(
                ((top + ty) * static_cast<uint64_t>(ScreenWidth) + left + tx) * 4);
            Mean(sums[static_cast<std::size_t>(ty * width + tx)], totalWeight, &out.rgba[at]);
        }
    }
    return out;
}

} // namespace kleckso
