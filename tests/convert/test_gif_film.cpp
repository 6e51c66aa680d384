// The film's frames written from whole screens and decoded again with giflib: every frame laid
// over the ones before shows exactly the screen it was given, for exactly its delay, however
// it was coded (the changed pixels alone, the others transparent, a palette of its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "film_reader.h"
#include "platform/gif_file.h"
#include "run_kleckso.h"

namespace {

using kleckso::GifFilmShape;

constexpr int Width = 640;

struct Step {
    std::vector<uint8_t> screen;
    int64_t delay;
};

// A painter's screens at one height: strokes, a box that comes and goes, a change in every
// colour, noise, a long pause, a wide change in two colours, and a box of the background's
// colour over the strokes.
std::vector<Step> Screens(int height) {
    std::mt19937 random(3);
    std::vector<Step> steps;
    std::vector<uint8_t> s(static_cast<std::size_t>(Width) * height, 0);
    auto at = [&](int x, int y) -> uint8_t& { return s[static_cast<std::size_t>(y) * Width + x]; };
    steps.push_back({s, 50});
    for (int x = 100; x < 110; ++x) at(x, 40) = 15;
    steps.push_back({s, 2});
    for (int x = 110; x < 300; ++x) at(x, 40 + x / 50) = 15;
    steps.push_back({s, 3});
    const std::vector<uint8_t> beforeBox = s;
    for (int y = 100; y < 160; ++y) {
        for (int x = 200; x < 440; ++x) {
            at(x, y) = (y == 100 || y == 159 || x == 200 || x == 439) ? 8 : 7;
        }
    }
    for (int x = 220; x < 420; x += 3) at(x, 130) = 0;
    steps.push_back({s, 100});
    s = beforeBox;
    steps.push_back({s, 7});
    for (int y = 10; y < 26; ++y) {
        for (int x = 10; x < 42; ++x) at(x, y) = static_cast<uint8_t>((x + y) % 16);
    }
    steps.push_back({s, 2});
    for (int y = 0; y < height / 3; ++y) {
        for (int x = 500; x < Width; ++x) at(x, y) = static_cast<uint8_t>(random() % 16);
    }
    steps.push_back({s, 250});
    steps.push_back({s, 70000}); // nothing changes, longer than a frame can hold
    for (int y = height / 2; y < height; ++y) {
        for (int x = 0; x < Width; ++x) at(x, y) = ((x / 7 + y / 5) % 2) ? 1 : 14;
    }
    steps.push_back({s, 300});
    // A box of the background's colour over the strokes: most of what it covers is unchanged
    // background, inside the box's changed pixels of that colour.
    for (int y = 30; y < 60; ++y) {
        for (int x = 80; x < 330; ++x) at(x, y) = 0;
    }
    steps.push_back({s, 5});
    return steps;
}

struct ShapeCase {
    int screenHeight, scale;
};

TEST(GifFilm, EveryFrameDecodesToExactlyItsScreenAndDelay) {
    for (const ShapeCase c : {ShapeCase{480, 1}, ShapeCase{350, 2}, ShapeCase{200, 1}}) {
        GifFilmShape shape;
        shape.screenWidth = Width;
        shape.screenHeight = c.screenHeight;
        shape.xScale = c.scale;
        const int filmHeight = 480 * c.scale;
        for (int y = 0; y <= c.screenHeight; ++y) {
            shape.rowStart.push_back(y * filmHeight / c.screenHeight);
        }
        kleckso::Palette palette{};
        for (int i = 0; i < 16; ++i) {
            palette[static_cast<std::size_t>(i)] = {static_cast<uint8_t>(i * 16),
                                                    static_cast<uint8_t>(255 - i * 8),
                                                    static_cast<uint8_t>(i * 5)};
        }
        const std::string path = MakeTempDir() + "/film.gif";
        kleckso::GifFilm film;
        std::string error;
        ASSERT_TRUE(BeginGifFilm(film, path, shape, palette, error)) << error;
        const std::vector<Step> steps = Screens(c.screenHeight);
        for (const Step& step : steps) {
            ASSERT_TRUE(
                AddGifScreen(film, step.screen.data(), 0, c.screenHeight - 1, step.delay, error))
                << error;
        }
        ASSERT_TRUE(CommitGifFilm(film, error)) << error;
        const Film decoded = ReadFilm(path, palette);
        ASSERT_EQ(decoded.width, Width * c.scale);
        ASSERT_EQ(decoded.height, filmHeight);
        // A screen that changes nothing lengthens the frame before: what a viewer shows, and
        // for how long, is the same.
        std::size_t frame = 0;
        for (std::size_t i = 0; i < steps.size();) {
            ASSERT_LT(frame, decoded.frames.size());
            int64_t wanted = 0;
            std::size_t next = i;
            while (next < steps.size() && steps[next].screen == steps[i].screen) {
                wanted += steps[next++].delay;
            }
            int differ = 0;
            for (int y = 0; y < filmHeight; ++y) {
                const int row = static_cast<int>(
                    std::upper_bound(shape.rowStart.begin(), shape.rowStart.end(), y) -
                    shape.rowStart.begin() - 1);
                for (int x = 0; x < decoded.width; ++x) {
                    const uint8_t want =
                        steps[i].screen[static_cast<std::size_t>(row) * Width + x / c.scale];
                    if (decoded.At(frame, x, y) != want) ++differ;
                }
            }
            EXPECT_EQ(differ, 0) << "screen " << i << " of " << c.screenHeight << " rows";
            int64_t delay = 0;
            const std::vector<uint8_t> shown = decoded.frames[frame].screen;
            while (frame < decoded.frames.size() && decoded.frames[frame].screen == shown) {
                delay += decoded.frames[frame++].delay;
            }
            EXPECT_EQ(delay, wanted) << "screen " << i;
            i = next;
        }
        EXPECT_EQ(frame, decoded.frames.size());
    }
}

} // namespace
