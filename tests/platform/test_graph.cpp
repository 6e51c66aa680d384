// The graphics device on the in-memory screen: drawing, clipping, text, images, start-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake_display.h"
#include "harness.h"
#include "platform/core/input_state.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/display.h"
#include "platform/driver_file.h"
#include "platform/graph.h"
#include "run_kleckso.h"

using namespace kleckso;

namespace {

using Pixels = std::set<std::pair<int, int>>;

// Every set pixel of the whole buffer, also rows below the mode's height, so that a write
// that wraps or runs past the last row shows up.
Pixels SetPixels() {
    Pixels set;
    for (std::size_t i = 0; i < Screen.pixels.size(); ++i) {
        // The buffer is one run of rows, so a pixel written past the right edge of row 0 turns up
        // as (0, 1). Only colours other than 0 are seen, which is why the tests draw in such
        // colours.
        if (Screen.pixels[i] != 0) set.insert({int(i % ScreenWidth), int(i / ScreenWidth)});
    }
    return set;
}

// Both corners belong to the box, so {5, 5, 5, 5} is one pixel.
struct Box {
    int x1, y1, x2, y2;
};

// The union of the boxes: pixels in several of them count once, which lets four overlapping sides
// describe an outline with its corners.
Pixels Boxes(std::initializer_list<Box> boxes) {
    Pixels set;
    for (const Box& b : boxes) {
        for (int y = b.y1; y <= b.y2; ++y) {
            for (int x = b.x1; x <= b.x2; ++x) set.insert({x, y});
        }
    }
    return set;
}

class GraphTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Starts the graphics anew for each test. The tests that do not call InitGraph rely on the
        // 640 by 480 screen this gives them.
        StartHeadless("");
        ClearDevice();
    }
    void TearDown() override { StopHeadless(); }
};

// ---- Line

struct LineCase {
    const char* name;
    int16_t x1, y1, x2, y2;
    Pixels expected;
};

TEST_F(GraphTest, LineSetsExactlyTheBresenhamPixelsFromTheFirstPoint) {
    // Six columns and two rows, so y rises by a third a column and is rounded: 20.33 gives 20 at x
    // = 21, and 20.67 gives 21 at x = 22. No column falls on an exact half, so the reversed line
    // has the same pixels. The steep line is this one with x and y exchanged.
    const Pixels shallow = {{20, 20}, {21, 20}, {22, 21}, {23, 21}, {24, 21}, {25, 22}, {26, 22}};
    const Pixels steep = {{20, 20}, {20, 21}, {21, 22}, {21, 23}, {21, 24}, {22, 25}, {22, 26}};
    const LineCase cases[] = {
        {"right", 10, 10, 14, 10, Boxes({{10, 10, 14, 10}})},
        {"left", 14, 10, 10, 10, Boxes({{10, 10, 14, 10}})},
        {"down", 10, 10, 10, 14, Boxes({{10, 10, 10, 14}})},
        {"up", 10, 14, 10, 10, Boxes({{10, 10, 10, 14}})},
        {"down right", 10, 10, 13, 13, {{10, 10}, {11, 11}, {12, 12}, {13, 13}}},
        {"up left", 13, 13, 10, 10, {{10, 10}, {11, 11}, {12, 12}, {13, 13}}},
        {"down left", 13, 10, 10, 13, {{13, 10}, {12, 11}, {11, 12}, {10, 13}}},
        {"up right", 10, 13, 13, 10, {{13, 10}, {12, 11}, {11, 12}, {10, 13}}},
        {"shallow", 20, 20, 26, 22, shallow},
        {"shallow reversed", 26, 22, 20, 20, shallow},
        {"steep", 20, 20, 22, 26, steep},
        {"zero length", 30, 30, 30, 30, {{30, 30}}},
        {"corner pixel", 639, 479, 639, 479, {{639, 479}}},
    };
    for (const LineCase& c : cases) {
        ClearDevice();
        SetColor(12);
        Line(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(SetPixels(), c.expected) << c.name;
        // The set of pixels says nothing about their colour, so both ends are checked for it.
        EXPECT_EQ(GetPixel(c.x1, c.y1), 12) << c.name;
        EXPECT_EQ(GetPixel(c.x2, c.y2), 12) << c.name;
    }
}

// ---- Clipping

struct ClipCase {
    const char* name;
    // Runs after the loop has set the colour, the fill and the text placement, so a case holds
    // only the drawing calls.
    std::function<void()> draw;
    Pixels expected;
};

Pixels Diagonal(int from, int to) {
    Pixels set;
    for (int i = from; i <= to; ++i) set.insert({i, i});
    return set;
}

TEST_F(GraphTest, EveryDrawingOperationClipsAtTheScreenEdges) {
    constexpr int16_t Min = INT16_MIN, Max = INT16_MAX;
    // Shapes are cut, not pushed to the edge: the rectangle from -5 to 5 shows only its right and
    // bottom sides, and one around the whole range shows nothing, while a bar of that size fills
    // the screen. From INT16_MIN to INT16_MAX is a distance of 65535, which no longer fits 16
    // bits, and text at INT16_MAX has its next character beyond the range.
    const ClipCase cases[] = {
        {"line across the whole range", [] { Line(Min, Min, Max, Max); }, Diagonal(0, 479)},
        {"line along row 0 from end to end", [] { Line(Min, 0, Max, 0); }, Boxes({{0, 0, 639, 0}})},
        {"line off the left", [] { Line(-10, 5, 5, 5); }, Boxes({{0, 5, 5, 5}})},
        {"line off the right does not wrap", [] { Line(630, 100, 700, 100); },
         Boxes({{630, 100, 639, 100}})},
        {"line off the bottom", [] { Line(3, 470, 3, 600); }, Boxes({{3, 470, 3, 479}})},
        {"line wholly off", [] { Line(-100, -100, -10, -50); }, {}},
        {"line wholly off at the extremes", [] { Line(Max, Max, Max, Min); }, {}},
        {"rectangle over the top left corner", [] { Rectangle(-5, -5, 5, 5); },
         Boxes({{0, 5, 5, 5}, {5, 0, 5, 5}})},
        {"rectangle over the bottom right corner", [] { Rectangle(635, 470, 700, 500); },
         Boxes({{635, 470, 639, 470}, {635, 470, 635, 479}})},
        {"rectangle around the whole range", [] { Rectangle(Min, Min, Max, Max); }, {}},
        {"bar over the whole range", [] { Bar(Min, Min, Max, Max); }, Boxes({{0, 0, 639, 479}})},
        {"bar over the bottom right corner", [] { Bar(630, 475, 650, 490); },
         Boxes({{630, 475, 639, 479}})},
        {"bar wholly off", [] { Bar(700, 10, 800, 20); }, {}},
        {"bar wholly off reversed", [] { Bar(-1, -1, Min, Min); }, {}},
        {"pixels just outside",
         [] {
             PutPixel(-1, 0, 15), PutPixel(640, 0, 15), PutPixel(0, -1, 15), PutPixel(0, 480, 15);
             PutPixel(Min, Min, 15), PutPixel(Max, Max, 15);
         },
         {}},
        {"text off the left", [] { OutTextXY(-4, 10, "_"); }, Boxes({{0, 17, 3, 17}})},
        {"text off the right does not wrap", [] { OutTextXY(636, 10, "__"); },
         Boxes({{636, 17, 639, 17}})},
        {"text below the last row", [] { OutTextXY(0, 475, "_"); }, {}},
        {"text at the extremes",
         [] { OutTextXY(Min, Min, "ABC"), OutTextXY(Max, Max, "ABC"), OutTextXY(Max, 0, "ABC"); },
         {}},
    };
    for (const ClipCase& c : cases) {
        ClearDevice();
        SetColor(15);
        SetFillStyle(SolidFill, 15);
        // With 2 as the vertical placement, y is the top row of the text.
        SetTextJustify(LeftText, 2);
        c.draw();
        EXPECT_EQ(SetPixels(), c.expected) << c.name;
    }
}

TEST_F(GraphTest, ShorterModesClipAtTheirOwnLastRow) {
    for (int16_t mode : {int16_t(0), int16_t(1)}) {
        // Declared in the loop because InitGraph takes both by reference and may change them.
        int16_t driver = EGA;
        InitGraph(driver, mode, KLECKSO_SOURCE_DIR "/data");
        ASSERT_EQ(GraphResult(), grOk);
        // In these modes the buffer goes on below the last visible row, so a write there would
        // stay inside the array and only the clipping stops it. SetPixels looks at those rows too.
        const int last = mode == 0 ? 199 : 349;
        EXPECT_EQ(GetMaxY(), last);
        SetFillStyle(SolidFill, 9);
        Bar(0, int16_t(last - 1), 9, int16_t(last + 50));
        PutPixel(20, int16_t(last + 1), 9);
        SetColor(9);
        Line(30, 0, 30, 32767);
        // Only what this round drew may be found, so the second InitGraph also has to remove the
        // drawing of the first mode.
        EXPECT_EQ(SetPixels(), Boxes({{0, last - 1, 9, last}, {30, 0, 30, last}})) << mode;
        EXPECT_EQ(GetPixel(20, int16_t(last + 1)), 0);
    }
}

// ---- Rectangle and Bar

TEST_F(GraphTest, RectangleIsAOnePixelOutlineInTheCurrentColourForAnyCornerOrder) {
    // Two rows and two columns that share their corner pixels. The four pairs of corners below all
    // name this same rectangle.
    const Pixels outline =
        Boxes({{10, 20, 14, 20}, {10, 23, 14, 23}, {10, 20, 10, 23}, {14, 20, 14, 23}});
    const Box corners[] = {{10, 20, 14, 23}, {14, 23, 10, 20}, {14, 20, 10, 23}, {10, 23, 14, 20}};
    for (const Box& b : corners) {
        ClearDevice();
        SetColor(5);
        Rectangle(int16_t(b.x1), int16_t(b.y1), int16_t(b.x2), int16_t(b.y2));
        EXPECT_EQ(SetPixels(), outline) << b.x1 << "," << b.y1;
        EXPECT_EQ(GetPixel(10, 20), 5);
        EXPECT_EQ(GetPixel(12, 21), 0) << "the inside stays as it was";
    }
    ClearDevice();
    // Both corners on one pixel still draw that pixel.
    Rectangle(7, 7, 7, 7);
    EXPECT_EQ(SetPixels(), Pixels({{7, 7}}));
}

TEST_F(GraphTest, BarFillsWithTheFillColourCornersIncludedForAnyCornerOrder) {
    const Box corners[] = {{10, 20, 13, 22}, {13, 22, 10, 20}, {13, 20, 10, 22}, {10, 22, 13, 20}};
    for (const Box& b : corners) {
        ClearDevice();
        SetColor(14); // no outline in the drawing colour
        SetFillStyle(SolidFill, 4);
        Bar(int16_t(b.x1), int16_t(b.y1), int16_t(b.x2), int16_t(b.y2));
        // This compares the extent only. The loop below then checks the colour of each pixel,
        // since a border in the drawing colour would have the same extent.
        EXPECT_EQ(SetPixels(), Boxes({{10, 20, 13, 22}})) << b.x1 << "," << b.y1;
        for (auto [x, y] : Boxes({{10, 20, 13, 22}}))
            EXPECT_EQ(GetPixel(int16_t(x), int16_t(y)), 4);
    }
}

TEST_F(GraphTest, PixelsKeepTheLowFourBitsOfTheColour) {
    // The upper bits are dropped, not limited: 0x10 becomes 0, 0x1F becomes 15 and 0xFFFA becomes
    // 10.
    const std::pair<uint16_t, uint8_t> cases[] = {{0, 0},    {7, 7},     {15, 15},
                                                  {0x10, 0}, {0x1F, 15}, {0xFFFA, 10}};
    for (auto [colour, stored] : cases) {
        PutPixel(3, 4, colour);
        EXPECT_EQ(GetPixel(3, 4), stored) << colour;
    }
    // Reading outside the screen gives black.
    EXPECT_EQ(GetPixel(-1, 4), 0);
    EXPECT_EQ(GetPixel(640, 4), 0);
    EXPECT_EQ(GetPixel(3, 480), 0);
}

TEST_F(GraphTest, ClearDeviceMakesTheScreenBlack) {
    SetFillStyle(SolidFill, 3);
    Bar(0, 0, 639, 479);
    ClearDevice();
    EXPECT_TRUE(SetPixels().empty());
}

// ---- Text

// A glyph with one pixel at its top left and one at its bottom right shows the cell exactly.
constexpr uint8_t Marker = 1;
void InstallMarkerGlyph() {
    // The highest bit of a row is its leftmost pixel, so 0x80 is column 0 and 0x01 column 7. This
    // changes the font of the running screen, so it has to follow the start of the graphics, which
    // loads the font.
    Screen.font[Marker] = {0x80, 0, 0, 0, 0, 0, 0, 0x01};
}

struct TextCase {
    uint16_t horiz, vert;
    int left, top; // of the first cell, for two characters at (100, 50)
};

TEST_F(GraphTest, TextIsPlacedByItsJustification) {
    // Two characters are 16 pixels wide: centred text starts at 100 - 8 = 92, right-aligned text
    // at 100 - 16 = 84. Upwards the steps are 0, 4 and 7 pixels, not 8, so with a vertical
    // placement of 0 the last row of the text lies on y = 50 itself.
    const TextCase cases[] = {
        {0, 2, 100, 50}, {1, 2, 92, 50},  {2, 2, 84, 50}, {0, 1, 100, 46}, {1, 1, 92, 46},
        {2, 1, 84, 46},  {0, 0, 100, 43}, {1, 0, 92, 43}, {2, 0, 84, 43},
    };
    InstallMarkerGlyph();
    for (const TextCase& c : cases) {
        ClearDevice();
        SetColor(11);
        SetTextJustify(c.horiz, c.vert);
        OutTextXY(100, 50, "\x01\x01");
        // The second cell begins 8 pixels after the first, with no gap. One marker pixel in two
        // corners of each cell is enough to show a shift in either direction.
        const Pixels expected = {{c.left, c.top},
                                 {c.left + 7, c.top + 7},
                                 {c.left + 8, c.top},
                                 {c.left + 15, c.top + 7}};
        EXPECT_EQ(SetPixels(), expected) << "justify " << c.horiz << "," << c.vert;
        EXPECT_EQ(GetPixel(int16_t(c.left), int16_t(c.top)), 11);
    }
}

TEST_F(GraphTest, TextSetsOnlyTheGlyphsSetPixelsInTheCurrentColour) {
    SetFillStyle(SolidFill, 7);
    Bar(0, 0, 40, 20);
    // Black text on a grey bar: a pixel the glyph leaves unset must stay 7, which a routine that
    // paints the whole cell would fail.
    SetColor(0);
    SetTextJustify(LeftText, 2);
    OutTextXY(4, 4, "A");
    const Glyph& a = Screen.font['A'];
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
            const bool set = a[row] & (0x80 >> column);
            EXPECT_EQ(GetPixel(int16_t(4 + column), int16_t(4 + row)), set ? 0 : 7);
        }
    }
    // The cell covers the columns 4 to 11, so these are its neighbours on both sides.
    EXPECT_EQ(GetPixel(3, 4), 7);
    EXPECT_EQ(GetPixel(12, 4), 7);
}

TEST_F(GraphTest, TextWidthIsEightPixelsACharacter) {
    EXPECT_EQ(TextWidth(""), 0);
    EXPECT_EQ(TextWidth("X"), 8);
    // Each character is one byte of code page 437, the umlaut included, so the 15 bytes count as
    // 15 characters.
    EXPECT_EQ(TextWidth("L\x94schen (J/N) ?"), 8 * 15);
    EXPECT_EQ(TextWidth(std::string(255, 'a')), 2040);
}

// ---- Images

TEST_F(GraphTest, ImageRoundTripRestoresTheRectangle) {
    for (int y = 10; y <= 14; ++y) {
        // The colour depends on both x and y, so exchanged or shifted rows and columns change the
        // picture.
        for (int x = 20; x <= 29; ++x) PutPixel(int16_t(x), int16_t(y), uint16_t((x * 3 + y) % 16));
    }
    const std::string before = ScreenRect(20, 10, 29, 14);
    const uint16_t size = ImageSize(20, 10, 29, 14);
    // Four bytes of header and one byte for each of the 10 by 5 pixels.
    EXPECT_EQ(size, 4 + 10 * 5);
    std::vector<uint8_t> image(size);
    GetImage(20, 10, 29, 14, image.data());
    std::vector<uint8_t> reversed(size);
    // Opposite corners in the other order must give the same image, header included.
    GetImage(29, 14, 20, 10, reversed.data());
    EXPECT_EQ(reversed, image);

    ClearDevice();
    PutImage(200, 100, image.data(), NormalPut);
    EXPECT_EQ(ScreenRect(200, 100, 209, 104), before);
    const Pixels area = Boxes({{200, 100, 209, 104}});
    // ScreenRect covers only the target, so this looks for pixels written outside it.
    for (const auto& p : SetPixels()) EXPECT_TRUE(area.count(p)) << p.first << "," << p.second;
}

TEST_F(GraphTest, ImageOfOffScreenPixelsHoldsBlackAndPuttingItClips) {
    SetFillStyle(SolidFill, 6);
    Bar(0, 0, 639, 479);
    // 4 by 4 pixels, of which only the lower right 2 by 2 are on the screen. Put at (50, 50),
    // those land at offset 2, at 52 and 53, and the rest must be black instead of whatever a
    // wrapped address would read.
    std::vector<uint8_t> image(ImageSize(-2, -2, 1, 1));
    GetImage(-2, -2, 1, 1, image.data());
    ClearDevice();
    PutImage(50, 50, image.data(), NormalPut);
    EXPECT_EQ(SetPixels(), Boxes({{52, 52, 53, 53}}));

    SetFillStyle(SolidFill, 6);
    Bar(0, 0, 9, 9);
    std::vector<uint8_t> square(ImageSize(0, 0, 9, 9));
    GetImage(0, 0, 9, 9, square.data());
    // At (-5, -7) the first 5 columns and 7 rows of the square are cut, which leaves 5 by 3 pixels
    // at the top left. Near INT16_MAX the far edge is beyond 16 bits and must not come back on the
    // other side.
    const std::pair<int16_t, int16_t> places[] = {
        {636, 477}, {-5, -7}, {INT16_MIN, INT16_MIN}, {INT16_MAX, INT16_MAX}, {636, INT16_MIN}};
    const Pixels visible[] = {Boxes({{636, 477, 639, 479}}), Boxes({{0, 0, 4, 2}}), {}, {}, {}};
    for (std::size_t i = 0; i < std::size(places); ++i) {
        ClearDevice();
        PutImage(places[i].first, places[i].second, square.data(), NormalPut);
        EXPECT_EQ(SetPixels(), visible[i]) << places[i].first << "," << places[i].second;
    }
}

TEST_F(GraphTest, ImageSizeFailsWithGrErrorAboveSixtyFourKilobytes) {
    struct SizeCase {
        int16_t x1, y1, x2, y2;
        uint16_t size;
    };
    // Two columns of 32765 rows need 65530 + 4 = 65534 bytes, which still fits the result; one row
    // more needs 65536 and gives 0. The full range is 65536 by 65536 pixels, a product that is 0
    // in 32 bits, so a narrow calculation would take it for a small image.
    const SizeCase cases[] = {
        {0, 0, 0, 0, 5},     {5, 5, 0, 0, 4 + 36}, {0, 0, 1, 32764, 65534},
        {0, 0, 1, 32765, 0}, {0, 0, 639, 479, 0},  {INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX, 0},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(ImageSize(c.x1, c.y1, c.x2, c.y2), c.size) << c.x2 << "," << c.y2;
        // The first call returns the result and resets it, so the second one sees grOk even after
        // a failure.
        EXPECT_EQ(GraphResult(), c.size == 0 ? grError : grOk) << c.x2 << "," << c.y2;
        EXPECT_EQ(GraphResult(), grOk) << "reading the result clears it";
    }
}

// ---- The poll counter, the dirty flag and the work a poll may not sleep through

TEST_F(GraphTest, EveryPixelOperationCountsAsGraphicsWorkAndDrawingMarksTheScreen) {
    uint8_t image[4 + 4] = {};
    // Four bytes of header, then 2 by 2 pixels in colour 15.
    uint8_t white[4 + 4] = {1, 0, 1, 0, 15, 15, 15, 15};
    struct OperationCase {
        const char* name;
        std::function<void()> before; // on the black screen, before the flags are cleared
        std::function<void()> run;
        bool changes; // marks the screen, and so counts as work
        bool reads;   // counts as work all the same
    };
    const auto none = [] {};
    // A drawing that leaves each pixel as it was does not mark the screen: colour 19 over colour 3
    // is no change, since 19 keeps only its low bits, which are 3. A bar that goes beyond an
    // earlier one does mark it. GetImage fills the image from the black screen, and a later case
    // puts it back there unchanged.
    const OperationCase cases[] = {
        {"Line off screen", none, [] { Line(-5, -5, -1, -1); }, false, false},
        {"Line", none, [] { Line(1, 1, 2, 2); }, true, false},
        {"Line over itself", [] { Line(1, 1, 2, 2); }, [] { Line(1, 1, 2, 2); }, false, false},
        {"Line of one pixel already drawn", [] { Line(4, 4, 4, 4); }, [] { Line(4, 4, 4, 4); },
         false, false},
        {"Rectangle off screen", none, [] { Rectangle(-9, -9, -2, -2); }, false, false},
        {"Rectangle", none, [] { Rectangle(1, 1, 3, 3); }, true, false},
        {"Rectangle over itself", [] { Rectangle(1, 1, 3, 3); }, [] { Rectangle(1, 1, 3, 3); },
         false, false},
        {"Bar off screen", none, [] { Bar(700, 0, 710, 5); }, false, false},
        {"Bar", none, [] { Bar(1, 1, 3, 3); }, true, false},
        {"Bar inside a bar", [] { Bar(0, 0, 9, 9); }, [] { Bar(1, 1, 3, 3); }, false, false},
        {"Bar over a bar and beyond", [] { Bar(0, 0, 9, 9); }, [] { Bar(5, 5, 12, 12); }, true,
         false},
        {"OutTextXY empty", none, [] { OutTextXY(5, 5, ""); }, false, false},
        {"OutTextXY", none, [] { OutTextXY(5, 5, "X"); }, true, false},
        {"OutTextXY over itself", [] { OutTextXY(5, 5, "X"); }, [] { OutTextXY(5, 5, "X"); }, false,
         false},
        {"PutPixel off screen", none, [] { PutPixel(-1, -1, 3); }, false, false},
        {"PutPixel", none, [] { PutPixel(1, 1, 3); }, true, false},
        {"PutPixel of the colour there", [] { PutPixel(1, 1, 3); }, [] { PutPixel(1, 1, 19); },
         false, false},
        {"PutPixel of black on black", none, [] { PutPixel(1, 1, 0); }, false, false},
        {"GetPixel", none, [] { GetPixel(1, 1); }, false, true},
        {"GetPixel off screen", none, [] { GetPixel(-1, 1); }, false, true},
        {"GetImage", none, [&] { GetImage(0, 0, 1, 1, image); }, false, true},
        {"PutImage", none, [&] { PutImage(0, 0, white, NormalPut); }, true, false},
        {"PutImage of what is there", none, [&] { PutImage(0, 0, image, NormalPut); }, false,
         false},
        {"PutImage off screen", none, [&] { PutImage(-10, -10, white, NormalPut); }, false, false},
        {"ClearDevice", [] { PutPixel(639, 479, 1); }, [] { ClearDevice(); }, true, false},
        {"ClearDevice of a black screen", none, [] { ClearDevice(); }, false, false},
    };
    for (const OperationCase& c : cases) {
        ClearDevice();
        SetColor(15);
        SetFillStyle(SolidFill, 15);
        c.before();
        // Any value but 0 would do; it lets the reset by the operation be seen. The flags are
        // cleared after the preparation, because that draws too.
        Quiet.polls = 5;
        Screen.dirty = false;
        WorkNoted = false;
        c.run();
        // The counter goes back to 0 even for a call that changes nothing, such as a bar wholly
        // off the screen. Only the other two flags depend on the effect.
        EXPECT_EQ(Quiet.polls, 0u) << c.name;
        EXPECT_EQ(Screen.dirty, c.changes) << c.name;
        EXPECT_EQ(WorkNoted, c.changes || c.reads) << c.name;
    }
}

// The window compares only the rows that may have changed.
TEST_F(GraphTest, TheChangedRowsAreThoseOfTheChanges) {
    struct Case {
        const char* name;
        std::function<void()> run;
        int top, bottom;
    };
    // The range runs from the lowest to the highest changed row, whatever the order of drawing:
    // the rows 300 and 20 give 20 to 300, with the untouched rows between them included. In the
    // bar case the rows 5 to 9 are already filled, so the range begins at 10; clearing the flag in
    // between has to start a new range.
    const Case cases[] = {
        {"one pixel", [] { PutPixel(5, 7, 15); }, 7, 7},
        {"pixels far apart", [] { PutPixel(5, 300, 15), PutPixel(600, 20, 2); }, 20, 300},
        {"a steep line", [] { Line(3, 100, 4, 40); }, 40, 100},
        {"a bar of which only the lower part changes",
         [] { Bar(0, 0, 9, 9), Screen.dirty = false, Bar(0, 5, 9, 30); }, 10, 30},
        {"text", [] { OutTextXY(0, 200, "Xy"); }, 200, 207},
    };
    for (const Case& c : cases) {
        ClearDevice();
        SetColor(15);
        SetFillStyle(SolidFill, 15);
        SetTextJustify(LeftText, 2);
        // ClearDevice marks the screen when it removes the drawing of the case before, so the flag
        // is cleared after it.
        Screen.dirty = false;
        c.run();
        // The two rows are compared only while the flag is set.
        ASSERT_TRUE(Screen.dirty) << c.name;
        EXPECT_EQ(Screen.changedTop, c.top) << c.name;
        EXPECT_EQ(Screen.changedBottom, c.bottom) << c.name;
    }
}

// ---- Start-up

struct DetectCase {
    Adapter adapter;
    int16_t driver, mode;
};

TEST_F(GraphTest, DetectGraphReportsTheConfiguredAdapter) {
    const DetectCase cases[] = {{Adapter::Vga, 9, 2},
                                {Adapter::Ega, 3, 1},
                                {Adapter::Ega64, 4, 0},
                                {Adapter::None, grNotDetected, 0}};
    for (const DetectCase& c : cases) {
        Config.adapter = c.adapter;
        // A value no adapter reports, so a parameter left unset is noticed.
        int16_t driver = 77, mode = 77;
        DetectGraph(driver, mode);
        EXPECT_EQ(driver, c.driver);
        // Without an adapter the driver parameter carries the error code, and the mode is not
        // compared.
        if (c.driver > 0) {
            EXPECT_EQ(mode, c.mode);
        }
    }
}

struct OfferCase {
    Adapter adapter;
    int16_t driver, mode;
    int16_t result;
    int16_t maxY;
};

TEST_F(GraphTest, InitGraphAcceptsOnlyTheModesTheAdapterOffers) {
    // What counts is the pair of adapter and mode, not the driver number alone: Ega64 takes 3/0
    // but not 3/1, and Vga takes both of them but not 4/0. For a refused mode the last column is
    // unused.
    const OfferCase cases[] = {
        {Adapter::Vga, 9, 2, grOk, 479},          {Adapter::Vga, 3, 1, grOk, 349},
        {Adapter::Vga, 3, 0, grOk, 199},          {Adapter::Vga, 4, 0, grInvalidMode, 0},
        {Adapter::Vga, 9, 1, grInvalidMode, 0},   {Adapter::Vga, 9, 0, grInvalidMode, 0},
        {Adapter::Vga, 3, 2, grInvalidMode, 0},   {Adapter::Ega, 3, 1, grOk, 349},
        {Adapter::Ega, 3, 0, grOk, 199},          {Adapter::Ega, 9, 2, grInvalidMode, 0},
        {Adapter::Ega, 4, 0, grInvalidMode, 0},   {Adapter::Ega64, 4, 0, grOk, 199},
        {Adapter::Ega64, 3, 0, grOk, 199},        {Adapter::Ega64, 3, 1, grInvalidMode, 0},
        {Adapter::Ega64, 9, 2, grInvalidMode, 0}, {Adapter::None, 9, 2, grInvalidMode, 0},
        {Adapter::None, 3, 0, grInvalidMode, 0},  {Adapter::Vga, -1, 2, grInvalidMode, 0},
        {Adapter::Vga, 9, -5, grInvalidMode, 0},  {Adapter::Vga, 9, 3, grInvalidMode, 0},
    };
    for (const OfferCase& c : cases) {
        // Turns the screen off first, so that Screen.on below tells what this InitGraph did and
        // not an earlier one.
        CloseGraph();
        Config.adapter = c.adapter;
        int16_t driver = c.driver, mode = c.mode;
        InitGraph(driver, mode, KLECKSO_SOURCE_DIR "/data");
        const std::string label = std::to_string(int(c.adapter)) + ": " + std::to_string(c.driver) +
                                  "/" + std::to_string(c.mode);
        // Read once only, since reading clears the result. The message asked for further down must
        // still be there afterwards.
        EXPECT_EQ(GraphResult(), c.result) << label;
        EXPECT_EQ(Screen.on, c.result == grOk) << label;
        if (c.result == grOk) {
            EXPECT_EQ(GetMaxY(), c.maxY) << label;
        }
        if (c.result == grInvalidMode) {
            EXPECT_EQ(GraphErrorMsg(grInvalidMode), "Grafikmodus vom Adapter nicht unterst\x81tzt");
        }
    }
}

TEST_F(GraphTest, InitGraphWithDetectionTakesTheDetectedMode) {
    CloseGraph();
    Config.adapter = Adapter::Ega;
    int16_t driver = DetectDriver, mode = 0;
    InitGraph(driver, mode, KLECKSO_SOURCE_DIR "/data");
    EXPECT_EQ(GraphResult(), grOk);
    // With DetectDriver the mode passed in is ignored, and both parameters come back with what was
    // chosen.
    EXPECT_EQ(driver, EGA);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(GetMaxY(), 349);

    Config.adapter = Adapter::None;
    // The first call has replaced the request with EGA, so it has to be made again.
    driver = DetectDriver;
    InitGraph(driver, mode, KLECKSO_SOURCE_DIR "/data");
    EXPECT_EQ(GraphResult(), grNotDetected);
}

TEST_F(GraphTest, InitGraphStartsBlackWithTheDefaultsAndThePaletteOfTheFile) {
    // Each setting is first moved away from its default and the screen is filled, so anything
    // InitGraph fails to reset shows up below.
    SetFillStyle(SolidFill, 3);
    Bar(0, 0, 639, 479);
    SetColor(2);
    SetTextJustify(CenterText, CenterText);
    CloseGraph();
    EXPECT_FALSE(Screen.on);

    int16_t driver = VGA, mode = 2;
    InitGraph(driver, mode, KLECKSO_SOURCE_DIR "/data");
    ASSERT_EQ(GraphResult(), grOk);
    EXPECT_TRUE(Screen.on);
    // Marked although all is black, because the window does not show this screen yet.
    EXPECT_TRUE(Screen.dirty);
    EXPECT_TRUE(SetPixels().empty());
    EXPECT_EQ(GetMaxX(), 639);
    EXPECT_EQ(GetMaxY(), 479);
    EXPECT_EQ(Screen.colour, 15);
    EXPECT_EQ(Screen.fillPattern, SolidFill);
    EXPECT_EQ(Screen.fillColour, 15);
    EXPECT_EQ(Screen.justifyH, LeftText);
    EXPECT_EQ(Screen.justifyV, 2);
    // Colour 6 is brown, with green at half the strength of red. It would differ from a palette
    // built by a plain rule for the colour bits.
    EXPECT_EQ(Screen.palette[6].r, 0xAA);
    EXPECT_EQ(Screen.palette[6].g, 0x55);
    EXPECT_EQ(Screen.palette[6].b, 0x00);
    EXPECT_NE(Screen.font['A'], Glyph{});
}

TEST_F(GraphTest, InitGraphWithoutTheDriverFileFails) {
    const std::string empty = MakeTempDir();
    // The search also covers other places than the directory given, so a file found there would
    // make the start succeed and the test meaningless.
    if (!FindDriverFile(empty).empty()) {
        GTEST_SKIP() << "a driver file is installed beside the program or in the data directory";
    }
    CloseGraph();
    int16_t driver = VGA, mode = 2;
    InitGraph(driver, mode, empty);
    EXPECT_EQ(GraphResult(), grFileNotFound);
    EXPECT_EQ(GraphErrorMsg(grFileNotFound), "Grafiktreiber KLECKSO.DRV nicht gefunden");
    EXPECT_FALSE(Screen.on);
}

TEST_F(GraphTest, InitGraphWithAMalformedDriverFileNamesTheFileAndLine) {
    std::ifstream in(KLECKSO_SOURCE_DIR "/data/KLECKSO.DRV", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GT(lines.size(), 100u);
    // Finds the heading of the glyph "A". The rows of the glyph follow it, so the third row is at
    // row + 3 counted from 0, which is line row + 4 in the message counted from 1.
    std::size_t row = 0;
    while (lines[row].rfind("Zeichen 0x41", 0) != 0) ++row;
    lines[row + 3] = "..#x#..."; // a bad character in the third row of "A"
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const std::string dir = MakeTempDir();
    WriteFileBytes(dir + "/KLECKSO.DRV", text);

    CloseGraph();
    int16_t driver = VGA, mode = 2;
    InitGraph(driver, mode, dir);
    EXPECT_EQ(GraphResult(), grInvalidDriver);
    const std::string message = GraphErrorMsg(grInvalidDriver);
    // rfind with position 0 finds the text only at the start, so the message has to begin with the
    // file and the line.
    EXPECT_EQ(message.rfind("KLECKSO.DRV Zeile " + std::to_string(row + 4) + ": ", 0), 0u)
        << message;
    EXPECT_FALSE(Screen.on);
}

// A display that refuses to open and gives a reason, which is meant to end up in the text of
// GraphErrorMsg.
struct FailingDisplay final : FakeDisplay {
    bool Open(std::string& reason) override {
        reason = "kein Bildschirm";
        return false;
    }
    bool HasMouse() override { return false; }
};

TEST_F(GraphTest, InitGraphWithoutADisplayFailsWithTheReason) {
    CloseGraph();
    SetDisplay(std::make_unique<FailingDisplay>());
    int16_t driver = VGA, mode = 2;
    InitGraph(driver, mode, KLECKSO_SOURCE_DIR "/data");
    EXPECT_EQ(GraphResult(), grNoDisplay);
    EXPECT_NE(GraphErrorMsg(grNoDisplay).find("kein Bildschirm"), std::string::npos);
    EXPECT_FALSE(Screen.on);
    // Puts a working display back, so that TearDown does not have to stop the failing one.
    SetDisplay(MakeHeadlessDisplay());
}

TEST_F(GraphTest, GraphErrorMsgKeepsTheDetailOfTheLastFailureOnly) {
    CloseGraph();
    SetDisplay(std::make_unique<FailingDisplay>());
    int16_t driver = VGA, mode = 2;
    InitGraph(driver, mode, KLECKSO_SOURCE_DIR "/data");
    SetDisplay(MakeHeadlessDisplay());
    // The second failure is of another kind. It must drop the reason kept from the first, so the
    // message for grNoDisplay no longer contains it.
    Config.adapter = Adapter::Ega;
    InitGraph(driver, mode, KLECKSO_SOURCE_DIR "/data"); // 9/2 is not offered by EGA

    EXPECT_EQ(GraphResult(), grInvalidMode);
    EXPECT_EQ(GraphResult(), grOk);
    EXPECT_EQ(GraphErrorMsg(grNoDisplay).find("kein Bildschirm"), std::string::npos);
    // A code that stands for no known result, such as -99, has to give a text as well.
    for (int16_t code : {grOk, grNotDetected, grFileNotFound, grInvalidDriver, grInvalidMode,
                         grError, grNoDisplay, int16_t(-99)}) {
        EXPECT_FALSE(GraphErrorMsg(code).empty()) << code;
    }
}

} // namespace
