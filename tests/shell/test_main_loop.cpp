// The main loop end to end: freehand strokes, chords, command keys, clearing and quitting.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "shared_state.h"
#include "shell/main_loop.h"
#include "shell_checks.h"

using namespace kleckso;

namespace {

// Drives the main loop with scripted mouse and key input and judges it by what is left: the pixels
// of a shot, the bounds of the grey 7 that tell which dialog is open, and the state report. Most
// tests run the whole program through RunSession, and their scripts go idle before a shot so that
// the input has been dealt with. Exit code 124 means that the script ran out while the program was
// still running, 0 that it quit. The last test calls MainLoop in process, where a key and a chord
// can be made to meet in one iteration.
TEST(Freehand, AClickWithoutMovingSetsOnePixel) {
    const std::vector<std::pair<int, int>> points = {{100, 100}, {0, 0}, {639, 479}, {319, 239}};
    for (const auto& [x, y] : points) {
        for (const std::string& click :
             {std::string("move X Y\npress L\nrelease\n"), std::string("click X Y\n")}) {
            std::string body = click;
            // The digits put in for X hold no letter, so the search for Y still finds its
            // placeholder.
            body.replace(body.find('X'), 1, std::to_string(x));
            body.replace(body.find('Y'), 1, std::to_string(y));
            SCOPED_TRACE(body);
            const RunResult run = RunSession(body + "idle\nshot a.png\n");
            EXPECT_EQ(run.exitCode, 124) << run.err;
            const Shot shot = ShotIn(run, "a.png");
            ASSERT_EQ(shot.height, 480);
            EXPECT_EQ(shot.At(x, y), 15);
            // A single pixel in all rules out a line from where the pointer was before the move.
            EXPECT_EQ(CountNonBlack(shot), 1);
        }
    }
}

// Pixels of the colour that can be reached from the start through their eight neighbours.
int ConnectedCount(const Shot& shot, int x0, int y0, uint8_t colour) {
    // A flood fill with its own stack, so a long line cannot exhaust the call stack. A pixel is
    // marked when taken off, not when put on; it may wait there several times but is counted once.
    // A start pixel of another colour gives 0.
    std::vector<bool> seen(shot.pixels.size(), false);
    std::vector<std::pair<int, int>> todo = {{x0, y0}};
    int count = 0;
    while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        // Has to come before the index is computed, since neighbours of edge pixels lie outside
        // the picture.
        if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) continue;
        const size_t i = static_cast<size_t>(y) * shot.width + x;
        if (seen[i] || shot.pixels[i] != colour) continue;
        seen[i] = true;
        ++count;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) todo.emplace_back(x + dx, y + dy);
    }
    return count;
}

// A one-pixel line has as many pixels as its longer axis: 300 - 10 + 1 = 291, 300 - 50 + 1 = 251
// and 52 - 50 + 1 = 3. Each joint belongs to two segments but is one pixel, which leaves 543. The
// point 155,105 is the middle of the first segment, where no poll took place.
TEST(Freehand, FastMovesLeaveAnUnbrokenLine) {
    // Three polls far apart, then a pause on the spot before the release.
    const RunResult run = RunSession("move 10 10\npress L\nmove 300 200\nmove 50 400\n"
                                     "move 52 401\npolls 5\nrelease\nidle\nshot a.png\n");
    EXPECT_EQ(run.exitCode, 124) << run.err;
    const Shot shot = ShotIn(run, "a.png");
    ASSERT_EQ(shot.height, 480);
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{10, 10}, {300, 200}, {50, 400}, {52, 401}, {155, 105}})
        EXPECT_EQ(shot.At(x, y), 15) << x << "," << y;
    // One-pixel segments of 291, 251 and 3 pixels that share their joints.
    EXPECT_EQ(CountNonBlack(shot), 291 + 250 + 2);
    // The total alone could hide a gap made up for by a stray pixel; here every lit pixel must be
    // reachable from the start.
    EXPECT_EQ(ConnectedCount(shot, 10, 10, 15), CountNonBlack(shot));
}

// The edges of the rectangle count as inside, matching the inclusive bounds that BoundsOf gives.
int NonBlackOutside(const Shot& shot, const Rect& r) {
    int n = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.At(x, y) != 0 && (x < r.x1 || x > r.x2 || y < r.y1 || y > r.y2)) ++n;
    return n;
}

struct ChordCase {
    std::string name, buttons;
    Rect box;
};

// The mask adds 1 for left, 2 for right and 4 for middle. In the case "right, middle, right up,
// left" it goes 2, 6, 4, 5 and then 0; the largest is 6, middle and right, so the load box opens,
// where the last value, 5, would have opened the save box.
TEST(Chords, TheLargestMaskWhileAnyButtonIsDownSelectsTheCommand) {
    const std::vector<ChordCase> cases = {
        {"right", "press R\nrelease\n", PickerBox},
        {"middle", "press M\nrelease\n", ClearBox},
        {"left and right together", "press LR\nrelease\n", HelpBox},
        {"right, then left", "press R\npress L\nrelease\n", HelpBox},
        {"left and middle together", "press LM\nrelease\n", SaveBox},
        {"middle, then left, middle up first", "press M\npress L\nrelease M\nrelease\n", SaveBox},
        {"middle and right together", "press MR\nrelease\n", LoadBox},
        {"middle, then right, middle up first", "press M\npress R\nrelease M\nrelease\n", LoadBox},
        {"right, middle, right up, left: the largest, not the last",
         "press R\npress M\nrelease R\npress L\nrelease\n", LoadBox},
        {"all three together", "press LMR\nrelease\n", QuitBox},
        {"right, middle, left, left up first", "press R\npress M\npress L\nrelease L\nrelease\n",
         QuitBox},
    };
    for (const ChordCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunSession(c.buttons + "idle\nshot a.png\n");
        EXPECT_EQ(run.exitCode, 124) << run.err;
        const Shot shot = ShotIn(run, "a.png");
        EXPECT_EQ(BoundsOf(shot, 7), c.box);
        // Matters most where the middle button goes up first: the left button is then down alone,
        // as for a stroke, and still must not draw.
        EXPECT_EQ(NonBlackOutside(shot, c.box), 0) << "nothing drawn";
    }
}

// While the left button is drawing, the command does not wait for the release: the help box is up
// with both buttons down, mask 1 + 2 = 3. The stroke from 100 to 130 is 31 pixels, and all of them
// must be back once the box closes.
TEST(Chords, AButtonJoiningAStrokeOpensItsCommandAtOnce) {
    const RunResult run =
        RunSession("move 100 100\npress L\nmove 130 100\npress R\nidle\n"
                   "shot held.png\nreport held.txt\nrelease\nidle\nshot after.png\n");
    EXPECT_EQ(run.exitCode, 124) << run.err;
    const Shot held = ShotIn(run, "held.png");
    EXPECT_EQ(BoundsOf(held, 7), HelpBox);
    EXPECT_EQ(LastReport(run.cwd + "/held.txt").at("buttons"), "3");

    // The release only closes the help box; the stroke is all that stays.
    const Shot after = ShotIn(run, "after.png");
    EXPECT_EQ(BoundsOf(after, 7), std::nullopt);
    EXPECT_EQ(BoundsOf(after, 15), (Rect{100, 100, 130, 100}));
    EXPECT_EQ(CountNonBlack(after), 31);
}

TEST(Chords, KeysThatEndAStroke) {
    struct Case {
        std::string key;
        std::optional<Rect> box;
    };
    const std::vector<Case> cases = {{"S", SaveBox}, {"s", SaveBox}, {"F1", HelpBox}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The button stays down: the move after the key must not draw.
        const RunResult run = RunSession("move 100 100\npress L\nmove 150 100\nkey " + c.key +
                                         "\nmove 200 100\nidle\nshot a.png\n");
        EXPECT_EQ(run.exitCode, 124) << run.err;
        const Shot shot = ShotIn(run, "a.png");
        EXPECT_EQ(BoundsOf(shot, 7), c.box);
        // The stroke ends at 150, where the key came; the move on to 200 happens with the dialog
        // open and must leave black.
        for (int x = 100; x <= 200; ++x) EXPECT_EQ(shot.At(x, 100), x <= 150 ? 15 : 0) << x;
    }
}

TEST(Chords, AnArrowKeyOnlyEndsTheStroke) {
    // Still holding the button, the next stroke starts where the pointer is now: no segment
    // joins it to the first.
    const RunResult run = RunSession("move 100 100\npress L\nmove 150 100\nkey Right\n"
                                     "move 200 100\nrelease\nidle\nshot a.png\nreport r.txt\n");
    EXPECT_EQ(run.exitCode, 124) << run.err;
    const Shot shot = ShotIn(run, "a.png");
    EXPECT_EQ(BoundsOf(shot, 7), std::nullopt);
    for (int x = 100; x <= 200; ++x) EXPECT_EQ(shot.At(x, 100), x <= 150 || x == 200 ? 15 : 0) << x;
    // 51 pixels from 100 to 150 and the single one at 200, where the new stroke begins and ends.
    EXPECT_EQ(CountNonBlack(shot), 52);
    EXPECT_EQ(LastReport(run.cwd + "/r.txt").at("keys"), "0");
}

// The dialog is recognised by the bounds of its grey panel alone; no grey at all means that no
// command ran.
TEST(CommandKeys, EachKeyOpensItsCommandAndOtherKeysNothing) {
    struct Case {
        std::string key;
        std::optional<Rect> box;
    };
    const std::vector<Case> cases = {
        {"F", PickerBox},
        {"f", PickerBox},
        {"N", ClearBox},
        {"n", ClearBox},
        {"H", HelpBox},
        {"h", HelpBox},
        {"?", HelpBox},
        {"F1", HelpBox},
        {"S", SaveBox},
        {"s", SaveBox},
        {"L", LoadBox},
        {"l", LoadBox},
        {"Q", QuitBox},
        {"q", QuitBox},
        {"Esc", QuitBox},
        // Nothing: other characters, and extended keys whose scan code is a command's
        // character (Up 72 "H", Del 83 "S", PgDn 81 "Q", F5 63 "?", 27 Esc, 70 "F", 76 "L",
        // 78 "N"), which must be read with their 0.
        {"x", std::nullopt},
        {"Enter", std::nullopt},
        {"Space", std::nullopt},
        {"j", std::nullopt},
        {"#132", std::nullopt},
        {"Up", std::nullopt},
        {"Del", std::nullopt},
        {"PgDn", std::nullopt},
        {"F5", std::nullopt},
        {"scan:27", std::nullopt},
        {"scan:70", std::nullopt},
        {"scan:76", std::nullopt},
        {"scan:78", std::nullopt},
        {"F2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const RunResult run = RunSession("key " + c.key + "\nidle\nshot a.png\nreport r.txt\n");
        EXPECT_EQ(run.exitCode, 124) << run.err;
        EXPECT_EQ(BoundsOf(ShotIn(run, "a.png"), 7), c.box);
        // An extended key puts two codes in the buffer. Nothing may be left of it, or its scan
        // code would be taken for a character in the next iteration.
        EXPECT_EQ(LastReport(run.cwd + "/r.txt").at("keys"), "0");
    }
}

// Keys that are no command cost an iteration each and are dropped, so "x Up Q j" still quits. The
// question likewise passes over what is no answer: in "q x n" the x is ignored and the n declines.
TEST(Quitting, TypedAheadAnswersAndOneKeyPerIteration) {
    struct Case {
        std::string keys;
        bool quits;
    };
    // The main loop takes one key; the question reads the next.
    const std::vector<Case> cases = {
        {"q j", true},      {"Q J", true},  {"Esc j", true},  {"Esc J", true},  {"Right q j", true},
        {"x Up Q j", true}, {"q n", false}, {"q Esc", false}, {"Esc N", false}, {"q x n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // The shot and the report come before the Enter, which ends the farewell and with it the
        // program. A declined question needs no further key, and the script just runs out.
        const RunResult run = RunSession("key " + c.keys + "\nidle\nshot a.png\nreport r.txt\n" +
                                         (c.quits ? "key Enter\n" : ""));
        const Shot shot = ShotIn(run, "a.png");
        const auto report = LastReport(run.cwd + "/r.txt");
        if (c.quits) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out, "");
            // The farewell waits, centred like the greeting.
            const auto box = BoundsOf(shot, 7);
            ASSERT_TRUE(box.has_value());
            // Only the rows are fixed; the width depends on the random phrase.
            EXPECT_EQ(box->y1, 229);
            EXPECT_EQ(box->y2, 249);
        } else {
            EXPECT_EQ(run.exitCode, 124) << run.err;
            EXPECT_EQ(BoundsOf(shot, 7), std::nullopt);
            EXPECT_EQ(report.at("cursor"), "shown");
            EXPECT_EQ(report.at("keys"), "0");
        }
    }
}

// All three buttons open the question, and their release must not answer it: q.png still shows the
// box. The next click declines, and the black picture shows that it was not also taken for a
// stroke.
TEST(Quitting, DecliningWithAClickLeavesThePointerWhereItWas) {
    // The pointer starts over the "N" of the question.
    const RunResult run = RunSession("move 400 300\npress LMR\nrelease\nidle\nshot q.png\n"
                                     "press L\nrelease\nidle\nreport r.txt\nshot a.png\n");
    EXPECT_EQ(run.exitCode, 124) << run.err;
    EXPECT_EQ(BoundsOf(ShotIn(run, "q.png"), 7), QuitBox);
    EXPECT_EQ(CountNonBlack(ShotIn(run, "a.png")), 0);
    const auto report = LastReport(run.cwd + "/r.txt");
    EXPECT_EQ(report.at("x"), "400");
    EXPECT_EQ(report.at("y"), "300");
    EXPECT_EQ(report.at("cursor"), "shown");
    // The question narrows the pointer's range while it is open, so the full range has to be put
    // back as well as the position.
    EXPECT_EQ(report.at("xrange"), "0..639");
    EXPECT_EQ(report.at("yrange"), "0..479");
}

// A yellow stroke: the picker's swatch left of white is 14.
const std::string YellowStroke = "key f Left Enter\nidle\nmove 100 100\npress L\nmove 200 100\n"
                                 "release\nidle\n";

// The pointer is moved to 400,400 first, so that finding it at 319,239 proves the centring. The
// click afterwards tests position and colour by their effect: one pixel, white instead of yellow,
// at the centre.
TEST(Clearing, AnsweredJEmptiesTheScreenResetsTheColourAndCentresThePointer) {
    const RunResult run =
        RunSession(YellowStroke + "shot before.png\nmove 400 400\nkey n j\nidle\n"
                                  "report r.txt\nshot cleared.png\npress L\nrelease\nidle\n"
                                  "shot after.png\n");
    EXPECT_EQ(run.exitCode, 124) << run.err;
    EXPECT_EQ(BoundsOf(ShotIn(run, "before.png"), 14), (Rect{100, 100, 200, 100}));
    EXPECT_EQ(CountNonBlack(ShotIn(run, "cleared.png")), 0);
    const auto report = LastReport(run.cwd + "/r.txt");
    EXPECT_EQ(report.at("x"), "319");
    EXPECT_EQ(report.at("y"), "239");
    EXPECT_EQ(report.at("cursor"), "shown");
    EXPECT_EQ(report.at("colour"), "15");
    const Shot after = ShotIn(run, "after.png");
    EXPECT_EQ(after.At(319, 239), 15) << "strokes are white again";
    EXPECT_EQ(CountNonBlack(after), 1);
}

// The click after the answer checks three things at once: a yellow pixel at 400,400 needs the old
// colour and the old position, and the count of 102 is the stroke's 101 pixels plus this one.
TEST(Clearing, DeclinedKeepsPictureColourAndPointer) {
    for (const std::string answer : {"n", "N", "Esc"}) {
        SCOPED_TRACE(answer);
        const RunResult run =
            RunSession(YellowStroke + "move 400 400\nkey n " + answer +
                       "\nidle\nreport r.txt\npress L\nrelease\nidle\nshot a.png\n");
        EXPECT_EQ(run.exitCode, 124) << run.err;
        const auto report = LastReport(run.cwd + "/r.txt");
        EXPECT_EQ(report.at("x"), "400");
        EXPECT_EQ(report.at("y"), "400");
        EXPECT_EQ(report.at("cursor"), "shown");
        const Shot shot = ShotIn(run, "a.png");
        EXPECT_EQ(BoundsOf(shot, 14), (Rect{100, 100, 400, 400}));
        EXPECT_EQ(CountNonBlack(shot), 102);
    }
}

// In process, so that the key and the chord surely meet in the first iteration: the loop reads
// the key before the script presses the buttons. Each dialog is told apart by its pointer range.
TEST(Commands, AChordAndAKeyOfOneIterationEachRunTheirCommandInOrder) {
    // The key and the buttons that meet in one iteration, and the pointer ranges expected in the
    // first and the second dialog.
    struct Case {
        std::string key, buttons;
        std::string firstRange, secondRange;
    };
    // The x range each dialog sets for the pointer, as the report prints it. The commands run in a
    // fixed order, picker before clear before quit, whether the key or the chord asked for them.
    const std::string picker = "30..284", clear = "99..126", quit = "75..102";
    const std::vector<Case> cases = {
        {"f", "M", picker, clear},  // the key's command comes first
        {"n", "R", picker, clear},  // the chord's command comes first
        {"q", "R", picker, quit},   // the key's command comes last
        {"Esc", "M", clear, quit},  // Esc as read
        {"F", "LMR", picker, quit}, // the first and the last command
        {"N", "LMR", clear, quit},  // the chord of all three buttons with a key
    };
    const std::string dir = MakeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " with " + c.buttons);
        const std::string first = dir + "/first.txt", second = dir + "/second.txt";
        // Reports add to an existing file, so one left by the case before could stand in for a
        // dialog that never opened.
        std::remove(first.c_str());
        std::remove(second.c_str());
        // Each dialog is declined, then the loop is ended with Q and J.
        StartHeadless("key " + c.key + "\npress " + c.buttons + "\nrelease\nidle\nreport " + first +
                      "\nkey Esc\nidle\nreport " + second + "\nkey n\nidle\nkey q j\n");
        // The loop is entered here without the greeting, which would have left the pointer shown.
        // MainLoop returns only after quitting is confirmed, so the script has to end with Q and
        // J.
        MouseShow();
        MainLoop();
        EXPECT_EQ(LastReport(first).at("xrange"), c.firstRange);
        EXPECT_EQ(LastReport(second).at("xrange"), c.secondRange);
        // Both dialogs were declined, so the colour is still the white it began with.
        EXPECT_EQ(State.DrawColour, 15);
        // No answer may be left over, although the last question was answered with J.
        EXPECT_EQ(State.DialogAnswer, 0);
        EXPECT_FALSE(Mouse.shown) << "quitting leaves the pointer hidden for the farewell";
        EXPECT_EQ(KeysWaiting(), 0u);
        StopHeadless();
    }
}

} // namespace
