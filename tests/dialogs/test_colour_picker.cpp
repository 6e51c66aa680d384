/*
 * Drives PickColour with scripted keys and mouse input and checks which colour it leaves in
 * State.DrawColour. Most cases go through PickFrom, which starts a headless session, seeds the
 * shared State and the screen, runs the picker, checks that its surroundings were put back, and
 * returns the colour. It leaves the session running, so callers stop it before starting the next.
 * The last test calls PickColour itself, because it examines the report and picture captured while
 * the picker still waits.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dialog_checks.h"
#include "dialogs/colour_picker.h"
#include "harness.h"
#include "platform/core/input_state.h"
#include "platform/core/screen.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "run_kleckso.h"
#include "shared_state.h"

using namespace kleckso;

namespace {

class ColourPicker : public ::testing::Test {
  protected:
    // Runs after the loops have already stopped their last session, so StopHeadless must bear a
    // second call. The last test relies on it alone, also when its ASSERT returns early.
    void TearDown() override { StopHeadless(); }
};

// The picker opens with the pointer at (500, 300) and the given colour, then gets the input.
uint8_t PickFrom(uint8_t colour, std::string_view input) {
    StartHeadless("move 500 300\n" + std::string(input));
    DrawBusyPicture(0, 0, 320, 60);
    // Taken before the picker draws. The region encloses the whole box, and the pointer at (500,
    // 300) lies outside it, so the later comparison sees only what the picker failed to restore.
    const std::string picture = ScreenRect(0, 0, 320, 60);
    State.DrawColour = colour;
    // Any value but 0 will do: it makes the check for 0 below prove that the picker cleared the
    // answer.
    State.DialogAnswer = 'J';
    MouseShow();

    PickColour();

    // Holds for a cancelled pick as well: the drawing colour matches the State whether it changed
    // or not.
    EXPECT_EQ(Screen.colour, State.DrawColour);
    EXPECT_EQ(Screen.fillPattern, SolidFill);
    EXPECT_EQ(Screen.fillColour, 7u);
    EXPECT_EQ(State.DialogAnswer, 0);
    EXPECT_TRUE(Mouse.shown);
    EXPECT_EQ(Mouse.x, 500);
    EXPECT_EQ(Mouse.y, 300);
    EXPECT_EQ(ScreenRect(0, 0, 320, 60), picture);
    ExpectDialogClosed();
    return State.DrawColour;
}

TEST_F(ColourPicker, KeysAndClicks) {
    struct Case {
        uint8_t colour;
        std::string_view input;
        uint8_t picked;
    };
    // The expected values follow a ring of 17 fields, 0 to 15 for the swatches and then the "X",
    // which keeps the old colour. From 15, one Right reaches the "X" and a second wraps to 0. A
    // click takes field (x - 30) / 15: x = 120 gives 6, 269 gives 15 and 270 gives 16, the "X".
    const Case cases[] = {
        {15, "key Enter", 15},
        {15, "key Right Enter", 15}, // onto the "X"
        {15, "key Right Right Enter", 0},
        {0, "key Left Enter", 0},
        {0, "key Left Left Enter", 15},
        {5, "key End Enter", 5},
        {5, "key End Left Enter", 15},
        {5, "key End Right Enter", 0},
        {5, "key Home Left Enter", 5},
        {5, "key Home Enter", 0},
        {5, "key Down Enter", 6},
        {5, "key Up Enter", 4},
        {5, "key Right Right Left Enter", 6},
        {9, "key F1 PgDn Ins Enter", 9}, // other extended keys move nothing
        {9, "key x 3 Space Tab Enter", 9},
        {7, "key Left Esc", 7},
        {7, "key Home Esc", 7},
        {7, "key Home\nmove 120 30\nkey Esc", 7},
        {4, "click 120 30", 6},
        {4, "click 44 30", 0},
        {4, "click 45 30", 1}, // the column two swatches share picks the right-hand one
        {4, "click 255 30", 15},
        {4, "click 269 30", 15},
        {4, "click 270 30", 4},
        {4, "click 284 30", 4},
        {4, "click 0 0", 0}, // the confinement keeps the pointer on the strip
        {4, "click 639 479", 4},
        {4, "click 120 24", 6}, // only x decides
        {4, "click 120 41", 6},
        {4, "click 120 30 R", 6},
        {4, "click 120 30 M", 6},
        {4, "move 40 30\npress L\nmove 200 30\nrelease", 11}, // the release decides
        {4, "move 200 30\npress L\nmove 275 30\nrelease", 4},
        {4, "move 275 30\npress L\nmove 200 30\nrelease", 11},
        {12, "key Home Right Right\nidle\nclick 100 30",
         4}, // the click counts, not the keys before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colour) + ": " + std::string(c.input));
        EXPECT_EQ(PickFrom(c.colour, c.input), c.picked);
        StopHeadless();
    }
}

TEST_F(ColourPicker, EveryColourIsKeptByEnterAndItsNeighbourIsOneRightAway) {
    for (uint8_t colour = 0; colour < 16; ++colour) {
        // The plus promotes the uint8_t to int, so the trace shows a number and not a character.
        SCOPED_TRACE(+colour);
        EXPECT_EQ(PickFrom(colour, "key Enter"), colour);
        StopHeadless();
        // Colour 15 has the "X" on its right, and Enter there keeps 15. Colour 0 meets the same
        // field on its left.
        EXPECT_EQ(PickFrom(colour, "key Right Enter"), colour == 15 ? 15 : colour + 1);
        StopHeadless();
        EXPECT_EQ(PickFrom(colour, "key Left Enter"), colour == 0 ? 0 : colour - 1);
        StopHeadless();
    }
}

// The keys the page's colour strip types take every colour from wherever the picker starts, by
// the nearer end of the strip.
TEST_F(ColourPicker, TheKeysTakingAColourTakeItFromAnyStart) {
    const auto words = [](const std::vector<TypedKey>& keys) {
        std::string text = "key";
        for (const TypedKey& key : keys) {
            // An unexpected key becomes "?", which is then visible in the trace.
            if (!key.extended)
                text += key.code == KeyEnter ? " Enter" : " ?";
            else if (key.code == ScanHome)
                text += " Home";
            else if (key.code == ScanEnd)
                text += " End";
            else if (key.code == ScanLeft)
                text += " Left";
            else if (key.code == ScanRight)
                text += " Right";
            else
                text += " ?";
        }
        return text;
    };
    for (uint8_t colour = 0; colour < 16; ++colour) {
        const std::vector<TypedKey> keys = KeysTakingColour(colour);
        SCOPED_TRACE(std::to_string(colour) + ": " + words(keys));
        // Home or End, the steps and Enter. Colour 8 is the farthest, eight steps from either end,
        // which makes ten keys.
        EXPECT_LE(keys.size(), 2u + PickerCancelField / 2);
        for (const uint8_t start : {uint8_t{0}, uint8_t{9}, uint8_t{15}}) {
            EXPECT_EQ(PickFrom(start, words(keys)), colour);
            StopHeadless();
        }
    }
    EXPECT_TRUE(KeysTakingColour(PickerCancelField).empty());
}

TEST_F(ColourPicker, StripFrameAndCancelMarkWhileItWaits) {
    const std::string dir = MakeTempDir();
    StartHeadless("move 500 300\nidle\nreport " + dir + "/report\nshot " + dir +
                  "/shot.png\nkey Esc");
    State.DrawColour = 9;
    MouseShow();
    PickColour();

    // The pointer starts on the current colour, 7 pixels into its swatch: for 9 the swatch begins
    // at 165 and x is 172.
    EXPECT_EQ(ReportField(dir + "/report", "x"), std::to_string(15 * 9 + 37));
    EXPECT_EQ(ReportField(dir + "/report", "y"), "33");
    // 255 columns, which is 17 fields of 15, so the pointer can't leave the swatches and the "X".
    EXPECT_EQ(ReportField(dir + "/report", "xrange"), "30..284");
    EXPECT_EQ(ReportField(dir + "/report", "yrange"), "24..41");
    EXPECT_EQ(ReportField(dir + "/report", "cursor"), "shown");
    EXPECT_EQ(ReportField(dir + "/report", "fill"), "1,7");

    const Shot shot = ReadShot(dir + "/shot.png");
    ASSERT_EQ(shot.width, 640);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const int left = 15 * i + 30;
        // Each swatch fills its 15 columns from row 25 to 40; its last column belongs to the next.
        EXPECT_EQ(CountColour(shot, left + 1, 25, left + 14, 40, static_cast<uint8_t>(i)), 14 * 16);
        EXPECT_EQ(shot.At(left, 33), i);
    }
    // Both ends count: 29 to 270 is 242 columns, and 24 to 41 is 18 rows.
    EXPECT_EQ(CountColour(shot, 29, 24, 270, 24, 0), 242) << "frame top";
    EXPECT_EQ(CountColour(shot, 29, 41, 270, 41, 0), 242) << "frame bottom";
    EXPECT_EQ(CountColour(shot, 29, 24, 29, 41, 0), 18) << "frame left";
    EXPECT_EQ(CountColour(shot, 270, 24, 270, 41, 0), 18) << "frame right covers swatch 15's edge";
    EXPECT_EQ(shot.At(20, 20), 7);
    EXPECT_EQ(shot.At(293, 45), 7);
    EXPECT_EQ(shot.At(292, 44), 8);

    // The "X", centred on (279, 34), and nothing else black in the cancel field.
    SetFillStyle(SolidFill, 7);
    // The picker has returned, so the live screen is free for drawing a reference field to hold
    // against the shot.
    Bar(271, 25, 290, 42);
    SetColor(0);
    SetTextJustify(CenterText, CenterText);
    OutTextXY(279, 34, "X");
    // Without this, two blank fields would also compare equal.
    EXPECT_GT(CountColour(shot, 271, 25, 290, 42, 0), 0);
    EXPECT_EQ(ShotRect(shot, 271, 25, 290, 42), ScreenRect(271, 25, 290, 42));
}

} // namespace
