/*
 * Opens the help box under a scripted user in three screen modes and checks it from two sides. The
 * script takes a report and a shot while the box waits, then ends the wait; after ShowHelpBox
 * returns, the live screen, the pointer and the shared state are checked. The box is gone from the
 * screen by then, so its look is judged from the shot: parts of it are redrawn on the live screen
 * and compared with the shot pixel by pixel.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "dialog_checks.h"
#include "dialogs/help_box.h"
#include "harness.h"
#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/core/screen.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "run_kleckso.h"
#include "shared_state.h"

using namespace kleckso;

namespace {

struct Region {
    int x1, y1, x2, y2;
};

// The region as the shot shows it, and as the given drawing on a bare panel shows it.
void ExpectDrawnAs(const Shot& shot, Region r, const std::function<void()>& draw) {
    const auto x1 = static_cast<int16_t>(r.x1), y1 = static_cast<int16_t>(r.y1);
    const auto x2 = static_cast<int16_t>(r.x2), y2 = static_cast<int16_t>(r.y2);
    // The drawing goes onto the live screen, so the headless session must still be running, and
    // what was there is lost. Only r is compared: text that spills over its edges goes unnoticed.
    SetFillStyle(SolidFill, 7);
    Bar(x1, y1, x2, y2);
    draw();
    EXPECT_EQ(ShotRect(shot, r.x1, r.y1, r.x2, r.y2), ScreenRect(x1, y1, x2, y2));
}

void Text(int x, int y, uint16_t colour, uint16_t justify, std::string_view text) {
    SetColor(colour);
    SetTextJustify(justify, CenterText);
    OutTextXY(static_cast<int16_t>(x), static_cast<int16_t>(y), text);
}

class HelpBox : public ::testing::Test {
  protected:
    // The test stops its session at the end of a pass; this call covers an ASSERT that leaves the
    // loop early.
    void TearDown() override { StopHeadless(); }
};

TEST_F(HelpBox, LayoutInEveryModeAndThePictureComesBack) {
    struct Mode {
        int16_t driver, mode;
        int top, bottom; // the box's rows; its columns are 219 to 419 in every mode
        std::string_view notice;
        std::string_view closing; // what ends the wait
        int16_t leftX, leftY;     // where the pointer is left
    };
    // The boxes are 161 rows high around the centre rows 239, 174 and 99. The notices have 43, 23
    // and 4 characters: one that needs the second line, one that exactly fills the first and one
    // that is shorter.
    const Mode modes[] = {
        {VGA, 2, 159, 319, "(c) Beispiel-Notiz 1990, frei weiterzugeben", "key a F1 Up", 319, 239},
        {EGA, 1, 94, 254, "Genau dreiundzwanzig Zb", "click 10 10", 10, 10},
        {EGA, 0, 19, 179, "Kurz", "press LR\nmove 600 150\nrelease", 600, 150},
    };
    const std::string dir = MakeTempDir();
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.top);
        StartHeadless("idle\nreport " + dir + "/report\nshot " + dir + "/shot.png\n" +
                          std::string(m.closing),
                      m.driver, m.mode);
        DrawBusyScreen();
        const std::string picture = ScreenRect(0, 0, GetMaxX(), GetMaxY());
        State.NoticeLine = std::string(m.notice);
        // 12 has to end up as the current colour, and the answer 'J' has to come back as 0.
        State.DrawColour = 12;
        State.DialogAnswer = 'J';
        MouseShow();

        ShowHelpBox();

        // Afterwards.
        EXPECT_EQ(ScreenRect(0, 0, GetMaxX(), GetMaxY()), picture);
        EXPECT_EQ(Screen.colour, 12u);
        EXPECT_EQ(Screen.justifyH, LeftText);
        EXPECT_EQ(Screen.justifyV, CenterText);
        EXPECT_EQ(State.DialogAnswer, 0);
        EXPECT_TRUE(Mouse.shown);
        EXPECT_EQ(Mouse.x, m.leftX);
        EXPECT_EQ(Mouse.y, m.leftY);
        // In the first mode this shows that the wait took F1 and Up as well as the "a", with no
        // half of an extended key left behind.
        EXPECT_EQ(KeysWaiting(), 0u);
        ExpectDialogClosed();

        // While it waited: pointer shown and free, colour already the drawing colour.
        EXPECT_EQ(ReportField(dir + "/report", "cursor"), "shown");
        EXPECT_EQ(ReportField(dir + "/report", "colour"), "12");
        EXPECT_EQ(ReportField(dir + "/report", "xrange"), "0..639");
        EXPECT_EQ(ReportField(dir + "/report", "yrange"), "0.." + std::to_string(GetMaxY()));

        const Shot shot = ReadShot(dir + "/shot.png");
        ASSERT_EQ(shot.height, GetMaxY() + 1);
        const int cx = 319, cy = (m.top + m.bottom) / 2;
        ASSERT_EQ(cy, State.CentreY);
        const int rows = m.bottom - m.top + 1;
        EXPECT_EQ(CountColour(shot, 219, m.top, 419, m.top, 7), 201);
        EXPECT_EQ(CountColour(shot, 219, m.bottom, 419, m.bottom, 7), 201);
        EXPECT_EQ(CountColour(shot, 219, m.top, 219, m.bottom, 7), rows);
        EXPECT_EQ(CountColour(shot, 419, m.top, 419, m.bottom, 7), rows);
        EXPECT_EQ(shot.At(418, m.bottom - 1), 8);
        // One-pixel strips around the box. The live screen can serve as the reference because the
        // closed box has given the picture back.
        for (const Region beside :
             {Region{218, m.top - 1, 420, m.top - 1}, Region{218, m.bottom + 1, 420, m.bottom + 1},
              Region{218, m.top, 218, m.bottom}, Region{420, m.top, 420, m.bottom}}) {
            EXPECT_EQ(ShotRect(shot, beside.x1, beside.y1, beside.x2, beside.y2),
                      ScreenRect(static_cast<int16_t>(beside.x1), static_cast<int16_t>(beside.y1),
                                 static_cast<int16_t>(beside.x2), static_cast<int16_t>(beside.y2)));
        }

        // The title in white over its dark grey shadow, 2 right and 1 down.
        EXPECT_GT(CountColour(shot, cx - 32, cy - 74, cx + 34, cy - 65, 8), 0);
        // Equality alone would also hold if text output drew nothing on either side, so the count
        // above asks for shadow pixels. The shadow is drawn first so that the white letters cover
        // it.
        ExpectDrawnAs(shot, {cx - 40, cy - 76, cx + 40, cy - 62}, [&] {
            Text(cx + 2, cy - 69, 8, CenterText, "KLECKSO!");
            Text(cx, cy - 70, 15, CenterText, "KLECKSO!");
        });
        ExpectDrawnAs(shot, {cx - 96, cy - 62, cx + 96, cy - 32}, [&] {
            Text(cx, cy - 57, 1, CenterText, "Eine Abwechslung zu");
            Text(cx, cy - 47, 1, CenterText, "den hochkomplizierten");
            Text(cx, cy - 37, 1, CenterText, "Grafikprogrammen!");
        });
        // The notice in two halves of 23 characters.
        const std::string first = std::string(m.notice.substr(0, 23));
        // substr(23) throws when the notice is shorter than 23 characters, as "Kurz" is. At
        // exactly 23 it gives an empty string, so in both cases the second row must be bare grey.
        const std::string second = m.notice.size() > 23 ? std::string(m.notice.substr(23)) : "";
        ExpectDrawnAs(shot, {cx - 96, cy + 55, cx + 96, cy + 64},
                      [&] { Text(cx, cy + 60, 1, CenterText, first); });
        ExpectDrawnAs(shot, {cx - 96, cy + 65, cx + 96, cy + 74},
                      [&] { Text(cx, cy + 70, 1, CenterText, second); });

        // The marks underline the first letter of every word but "Zeichnen".
        for (int k = 0; k < 6; ++k)
            EXPECT_GT(CountColour(shot, cx - 10, cy - 6 + 10 * k, cx - 3, cy - 6 + 10 * k, 1), 0)
                << "mark " << k;
        EXPECT_EQ(CountColour(shot, cx - 10, cy - 16, cx - 3, cy - 15, 1), 0);
        EXPECT_GT(CountColour(shot, cx - 10, cy - 14, cx - 3, cy - 8, 0), 0) << "the F of Farbe";
        ExpectDrawnAs(shot, {cx - 47, cy - 25, cx + 70, cy + 45}, [&] {
            // A hex escape runs on over any hex digits that follow. M and R end it here, but a
            // letter from A to F right after one would be swallowed.
            const char* labels[] = {"L\xFA\xFA", "\xFA\xFAR", "L\xFAR", "\xFAM\xFA",
                                    "LM\xFA",    "\xFAMR",    "LMR"};
            const char* words[] = {"Zeichnen",  "Farbe", "Hilfe", "Neu",
                                   "Speichern", "Laden", "Quit"};
            for (int i = 0; i < 7; ++i) Text(cx - 45, cy - 20 + 10 * i, 8, LeftText, labels[i]);
            for (int k = 0; k < 6; ++k) Text(cx - 10, cy - 9 + 10 * k, 1, LeftText, "_");
            for (int i = 0; i < 7; ++i) Text(cx - 10, cy - 20 + 10 * i, 0, LeftText, words[i]);
        });
        StopHeadless();
    }
}

} // namespace
