// kleckso-convert on images of any size: each becomes a picture in the screen's 4:3 frame.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "platform/graph.h"
#include "platform/png_file.h"
#include "run_convert.h"
#include "run_kleckso.h"

namespace fs = std::filesystem;

namespace {

using Colour = std::array<uint8_t, 3>;
using Painter = std::function<Colour(int x, int y)>;

// The palette is copied into a static on the first call, so ShippedDriverFile runs once although
// Nearest asks for the palette for every pixel checked; the reference stays valid until the
// program ends.
const Palette& DisplayPalette() {
    static const Palette palette = ShippedDriverFile().palette;
    return palette;
}

// Expected indices come from NearestColour itself, with full alpha. The tests therefore judge
// where pixels land and how they are mixed, not which palette entry suits a colour.
uint8_t Nearest(const Colour& colour) {
    const uint8_t rgba[4] = {colour[0], colour[1], colour[2], 255};
    return NearestColour(rgba, DisplayPalette());
}

// Calls the painter row by row, in the order the pixels are stored. The ASSERT on the descriptor
// needs a void function and leaves only this one: the calling test goes on.
void WriteImage(const std::string& path, int width, int height, const Painter& paint) {
    RgbaImage image{width, height, {}, {}};
    image.rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = paint(x, y);
            image.rgba.insert(image.rgba.end(), {c[0], c[1], c[2], 255});
        }
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    std::string error;
    EXPECT_TRUE(WriteRgbaPng(fd, image, error)) << error;
    close(fd);
}

// The function returns a value, so a bad read can only be an EXPECT: the failure is recorded and
// the caller still gets whatever the image holds. Check its size before indexing where that
// matters.
IndexImage ReadPicture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    IndexImage image;
    std::string warning, error;
    EXPECT_EQ(PictureToImage(in, image, warning, error), PictureRead::Whole) << error;
    return image;
}

// Covered takes index 0 for background, so none of the four quarter colours may have index 0 as
// its nearest.
const Colour Red{255, 0, 0}, Blue{0, 0, 255}, White{255, 255, 255}, Black{0, 0, 0},
    Green{0, 255, 0}, Yellow{255, 255, 0};

// Four quarters of distinct colours, so that the picture shows where each part went.
Colour Quarters(int x, int y, int width, int height) {
    // With an odd size the right and lower halves get the extra pixel: a width of 641 has 320
    // columns on the left and 321 on the right.
    const bool right = x >= width / 2, low = y >= height / 2;
    return low ? (right ? Yellow : Green) : (right ? Blue : Red);
}

// Width and height are counts, so the last column is left + width - 1.
struct Rect {
    int left, top, width, height;
};

// The rectangle of pixels that are not black: where the image stands in the frame.
Rect Covered(const IndexImage& image) {
    // The bounds start inside out, so that the first coloured pixel sets all four. An entirely
    // black 640x480 picture gives a width of -1 - 640 + 1 = -640, which matches no expected
    // rectangle.
    int left = image.width, top = image.height, right = -1, bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.indices[static_cast<std::size_t>(y) * image.width + x] == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

// Rows follow one another: (3, 2) in a picture 640 wide is index 2 * 640 + 3 = 1283. The
// coordinates are not checked.
uint8_t At(const IndexImage& image, int x, int y) {
    return image.indices[static_cast<std::size_t>(y) * image.width + x];
}

// Each image lands in the frame of its mode in its own proportions, centred, on black; the
// 350 and 200 modes fill the same 4:3 frame with fewer rows, so their rows are stretched.
TEST(ConvertScaling, EverySizeFillsTheFrameInItsOwnProportions) {
    struct Case {
        const char* name;
        int width, height;
        std::vector<std::string> modus; // the switch; empty: the default
        int rows;                       // of the picture
        Rect where;                     // of the image in it
    };
    // The 3:2 photo at width 640 needs 2000 * 640 / 3000 = 426.7 rows, hence 427, and (480 - 427)
    // / 2 leaves 26 above. In 200 rows that height shrinks by 200 / 480 to 178, with 11 above. The
    // 640x200 image is taken for a screen, not for a wide strip, so it fills all 480 rows.
    const Case cases[] = {
        {"a photo of 3:2", 3000, 2000, {}, 480, {0, 26, 640, 427}},
        {"a photo of 4:3", 2048, 1536, {}, 480, {0, 0, 640, 480}},
        {"a tall one", 300, 1000, {}, 480, {248, 0, 144, 480}},
        {"a tiny one", 2, 2, {}, 480, {80, 0, 480, 480}},
        {"one pixel too wide", 641, 480, {}, 480, {0, 0, 640, 479}},
        {"upright 480x640", 480, 640, {}, 480, {140, 0, 360, 480}},
        {"square in 350 rows", 480, 480, {"--modus", "350"}, 350, {80, 0, 480, 350}},
        {"3:2 in 200 rows", 3000, 2000, {"--modus", "200"}, 200, {0, 11, 640, 178}},
        {"a 480 screen in 200 rows", 640, 480, {"--modus", "200"}, 200, {0, 0, 640, 200}},
        {"a 200 screen in 480 rows", 640, 200, {"--modus", "480"}, 480, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = MakeTempDir();
        WriteImage(dir + "/in.png", c.width, c.height,
                   [&](int x, int y) { return Quarters(x, y, c.width, c.height); });
        std::vector<std::string> arguments = c.modus;
        arguments.insert(arguments.end(), {"in.png", "out.kl!"});
        const LimitedResult run = RunConvert(dir, arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const IndexImage picture = ReadPicture(dir + "/out.kl!");
        // The size must be settled before Covered and At are trusted to index the picture by it.
        ASSERT_EQ(picture.width, 640);
        ASSERT_EQ(picture.height, c.rows);
        ASSERT_TRUE(picture.header);
        EXPECT_EQ(HeightOfMode(picture.header->mode), c.rows);
        const Rect got = Covered(picture);
        // Rect has no comparison of its own, so its fields are compared as arrays; the outer
        // parentheses keep the commas in the braces from splitting the macro's arguments.
        EXPECT_EQ((std::array{got.left, got.top, got.width, got.height}),
                  (std::array{c.where.left, c.where.top, c.where.width, c.where.height}));
        // Each quarter where it belongs, a pixel in from the seams.
        const int midX = c.where.left + c.where.width / 2, midY = c.where.top + c.where.height / 2;
        const int left = c.where.left, top = c.where.top;
        const int right = left + c.where.width - 1, bottom = top + c.where.height - 1;
        EXPECT_EQ(At(picture, left, top), Nearest(Red));
        EXPECT_EQ(At(picture, right, top), Nearest(Blue));
        EXPECT_EQ(At(picture, left, bottom), Nearest(Green));
        EXPECT_EQ(At(picture, right, bottom), Nearest(Yellow));
        // The pixels on the seam may mix two quarters. For the 3:2 photo the middle is 213.5 rows
        // down, inside row 239, so rows 237 and 240 are each wholly in one quarter.
        if (c.where.width > 4 && c.where.height > 4) {
            EXPECT_EQ(At(picture, midX - 2, midY - 2), Nearest(Red));
            EXPECT_EQ(At(picture, midX + 1, midY + 1), Nearest(Yellow));
        }
    }
}

// How the pixels are made: a whole multiple repeats each pixel exactly, a shrink averages (a fine
// pattern becomes its mean, not a sample of it), and growth by another factor keeps each pixel's
// own colour inside it.
TEST(ConvertScaling, GrowsByRepeatingAndShrinksByAveraging) {
    // Stepping right adds 1 to the index and stepping down adds 2, so each pixel differs from all
    // its neighbours and a shift by one shows.
    const std::array<Colour, 4> colours = {Red, Blue, Green, Yellow};
    const auto checker = [&](int x, int y) {
        return colours[static_cast<std::size_t>((x + 2 * y) % 4)];
    };
    const std::string dir = MakeTempDir();

    WriteImage(dir + "/small.png", 160, 120, checker);
    ASSERT_EQ(RunConvert(dir, {"small.png", "small.kl!"}).exitCode, 0);
    const IndexImage grown = ReadPicture(dir + "/small.kl!");
    // Mismatches are counted, so a broken picture gives one failure instead of up to 307200.
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) wrong += At(grown, x, y) != Nearest(checker(x / 4, y / 4));
    }
    EXPECT_EQ(wrong, 0) << "times four: every pixel a 4x4 block of its own colour";

    // Taking every second pixel would meet only even sums and give a white picture, so this
    // pattern tells averaging from sampling.
    WriteImage(dir + "/fine.png", 1280, 960,
               [](int x, int y) { return (x + y) % 2 == 0 ? White : Black; });
    ASSERT_EQ(RunConvert(dir, {"fine.png", "fine.kl!"}).exitCode, 0);
    const IndexImage shrunk = ReadPicture(dir + "/fine.kl!");
    // Two whites and two blacks average 127.5 a channel, rounded here to 128.
    const uint8_t grey = Nearest({128, 128, 128});
    // If the grey shared an index with white or black, a merely sampled picture could pass.
    ASSERT_NE(grey, Nearest(White));
    ASSERT_NE(grey, Nearest(Black));
    wrong = 0;
    for (const uint8_t index : shrunk.indices) wrong += index != grey;
    EXPECT_EQ(wrong, 0) << "each 2x2 of black and white is their grey";

    // 300x225 grows by 32/15: some new pixels lie inside one of the image's, some on a seam.
    WriteImage(dir + "/odd.png", 300, 225, checker);
    ASSERT_EQ(RunConvert(dir, {"odd.png", "odd.kl!"}).exitCode, 0);
    const IndexImage odd = ReadPicture(dir + "/odd.kl!");
    wrong = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            // Target pixel x spans [15x, 15x + 15) in 32nds of the image's pixels.
            const int sx = x * 15 / 32, sy = y * 15 / 32;
            // Pixel 1 spans 15 to 30, inside image pixel 0, which ends at 32. Pixel 2 spans 30 to
            // 45 and crosses that seam, so it is left out. Pixel 3 spans 45 to 60, inside image
            // pixel 1, which ends at 64.
            const bool inside = (x + 1) * 15 <= (sx + 1) * 32 && (y + 1) * 15 <= (sy + 1) * 32;
            if (inside) wrong += At(odd, x, y) != Nearest(checker(sx, sy));
        }
    }
    EXPECT_EQ(wrong, 0) << "a pixel wholly inside one of the image keeps its colour";
}

// An image of a screen's size is that screen's picture as it was, with or without its mode
// named; a photo's header chunk does not survive scaling.
TEST(ConvertScaling, AScreenSizedImageIsTakenAsItIs) {
    const std::string dir = MakeTempDir();
    for (const int rows : ModeHeights) {
        SCOPED_TRACE(rows);
        const std::string name = "s" + std::to_string(rows);
        // The casts wrap at 256, so column 300 has red 44; the colours change along both axes,
        // which exposes a moved or resampled row or column.
        WriteImage(dir + "/" + name + ".png", 640, rows, [](int x, int y) {
            return Colour{uint8_t(x), uint8_t(y), uint8_t(x ^ y)};
        });
        ASSERT_EQ(RunConvert(dir, {name + ".png", name + ".kl!"}).exitCode, 0);
        ASSERT_EQ(RunConvert(dir, {"--modus", std::to_string(rows), name + ".png", name + "m.kl!"})
                      .exitCode,
                  0);
        const std::string plain = ReadFileBytes(dir + "/" + name + ".kl!");
        // Whole files are compared, so the header has to agree as well as the pixels.
        EXPECT_EQ(plain, ReadFileBytes(dir + "/" + name + "m.kl!"));
        const IndexImage picture = ReadPicture(dir + "/" + name + ".kl!");
        ASSERT_EQ(picture.height, rows);
        int wrong = 0;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < 640; ++x) {
                wrong += At(picture, x, y) != Nearest({uint8_t(x), uint8_t(y), uint8_t(x ^ y)});
            }
        }
        EXPECT_EQ(wrong, 0) << "pixel for pixel, each its nearest colour";
    }
}

TEST(ConvertScaling, RefusesImagesBeyondTheBoundAndWrongModes) {
    // 10000x10000 is exactly the bound and passes. The last size guards the multiplication: in 32
    // bits its product wraps to 1 and would look tiny.
    const struct {
        uint32_t width, height;
        bool accepted;
    } sizes[] = {
        {10000, 10000, true},  {100000000, 1, true}, {10000, 10001, false},
        {1, 100000001, false}, {0, 480, false},      {4294967295u, 4294967295u, false},
    };
    // SizeAccepted is called directly, so no image of these sizes has to be made.
    for (const auto& s : sizes) {
        std::string error;
        EXPECT_EQ(SizeAccepted(s.width, s.height, error), s.accepted) << s.width << "x" << s.height;
        if (!s.accepted) {
            EXPECT_EQ(error, "its size " + std::to_string(s.width) + "x" +
                                 std::to_string(s.height) +
                                 " is not accepted: a picture is made of an image of at most 100 "
                                 "megapixels");
        }
    }

    const std::string dir = MakeTempDir();
    WriteImage(dir + "/in.png", 4, 3, [](int, int) { return White; });
    // In the second call the switch takes in.png as its value. The third names an in.kl! that was
    // not written, so it must be refused for its arguments.
    for (const std::vector<std::string>& call : std::vector<std::vector<std::string>>{
             {"--modus", "400", "in.png", "out.kl!"},
             {"--modus", "in.png", "out.kl!"},
             {"--modus", "350", "--size", "64", "in.kl!", "out.png"}}) {
        SCOPED_TRACE(testing::PrintToString(call));
        const LimitedResult run = RunConvert(dir, call);
        EXPECT_EQ(run.exitCode, 2);
        // Searching backwards from position 0 can match only at the start, so the usage text has
        // to come first.
        EXPECT_EQ(run.err.rfind("usage: kleckso-convert", 0), 0u) << run.err;
        EXPECT_FALSE(fs::exists(dir + "/out.kl!"));
    }
}

} // namespace
