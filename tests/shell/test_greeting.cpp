// The greeting and the farewell: phrase, colour, box, and what ends them.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/core/screen.h"
#include "platform/cp437.h"
#include "platform/graph.h"
#include "platform/process.h"
#include "shared_state.h"
#include "shell/greeting.h"
#include "shell_checks.h"

using namespace kleckso;

namespace {

// Checks the greeting and farewell boxes in process, on a scripted headless screen, and by running
// the whole program. In process, the script with its shot and its key must be set before the box
// is shown, because the box waits for input. The phrase is random, so it is recognised afterwards:
// the shot gives the grey panel, and the phrases, converted to code page 437, are redrawn and
// compared with it pixel by pixel. The end-to-end tests judge the pictures, the state reports and
// the exit code.
std::vector<std::string> Cp437(const std::vector<std::string>& utf8) {
    std::vector<std::string> texts;
    for (const std::string& u : utf8) {
        std::string t;
        EXPECT_TRUE(Utf8ToCp437(u, t)) << u;
        texts.push_back(t);
    }
    return texts;
}

// The position in the list is the phrase number the tests use, so the order matters: 0 is
// "Hallo!", 6 is "Hi!". In code page 437 a character is one byte, so size() counts characters even
// with umlauts.
const std::vector<std::string> Greetings =
    Cp437({"Hallo!", "Grüß dich!", "Servus!", "Grüß Gott!", "Willkommen!", "Herzlich willkommen!",
           "Hi!", "Schön, dich zu sehen!", "Viel Spaß!", "Auf gute Zusammenarbeit!"});
const std::vector<std::string> Farewells =
    Cp437({"Tschüß!", "Servus!", "Adieu!", "Ciao!", "Ade!", "Auf Wiedersehen!", "Bis bald!",
           "Goodbye!", "Viel Spaß mit DOS!", "Salü!", "Es war mir ein Vergnügen!"});

enum class Box { Greeting, Farewell };

struct Observation {
    int phrase = -1; // index into Greetings or Farewells; -1: none shows
    int colour = -1; // of the text; -1: more than one colour
    std::optional<Rect> box;
};

// Is the text, drawn centred on the screen centre, exactly what the box shows?
bool ShowsText(const Shot& shot, const Rect& box, const std::string& text) {
    // The panel is 20 wider than its text: "Hi!" takes 24 pixels and its box runs from 297 to 341,
    // a difference of 44. Phrases of equal length, such as "Tschüß!" and "Servus!", are left to
    // the pixel comparison.
    if (box.x2 - box.x1 != static_cast<int>(TextWidth(text)) + 20) return false;
    // Wipes the live screen, box included, so the shot must have been read before.
    ClearDevice();
    SetTextJustify(CenterText, CenterText);
    SetColor(15);
    OutTextXY(State.CentreX, State.CentreY, text);
    // Leaves out the two outermost rows and columns on each side. A pixel counts as text when it
    // is 15 in the redraw and when it is not 7 in the shot, so the random text colour plays no
    // part.
    for (int y = box.y1 + 2; y <= box.y2 - 2; ++y)
        for (int x = box.x1 + 2; x <= box.x2 - 2; ++x)
            if ((GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)) == 15) !=
                (shot.At(x, y) != 7))
                return false;
    return true;
}

// One box, photographed while it waits, then acknowledged with a key.
Observation Observe(Box kind, const std::string& dir, int16_t driver = VGA, int16_t mode = 2) {
    const std::string shotPath = dir + "/box.png";
    StartHeadless("idle\nshot " + shotPath + "\nkey Enter\n", driver, mode);
    // Must come before the box picks its phrase and colour; the repeated runs count on differing
    // picks.
    Randomize();
    if (kind == Box::Greeting) {
        ShowGreeting();
    } else {
        SetTextJustify(LeftText, CenterText); // as the quit question leaves it
        ShowFarewell();
    }
    Observation o;
    const Shot shot = ReadShot(shotPath);
    o.box = BoundsOf(shot, 7);
    if (o.box) {
        std::set<int> colours;
        for (int y = o.box->y1 + 2; y <= o.box->y2 - 2; ++y)
            for (int x = o.box->x1 + 2; x <= o.box->x2 - 2; ++x)
                if (shot.At(x, y) != 7) colours.insert(shot.At(x, y));
        // No pixel but grey means text in the panel's own colour, reported as 7.
        o.colour = colours.empty() ? 7 : colours.size() == 1 ? *colours.begin() : -1;
        const auto& texts = kind == Box::Greeting ? Greetings : Farewells;
        for (size_t i = 0; i < texts.size() && o.phrase < 0; ++i)
            if (ShowsText(shot, *o.box, texts[i])) o.phrase = static_cast<int>(i);
    }
    // Only now, because ShowsText still draws on the headless screen.
    StopHeadless();
    return o;
}

// If the 15 colours are equally likely, a given one stays away for all 300 runs with a chance of
// (14/15)^300, about one in a billion. The function returns void because the ASSERT macros need
// that; when one fails, Observe has already stopped the headless screen.
void ExpectEveryPhraseAndColourOverManyRuns(Box kind) {
    const auto& texts = kind == Box::Greeting ? Greetings : Farewells;
    const std::string dir = MakeTempDir();
    std::set<int> phrases, colours;
    for (int run = 0; run < 300; ++run) {
        const Observation o = Observe(kind, dir);
        ASSERT_TRUE(o.box.has_value()) << "run " << run;
        ASSERT_GE(o.phrase, 0) << "run " << run << ": no phrase in " << *o.box;
        ASSERT_NE(o.colour, 7) << "run " << run << ": text in the panel's grey";
        ASSERT_GE(o.colour, 0) << "run " << run;
        // Half the text width at 8 pixels a character: three characters give 12, and so a box from
        // 319 - 12 - 10 = 297 to 319 + 12 + 10 = 341.
        const int h = static_cast<int>(texts[static_cast<size_t>(o.phrase)].size()) * 4;
        EXPECT_EQ(*o.box, (Rect{319 - h - 10, 229, 319 + h + 10, 249}));
        phrases.insert(o.phrase);
        colours.insert(o.colour);
    }
    EXPECT_EQ(phrases.size(), texts.size());
    EXPECT_EQ(colours, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST(Greeting, OverManyRunsEveryPhraseAndEveryColourButGreyOccur) {
    ExpectEveryPhraseAndColourOverManyRuns(Box::Greeting);
}

TEST(Farewell, OverManyRunsEveryPhraseAndEveryColourButGreyOccur) {
    ExpectEveryPhraseAndColourOverManyRuns(Box::Farewell);
}

// The modes are all 640 wide but 480, 350 or 200 high. The centre row is therefore 239, 174 or 99,
// with the box reaching 10 up and down from it, while the x values repeat.
TEST(Greeting, BoxRectanglesInTheThreeModes) {
    struct Case {
        int16_t driver, mode;
        Box kind;
        int phrase;
        Rect box;
    };
    const std::vector<Case> cases = {
        {VGA, 2, Box::Greeting, 6, {297, 229, 341, 249}},  // Hi!
        {VGA, 2, Box::Greeting, 0, {285, 229, 353, 249}},  // Hallo!
        {VGA, 2, Box::Farewell, 10, {209, 229, 429, 249}}, // Es war mir ein Vergnügen!
        {EGA, 1, Box::Greeting, 6, {297, 164, 341, 184}},
        {EGA, 1, Box::Greeting, 0, {285, 164, 353, 184}},
        {EGA, 1, Box::Farewell, 10, {209, 164, 429, 184}},
        {EGA, 0, Box::Greeting, 6, {297, 89, 341, 109}},
        {EGA, 0, Box::Greeting, 0, {285, 89, 353, 109}},
        {EGA, 0, Box::Farewell, 10, {209, 89, 429, 109}},
    };
    const std::string dir = MakeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", phrase " << c.phrase);
        std::optional<Observation> seen;
        // The phrase cannot be asked for, so runs repeat until it turns up; 400 is the limit if it
        // never does.
        for (int run = 0; run < 400 && !seen; ++run) {
            const Observation o = Observe(c.kind, dir, c.driver, c.mode);
            if (o.phrase == c.phrase) seen = o;
        }
        ASSERT_TRUE(seen.has_value()) << "the phrase never came up";
        EXPECT_EQ(seen->box, c.box);
    }
}

// A busy picture under and around where the box appears.
void DrawBusyPicture() {
    // Neighbours differ by 7 across and 3 down, modulo 16, so a picture put back one pixel off
    // does not match. The area encloses even the widest box, 209 to 429 by 229 to 249.
    for (int16_t y = 200; y < 280; ++y)
        for (int16_t x = 180; x < 460; ++x)
            PutPixel(x, y, static_cast<uint16_t>((x * 7 + y * 3) % 16));
}

TEST(Greeting, LeavesThePictureAndTheStateTheMainLoopStartsWith) {
    StartHeadless("key Enter\n");
    DrawBusyPicture();
    const std::string before = ScreenRect(170, 190, 470, 290);
    Randomize();
    ShowGreeting();
    EXPECT_EQ(ScreenRect(170, 190, 470, 290), before);
    EXPECT_EQ(Screen.colour, 15);
    EXPECT_TRUE(Mouse.shown);
    EXPECT_EQ(Mouse.xMin, 0);
    EXPECT_EQ(Mouse.xMax, 639);
    EXPECT_EQ(Mouse.yMin, 0);
    EXPECT_EQ(Mouse.yMax, 479);
    EXPECT_EQ(KeysWaiting(), 0u);
    StopHeadless();
}

TEST(Farewell, LeavesThePictureWithThePointerHidden) {
    StartHeadless("key Enter\n");
    DrawBusyPicture();
    const std::string before = ScreenRect(170, 190, 470, 290);
    Randomize();
    ShowFarewell();
    EXPECT_EQ(ScreenRect(170, 190, 470, 290), before);
    EXPECT_FALSE(Mouse.shown);
    StopHeadless();
}

// Up and F1 are extended keys of two codes, 0 and a scan code. Were the second left behind, Up's
// 72 would read as "H" and open the help. With "s l h" all three keys have to go, not just the
// first.
TEST(GreetingE2e, ATypedAheadKeyEndsItAndStartsNoCommand) {
    for (const std::string key : {"S", "q", "Esc", "F1", "Up", "f", "n", "Enter", "s l h"}) {
        SCOPED_TRACE(key);
        const RunResult run =
            RunKleckso(Options("key " + key + "\nidle\nshot a.png\nreport r.txt\n"));
        EXPECT_EQ(run.exitCode, 124) << run.err;
        EXPECT_EQ(CountNonBlack(ShotIn(run, "a.png")), 0) << "no box, nothing drawn";
        const auto report = LastReport(run.cwd + "/r.txt");
        EXPECT_EQ(report.at("keys"), "0");
        EXPECT_EQ(report.at("cursor"), "shown");
        EXPECT_EQ(report.at("colour"), "15");
        EXPECT_EQ(report.at("justify"), "1,1");
        EXPECT_EQ(report.at("fill"), "1,7");
        EXPECT_EQ(report.at("xrange"), "0..639");
        EXPECT_EQ(report.at("yrange"), "0..479");
    }
}

// The box has to outlast 30 polls with the buttons held. The black picture after the release shows
// that neither a stroke nor a dialog followed.
TEST(GreetingE2e, AClickEndsItOnlyOnRelease) {
    // Ended at the press, the held button would draw or start a command.
    for (const std::string buttons : {"L", "R", "M", "LR", "LMR"}) {
        SCOPED_TRACE(buttons);
        const RunResult run = RunKleckso(Options("press " + buttons +
                                                 "\npolls 30\nshot held.png\nrelease\nidle\n"
                                                 "shot after.png\nreport r.txt\n"));
        EXPECT_EQ(run.exitCode, 124) << run.err;
        const auto box = BoundsOf(ShotIn(run, "held.png"), 7);
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->y1, 229);
        EXPECT_EQ(CountNonBlack(ShotIn(run, "after.png")), 0);
        EXPECT_EQ(LastReport(run.cwd + "/r.txt").at("buttons"), "0");
    }
}

TEST(FarewellE2e, ShownOverThePictureUntilAKeyOrARelease) {
    // Ends the greeting, sets one pixel at 100,100, then asks to quit and answers J, which leaves
    // the farewell waiting.
    const std::string quit = "key Enter\nidle\nclick 100 100\nkey q j\nidle\n";
    const RunResult byKey = RunKleckso(Options(quit + "shot f.png\nreport r.txt\nkey x\n"));
    EXPECT_EQ(byKey.exitCode, 0) << byKey.err;
    EXPECT_EQ(byKey.out, "");
    const Shot shot = ShotIn(byKey, "f.png");
    const auto box = BoundsOf(shot, 7);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->y1, 229);
    EXPECT_EQ(box->y2, 249);
    EXPECT_EQ(shot.At(100, 100), 15);
    // The phrase is random, but the sum is 638 for any length, as both edges lie equally far from
    // 319.
    EXPECT_EQ(box->x1 + box->x2, 2 * 319) << "centred although the question left text left-aligned";
    EXPECT_EQ(LastReport(byKey.cwd + "/r.txt").at("justify"), "1,1");

    // Graphics stay on while the button is held: the shot after the pause is still taken.
    const RunResult byClick =
        RunKleckso(Options(quit + "press R\npolls 30\nshot held.png\nrelease\n"));
    EXPECT_EQ(byClick.exitCode, 0) << byClick.err;
    EXPECT_TRUE(BoundsOf(ShotIn(byClick, "held.png"), 7).has_value());
}

} // namespace
