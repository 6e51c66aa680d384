/*
 * Opens and closes boxes on the headless screen and judges them by pixels, by the shared drawing
 * and pointer state and by heap use. Where pixels are compared, a busy picture is drawn first, so
 * that a spot left unpainted or not restored shows up. One box is open at a time, and CloseBox
 * must follow OpenBox before the next; refused memory and misuse end the program, so those cases
 * run in child processes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "dialog_checks.h"
#include "dialogs/pop_up_box.h"
#include "harness.h"
#include "platform/core/input_state.h"
#include "platform/core/screen.h"
#include "platform/graph.h"
#include "platform/memory.h"
#include "platform/mouse.h"
#include "run_kleckso.h"
#include "shared_state.h"

using namespace kleckso;

namespace {

struct Box {
    int16_t x1, y1, x2, y2;
};

// Boxes the program opens, and boxes against the screen's edges.
constexpr std::array<Box, 6> Boxes{{
    {20, 20, 156, 40},
    {20, 20, 293, 45},
    {25, 25, 300, 45},
    {219, 159, 419, 319},
    {0, 0, 50, 30},
    {580, 440, 639, 479},
}};

// The panel as OpenBox leaves it: grey outer ring, white top and left frame lines (which own the
// shared corners), dark grey bottom and right lines, grey inside.
uint8_t ExpectedPanelPixel(const Box& b, int x, int y) {
    if (x == b.x1 || x == b.x2 || y == b.y1 || y == b.y2) return 7;
    // The order of the tests decides the corners. In the box 20,20 to 156,40 the pixel (155,21)
    // lies on the top and the right line and gets 15 here; (21,39) gets it too, through the left
    // line; (155,39) falls through to 8.
    if (y == b.y1 + 1 || x == b.x1 + 1) return 15;
    if (y == b.y2 - 1 || x == b.x2 - 1) return 8;
    return 7;
}

std::string PanelMismatches(const Box& b) {
    std::ostringstream out;
    int count = 0;
    for (int y = b.y1; y <= b.y2; ++y)
        for (int x = b.x1; x <= b.x2; ++x) {
            const int got = GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y));
            const int want = ExpectedPanelPixel(b, x, y);
            // count grows only on a mismatch, since && skips it otherwise. The first five are
            // listed; an empty result means that the whole panel matches.
            if (got != want && count++ < 5)
                out << " (" << x << "," << y << ")=" << got << " want " << want;
        }
    return out.str();
}

class PopUpBox : public ::testing::Test {
  protected:
    void TearDown() override { StopHeadless(); }
};

TEST_F(PopUpBox, PanelFrameAndCornersOverABusyPicture) {
    for (const Box& b : Boxes) {
        StartHeadless("");
        DrawBusyScreen();
        OpenBox(b.x1, b.y1, b.x2, b.y2);
        EXPECT_EQ(PanelMismatches(b), "")
            << "box " << b.x1 << "," << b.y1 << "," << b.x2 << "," << b.y2;
        // Frame corners: white wherever a white line passes, dark grey only at the bottom right.
        EXPECT_EQ(GetPixel(b.x2 - 1, b.y1 + 1), 15);
        EXPECT_EQ(GetPixel(b.x1 + 1, b.y2 - 1), 15);
        EXPECT_EQ(GetPixel(b.x1 + 1, b.y1 + 1), 15);
        EXPECT_EQ(GetPixel(b.x2 - 1, b.y2 - 1), 8);
        EXPECT_EQ(State.BoxX, b.x1);
        EXPECT_EQ(State.BoxY, b.y1);
        CloseBox();
    }
}

TEST_F(PopUpBox, CloseBoxRestoresThePictureAndNothingAroundItChanges) {
    for (const Box& b : Boxes) {
        StartHeadless("");
        DrawBusyScreen();
        const std::string before = ScreenRect(0, 0, GetMaxX(), GetMaxY());
        OpenBox(b.x1, b.y1, b.x2, b.y2);
        // What a dialog draws inside its box, up to the ring.
        SetColor(4);
        // The drawing covers parts of the ring and frame but stays within the box's corners. Only
        // the box's area is saved, so a pixel beyond it would remain after CloseBox.
        SetTextJustify(LeftText, CenterText);
        OutTextXY(b.x1, static_cast<int16_t>(b.y1 + 5), "\xDB\xDB\xDB\xDB\xDB\xDB");
        Line(b.x1, b.y2, b.x2, b.y1);
        CloseBox();
        EXPECT_EQ(ScreenRect(0, 0, GetMaxX(), GetMaxY()), before)
            << "box " << b.x1 << "," << b.y1 << "," << b.x2 << "," << b.y2;
    }
}

TEST_F(PopUpBox, OpenBoxLeavesColourWhiteAndTheRestOfTheStateAlone) {
    StartHeadless("");
    SetColor(3);
    SetTextJustify(LeftText, CenterText);
    OpenBox(20, 20, 156, 40);
    // OpenBox was entered with colour 3 and leaves its own 15 and fill colour 7 behind, so a
    // caller has to set its text colour afterwards; the justification set earlier survives.
    EXPECT_EQ(Screen.colour, 15u);
    EXPECT_EQ(Screen.justifyH, LeftText);
    EXPECT_EQ(Screen.justifyV, CenterText);
    EXPECT_EQ(Screen.fillPattern, SolidFill);
    EXPECT_EQ(Screen.fillColour, 7u);
    EXPECT_FALSE(Mouse.shown);

    SetColor(4);
    CloseBox();
    EXPECT_EQ(Screen.colour, 4u) << "CloseBox keeps the current colour";
}

TEST_F(PopUpBox, CloseBoxGivesThePointerTheWholeScreenInEveryMode) {
    struct Mode {
        int16_t driver, mode, maxY;
    };
    for (const Mode m : {Mode{VGA, 2, 479}, Mode{EGA, 1, 349}, Mode{EGA, 0, 199}}) {
        StartHeadless("", m.driver, m.mode);

        // Confined while the box is open ...
        OpenBox(20, 20, 156, 40);
        ConfineMouse(99, 23, 126, 35);
        EXPECT_EQ(Mouse.xMin, 99);
        EXPECT_EQ(Mouse.xMax, 126);
        EXPECT_EQ(Mouse.yMin, 23);
        EXPECT_EQ(Mouse.yMax, 35);
        // Zero lies outside both ranges, so the pointer stops at their lower ends, 99 and 23.
        // After CloseBox the same move reaches 0,0.
        MoveMouseTo(0, 0);
        EXPECT_EQ(Mouse.x, 99);
        EXPECT_EQ(Mouse.y, 23);
        CloseBox();
        ExpectDialogClosed();
        MoveMouseTo(0, 0);
        EXPECT_EQ(Mouse.x, 0);
        EXPECT_EQ(Mouse.y, 0);
        MoveMouseTo(639, m.maxY);
        EXPECT_EQ(Mouse.x, 639);
        EXPECT_EQ(Mouse.y, m.maxY);

        // ... and the full ranges come back even when the box never confined the pointer.
        MouseSetXRange(5, 6);
        MouseSetYRange(7, 8);
        OpenBox(20, 20, 132, 40);
        CloseBox();
        ExpectDialogClosed();
    }
}

TEST_F(PopUpBox, ThousandsOfBoxesHoldNoMoreMemoryThanOne) {
    StartHeadless("");
    // The heap must start empty, because the loop compares its use with the size of exactly one
    // saved image.
    ASSERT_EQ(HeapInUseForTest(), 0u);
    for (int cycle = 0; cycle < 5000; ++cycle) {
        const Box& b = Boxes[static_cast<std::size_t>(cycle) % Boxes.size()];
        OpenBox(b.x1, b.y1, b.x2, b.y2);
        ASSERT_EQ(HeapInUseForTest(), ImageSize(b.x1, b.y1, b.x2, b.y2)) << "cycle " << cycle;
        CloseBox();
        ASSERT_EQ(HeapInUseForTest(), 0u) << "cycle " << cycle;
    }
}

// Set in the dying child: the picture under the box, and whether it was still there at exit.
std::string PictureUnderBox;
// Runs as an exit handler, after OpenBox has given up. The child's variables are out of the
// parent's reach, so the finding travels as a line on the redirected stdout.
void NoteWhetherTheBoxWasDrawn() {
    std::fputs(ScreenRect(20, 20, 156, 40) == PictureUnderBox ? "untouched\n" : "drawn\n", stdout);
    std::fflush(stdout);
}

// The heap is declared exhausted just before OpenBox and only in the child, so the picture can
// still be prepared and the parent is unaffected. The handler's line must come second: were the
// program's message missing, "untouched" would be read as the message and note would stay empty.
TEST_F(PopUpBox, NoMemoryForTheBoxEndsWith203AndOneLineBeforeAnythingIsDrawn) {
    StartHeadless("");
    const std::string out = MakeTempDir() + "/console.txt";
    EXPECT_EXIT(
        {
            DrawBusyScreen();
            PictureUnderBox = ScreenRect(20, 20, 156, 40);
            if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::abort();
            std::atexit(NoteWhetherTheBoxWasDrawn);
            SetHeapExhaustedForTest(true);
            OpenBox(20, 20, 156, 40);
        },
        ::testing::ExitedWithCode(203), "");

    std::istringstream console(ReadFileBytes(out));
    std::string message, note, rest;
    std::getline(console, message);
    std::getline(console, note);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(note, "untouched");
    EXPECT_FALSE(std::getline(console, rest)) << "more than one line: " << rest;
}

#ifndef NDEBUG
TEST_F(PopUpBox, MisuseIsCaughtInDebugBuilds) {
    StartHeadless("");
    // A death statement runs in a child of its own, so the parent has no box open and the second
    // statement starts with none.
    EXPECT_DEATH(CloseBox(), "no box open");
    EXPECT_DEATH(
        {
            OpenBox(20, 20, 156, 40);
            OpenBox(20, 20, 132, 40);
        },
        "second box");
}
#endif

} // namespace
