#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "dialog_checks.h"
#include "dialogs/yes_no.h"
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

struct Instance {
    std::string_view name;
    void (*ask)();
    std::string_view text;
    int16_t boxRight, rangeLeft, rangeRight, startX, splitX;
    bool upperCases;   // the answer comes back upper-cased
    bool movesBack;    // the pointer is back where it was on return
    bool shownOnEntry; // how its caller enters it
};

const std::array<Instance, 3> Instances{{
    {"ConfirmAbort", ConfirmAbort, "Abbrechen (J/N) ?", 172, 115, 142, 137, 129, true, true, false},
    {"ConfirmClear", ConfirmClear, "L\x94schen (J/N) ?", 156, 99, 126, 121, 113, false, false,
     true},
    {"ConfirmQuit", ConfirmQuit, "Ende (J/N) ?", 132, 75, 102, 97, 89, false, true, true},
}};

// J_X is the last column that answers J, N_X the first that answers N.
std::string WithColumns(std::string_view script, const Instance& q) {
    std::string out(script);
    for (const auto& [token, x] : {std::pair{std::string("J_X"), q.splitX - 1},
                                   std::pair{std::string("N_X"), static_cast<int>(q.splitX)}}) {
        for (std::size_t at = out.find(token); at != std::string::npos; at = out.find(token))
            out.replace(at, token.size(), std::to_string(x));
    }
    return out;
}

// The pointer starts at (400, 300); the question answers what follows once it waits.
void StartQuestion(const Instance& q, std::string_view answer) {
    StartHeadless("move 400 300\nidle\n" + WithColumns(answer, q));
    DrawBusyPicture(0, 0, 320, 60);
    State.DrawColour = 5;
    if (q.shownOnEntry) MouseShow();
}

class YesNo : public ::testing::Test {
  protected:
    void TearDown() override { StopHeadless(); }
};

TEST_F(YesNo, AnswerTableOfEveryQuestion) {
    struct Case {
        std::string_view script;
        uint8_t typed; // the answer as typed; ConfirmAbort upper-cases it
    };
    const Case cases[] = {
        {"key j", 'j'},
        {"key J", 'J'},
        {"key n", 'n'},
        {"key N", 'N'},
        {"key Esc", KeyEsc},
        // Keys that do not answer are read and dropped, extended keys whole: scan codes 74 and
        // 78 are the bytes of "J" and "N".
        {"key Enter Space 0 7 x Up Left F1 scan:74\nkey n", 'n'},
        {"key scan:78 j", 'j'},
        {"click J_X 30", 'J'},
        {"click N_X 30", 'N'},
        {"click 0 0", 'J'},
        {"click 639 479", 'N'},
        {"press L\nrelease", 'N'}, // the pointer starts over the "N"
        {"click J_X 30 R", 'J'},
        {"click J_X 30 M", 'J'},
        {"click N_X 30 R", 'N'},
        {"move J_X 30\npress LRM\nrelease", 'J'},
        {"move J_X 30\npress L\nmove N_X 30\nrelease", 'N'},
        {"move N_X 30\npress L\nmove J_X 30\nrelease", 'J'},
        {"move N_X 30\npress L\nmove J_X 30\nrelease R\nmove N_X 30\nrelease", 'N'},
        {"move J_X 30\nkey n\npress L\nrelease", 'J'}, // a click overrides the key of its pass
    };
    for (const Instance& q : Instances) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(q.name) + ": " + WithColumns(c.script, q));
            StartQuestion(q, c.script);
            const std::string picture = ScreenRect(0, 0, 320, 60);
            q.ask();
            EXPECT_EQ(State.DialogAnswer, q.upperCases ? UpCase(c.typed) : c.typed);
            EXPECT_FALSE(Mouse.shown);
            if (q.movesBack) {
                EXPECT_EQ(Mouse.x, 400);
                EXPECT_EQ(Mouse.y, 300);
            }
            if (!q.upperCases) {
                EXPECT_EQ(Screen.colour, 5u) << "SetColor(DrawColour) before closing";
            }
            EXPECT_EQ(ScreenRect(0, 0, 320, 60), picture);
            ExpectDialogClosed();
            StopHeadless();
        }
    }
}

TEST_F(YesNo, BoxTextAndPointerWhileTheQuestionWaits) {
    const std::string dir = MakeTempDir();
    for (const Instance& q : Instances) {
        SCOPED_TRACE(q.name);
        StartQuestion(q, "report " + dir + "/report\nshot " + dir + "/shot.png\nkey n");
        q.ask();

        EXPECT_EQ(ReportField(dir + "/report", "x"), std::to_string(q.startX));
        EXPECT_EQ(ReportField(dir + "/report", "y"), "30");
        EXPECT_EQ(ReportField(dir + "/report", "xrange"),
                  std::to_string(q.rangeLeft) + ".." + std::to_string(q.rangeRight));
        EXPECT_EQ(ReportField(dir + "/report", "yrange"), "23..35");
        EXPECT_EQ(ReportField(dir + "/report", "cursor"), "shown");

        const Shot shot = ReadShot(dir + "/shot.png");
        ASSERT_EQ(shot.width, 640);
        // The outer ring is the box's edge; the picture goes on right beside it.
        EXPECT_EQ(shot.At(20, 20), 7);
        EXPECT_EQ(shot.At(q.boxRight, 40), 7);
        EXPECT_EQ(shot.At(q.boxRight - 1, 39), 8);
        EXPECT_EQ(ShotRect(shot, q.boxRight + 1, 19, q.boxRight + 3, 41),
                  ScreenRect(static_cast<int16_t>(q.boxRight + 1), 19,
                             static_cast<int16_t>(q.boxRight + 3), 41));

        // Inside the frame: the question in black, left-aligned at x 30 and centred on y 30.
        SetFillStyle(SolidFill, 7);
        Bar(22, 22, static_cast<int16_t>(q.boxRight - 2), 38);
        SetColor(0);
        SetTextJustify(LeftText, CenterText);
        OutTextXY(30, 30, q.text);
        EXPECT_EQ(ShotRect(shot, 22, 22, q.boxRight - 2, 38),
                  ScreenRect(22, 22, static_cast<int16_t>(q.boxRight - 2), 38));
        StopHeadless();
    }
}

TEST_F(YesNo, ClearAndQuitTakeAKeyTypedBeforeTheyOpened) {
    for (const Instance& q : Instances) {
        if (q.upperCases) continue;
        SCOPED_TRACE(q.name);
        StartHeadless("");
        QueueKey('j');
        q.ask();
        EXPECT_EQ(State.DialogAnswer, 'j');
        ExpectDialogClosed();
        StopHeadless();
    }
}

TEST_F(YesNo, AbortDropsTheKeysThatRaisedIt) {
    StartHeadless("move 400 300\nidle\nkey j");
    QueueKey('n');
    QueueExtendedKey(78);
    QueueKey(KeyEsc);
    ConfirmAbort();
    EXPECT_EQ(State.DialogAnswer, 'J');
    EXPECT_EQ(KeysWaiting(), 0u);
    EXPECT_EQ(Mouse.x, 400);
    EXPECT_EQ(Mouse.y, 300);
    ExpectDialogClosed();
}

TEST_F(YesNo, AbortWaitsForTheHeldButtonAndRemembersWhereItWasReleased) {
    // Were the held button taken for a click, it would answer at once.
    StartHeadless("press L\nmove 400 300\nrelease\nidle\nkey j");
    ConfirmAbort();
    EXPECT_EQ(State.DialogAnswer, 'J');
    EXPECT_EQ(State.SavedMouseX, 400);
    EXPECT_EQ(State.SavedMouseY, 300);
    EXPECT_EQ(Mouse.x, 400);
    EXPECT_EQ(Mouse.y, 300);
    EXPECT_EQ(Mouse.buttons, 0u);
    EXPECT_FALSE(Mouse.shown);
    ExpectDialogClosed();
}

TEST_F(YesNo, OnlyTheFiveAnswerKeysAreYesNoKeys) {
    for (int ch = 0; ch < 256; ++ch) {
        const bool answers = ch == 27 || ch == 'J' || ch == 'N' || ch == 'j' || ch == 'n';
        EXPECT_EQ(IsYesNoKey(static_cast<uint8_t>(ch)), answers) << ch;
    }
}

TEST_F(YesNo, WaitForAcknowledgeEndsOnAnyKeyOrACompletedClick) {
    struct Case {
        std::string_view script;
        std::size_t keysLeft; // for the next reader of the keyboard
    };
    const Case cases[] = {
        {"key a Up b", 0}, // all typed ahead are consumed, extended keys whole
        {"key F1", 0},
        {"key Right", 0},
        {"press L\nkey x\nrelease", 1}, // typed while the button was held
        {"press R\nmove 10 10\nmove 20 20\nrelease", 0},
        {"press L\npress R\nrelease L\nmove 20 20\nrelease R", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        StartHeadless(c.script);
        State.DialogAnswer = 'J';
        MouseShow();
        WaitForAcknowledge();
        EXPECT_EQ(KeysWaiting(), c.keysLeft);
        if (c.keysLeft == 1) {
            EXPECT_EQ(ReadKey(), 'x');
        }
        EXPECT_EQ(Mouse.buttons, 0u) << "a click ends only when every button is up";
        EXPECT_EQ(State.DialogAnswer, 'J') << "the wait keeps its key to itself";
        StopHeadless();
    }
}

} // namespace
