// Input scripts: the parser and its errors, and how a script runs at the program's polls.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/core/screen.h"
#include "platform/devices/poll.h"
#include "platform/display.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/platform.h"
#include "platform/png_file.h"
#include "platform/replace_file.h"
#include "platform/services/script.h"
#include "run_kleckso.h"
#include "shared_state.h"

using namespace kleckso;

namespace {

// Drives input scripts through the same polls a program makes and checks mouse, keys, files and
// messages against what each script should give. A test loads script text and then calls
// KeyPressed, MouseStatus or ReadKey itself, so the script moves on only when the test polls.
// Input, screen and quiet-poll state is global, so the fixtures reset it around each test and
// several table tests reset it again for each row, while the Harness tests pair StartHeadless with
// StopHeadless. In the fixture tests the end of a script becomes an exception, which lets a test
// count the polls up to it and read the reason.
struct Ended : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Throwing unwinds from inside the poll that ended the script straight back to the test, with the
// reason in what().
void ThrowEnded(const std::string& message) {
    throw Ended(message);
}

// The input cores and a script, without graphics.
class ScriptTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { ResetPlatformState(); }
    // Separate from SetUp so that a loop can give each row a fresh start. The end action is set
    // after the platform reset, so it is in force whatever the reset does to it.
    static void Reset() {
        ResetPlatformState();
        SetScriptEndAction(ThrowEnded);
    }
    // ASSERT_TRUE leaves only this function when it fails. The calling test runs on, without the
    // script it asked for.
    static void Load(const std::string& text) {
        std::string error;
        ASSERT_TRUE(LoadScriptText(text, error)) << error;
    }
    struct Status {
        uint16_t buttons;
        int16_t x, y;
        bool operator==(const Status&) const = default;
    };
    // MouseStatus is itself a poll, so each call can use up one mouse command of the script. Call
    // it once per expected step and compare the whole result, since a second call would already
    // show the next step.
    static Status Mouse3() {
        Status s{};
        MouseStatus(s.buttons, s.x, s.y);
        return s;
    }
    // Every byte ReadKey gives for what is waiting, without polling.
    static std::vector<int> DrainKeys() {
        // ReadKey is called only while something waits. On an empty buffer it would poll and so
        // move the script on. An extended key takes two turns of the loop: Up gives 0, then 72.
        std::vector<int> keys;
        while (KeysWaiting() > 0) keys.push_back(ReadKey());
        return keys;
    }
};

// ---- Parser ----

struct KeyCase {
    const char* script;
    std::vector<int> bytes; // as ReadKey gives them
};

TEST_F(ScriptTest, KeysAndTextGiveTheirBytes) {
    // A scan code always comes behind a 0, so scan:0 gives two zeros where #0 gives one. For text,
    // a single blank after the command word is the separator and further blanks belong to the
    // text, hence the leading blank of the "two blanks" row. The literal with ß is split before
    // its "e" because a hex escape would otherwise take that letter in as another digit.
    const KeyCase cases[] = {
        {"key a", {'a'}},
        {"key A 1 ? #", {'A', '1', '?', '#'}},
        {"key Enter Esc Backspace Tab Space", {13, 27, 8, 9, 32}},
        {"key ENTER esc bAcKsPaCe", {13, 27, 8}},
        {"key Up Down Left Right", {0, 72, 0, 80, 0, 75, 0, 77}},
        {"key Home End PgUp PgDn Ins Del", {0, 71, 0, 79, 0, 73, 0, 81, 0, 82, 0, 83}},
        {"key F1 f2 F9 F10", {0, 59, 0, 60, 0, 67, 0, 68}},
        {"key \xC3\xBC \xC3\x84 \xC3\x9F", {0x81, 0x8E, 0xE1}}, // ü Ä ß
        {"key #0 #127 #255", {0, 127, 255}},
        {"key scan:45 SCAN:0", {0, 45, 0, 0}},
        {"  key\tx   y  ", {'x', 'y'}},
        {"text hello", {'h', 'e', 'l', 'l', 'o'}},
        {"text  two  blanks ", {' ', 't', 'w', 'o', ' ', ' ', 'b', 'l', 'a', 'n', 'k', 's', ' '}},
        {"text Gr\xC3\xBC\xC3\x9F"
         "e",
         {'G', 'r', 0x81, 0xE1, 'e'}},
        {"text #1 key", {'#', '1', ' ', 'k', 'e', 'y'}},
        {"text", {}},
        {"# a comment\n\n   \n  # indented comment\nkey z\r\n", {'z'}},
        {"text a b \r\nkey z\r\n", {'a', ' ', 'b', ' ', 'z'}}, // the CR is no blank of the text
        {"\xEF\xBB\xBFkey q", {'q'}},
    };
    for (const KeyCase& c : cases) {
        Reset();
        Load(c.script);
        // One poll is enough: key and text commands take no poll of their own, so all of them are
        // queued before this call returns.
        KeyPressed();
        EXPECT_EQ(DrainKeys(), c.bytes) << c.script;
    }
}

TEST_F(ScriptTest, EveryCommandIsAccepted) {
    // Nothing polls here, so the commands are parsed but never run and no shot or report file
    // appears. Command words and button letters are taken in either case, and 4294967295 is the
    // largest seed that fits 32 bits.
    Load("move 1 2\npress L\npress LMR\nrelease\nrelease rm\nclick 3 4\nclick 3 4 R\n"
         "key a\ntext b c\nidle\npolls 5\npolls 0\nshot out.png\nshot a b.png\n"
         "report /tmp/r.txt\nMOVE -5 70\nIdle\nseed 0\nSEED 4294967295\n");
    EXPECT_TRUE(ScriptActive());
}

struct BadCase {
    const char* script;
    const char* error; // the whole message
};

TEST_F(ScriptTest, BadLinesAreReportedWithTheirNumber) {
    const BadCase cases[] = {
        {"jump 1 2", "line 1: unknown command \"jump\""},
        {"# c\n\nmove 1\n", "line 3: move takes X Y"},
        {"move 1 2 3", "line 1: move takes X Y"},
        {"move a 2", "line 1: bad coordinate \"a\" (-32768 to 32767)"},
        {"move 1 40000", "line 1: bad coordinate \"40000\" (-32768 to 32767)"},
        {"key a\npress", "line 2: press takes the buttons (any of L, M, R)"},
        {"press LX", "line 1: bad buttons \"LX\" (any of L, M, R)"},
        {"release L R", "line 1: release takes [buttons]"},
        {"click 1 2 Q", "line 1: bad buttons \"Q\" (any of L, M, R)"},
        {"click 1", "line 1: click takes X Y [buttons]"},
        {"key", "line 1: key takes one key or more"},
        {"key Enterr", "line 1: unknown key \"Enterr\""},
        {"key ab", "line 1: unknown key \"ab\""},
        {"key F11", "line 1: unknown key \"F11\""},
        {"key #256", "line 1: bad byte \"256\" (0 to 255)"},
        {"key #-1", "line 1: bad byte \"-1\" (0 to 255)"},
        {"key #x", "line 1: bad byte \"x\" (0 to 255)"},
        {"key scan:", "line 1: bad scan code \"\" (0 to 255)"},
        {"key scan:300", "line 1: bad scan code \"300\" (0 to 255)"},
        {"key \xE2\x82\xAC", "line 1: \"\xE2\x82\xAC\" has no code page 437 form"}, // €
        {"text a\xE2\x82\xAC", "line 1: \"a\xE2\x82\xAC\" has no code page 437 form"},
        {"text \xFF", "line 1: not valid UTF-8 (at byte 6)"}, // the raw byte is not echoed
        {"idle now", "line 1: idle takes nothing"},
        {"polls", "line 1: polls takes a number of polls"},
        {"polls -1", "line 1: bad number of polls \"-1\" (0 to 4294967295)"},
        {"polls 1x", "line 1: bad number of polls \"1x\" (0 to 4294967295)"},
        {"shot", "line 1: shot takes a file name"},
        {"key a\r\nreport   \r\n", "line 2: report takes a file name"},
        {"seed", "line 1: seed takes a number"},
        {"seed 1 2", "line 1: seed takes a number"},
        {"seed -1", "line 1: bad seed \"-1\" (0 to 4294967295)"},
        {"seed 4294967296", "line 1: bad seed \"4294967296\" (0 to 4294967295)"},
    };
    for (const BadCase& c : cases) {
        std::string error;
        EXPECT_FALSE(LoadScriptText(c.script, error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
        // Loading is all or nothing: in the row "key a\npress" the first line is good, yet no
        // script is active afterwards.
        EXPECT_FALSE(ScriptActive()) << c.script;
    }
}

TEST_F(ScriptTest, UnreadableFileIsAnError) {
    std::string error;
    EXPECT_FALSE(LoadScriptFile("/nonexistent/dir/script.txt", error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

// ---- Runner ----

TEST_F(ScriptTest, MouseCommandsApplyOnlyAtMouseStatusPollsOneEach) {
    // KeyPressed halts in front of a mouse command and leaves it for the next MouseStatus, however
    // many KeyPressed polls come between. Each MouseStatus then takes exactly one command, and
    // what that command does not name stays: the second move keeps button 1 down.
    Load("move 10 20\npress L\nmove 30 40\nrelease\n");
    EXPECT_FALSE(KeyPressed());
    EXPECT_EQ(Mouse.x, 319); // a KeyPressed poll never moves the pointer
    EXPECT_EQ(Mouse3(), (Status{0, 10, 20}));
    EXPECT_FALSE(KeyPressed());
    EXPECT_FALSE(KeyPressed());
    EXPECT_EQ(Mouse3(), (Status{1, 10, 20}));
    EXPECT_EQ(Mouse3(), (Status{1, 30, 40}));
    EXPECT_EQ(Mouse3(), (Status{0, 30, 40}));
}

TEST_F(ScriptTest, KeyPressedStopsBeforeAMouseCommand) {
    Load("key a\nmove 5 6\nkey b\n");
    EXPECT_TRUE(KeyPressed()); // the key queued at this poll is already seen
    EXPECT_EQ(KeysWaiting(), 1u);
    EXPECT_TRUE(KeyPressed());
    EXPECT_EQ(KeysWaiting(), 1u); // b waits behind the move
    EXPECT_EQ(Mouse3(), (Status{0, 5, 6}));
    // Keys take no poll, but the move used this one up, so b is queued only at the next poll.
    EXPECT_EQ(KeysWaiting(), 1u); // the script stopped after the move
    EXPECT_TRUE(KeyPressed());
    EXPECT_EQ(DrainKeys(), (std::vector<int>{'a', 'b'}));
}

TEST_F(ScriptTest, ClickTakesThreeMouseStatusPolls) {
    // A click is spread over three states: pointer in place with the button up, button down,
    // button up again. The program thus sees the press and the release at separate polls, and the
    // second click cannot begin before the fourth MouseStatus.
    Load("click 100 50 R\nclick 7 8\n");
    EXPECT_EQ(Mouse3(), (Status{0, 100, 50}));
    EXPECT_EQ(Mouse3(), (Status{RightButton, 100, 50}));
    KeyPressed(); // does not move the click on
    EXPECT_EQ(Mouse3(), (Status{0, 100, 50}));
    EXPECT_EQ(Mouse3(), (Status{0, 7, 8}));
    EXPECT_EQ(Mouse3(), (Status{LeftButton, 7, 8}));
    EXPECT_EQ(Mouse3(), (Status{0, 7, 8}));
}

TEST_F(ScriptTest, PressAndReleaseNamedButtons) {
    // press adds to the buttons already held and release takes away only those it names. Without
    // names, release lifts them all.
    Load("press LR\npress m\nrelease L\nrelease\n");
    EXPECT_EQ(Mouse3().buttons, LeftButton | RightButton);
    EXPECT_EQ(Mouse3().buttons, LeftButton | RightButton | MiddleButton);
    EXPECT_EQ(Mouse3().buttons, RightButton | MiddleButton);
    EXPECT_EQ(Mouse3().buttons, 0);
}

TEST_F(ScriptTest, MoveIsKeptWithinTheRanges) {
    Load("move 0 0\nmove 1000 -5\n");
    // The ranges are set after loading and still apply, so a move is limited when it runs, not
    // when it is parsed: 0 0 becomes 100 50, and 1000 -5 becomes 200 50.
    MouseSetXRange(100, 200);
    MouseSetYRange(50, 60);
    EXPECT_EQ(Mouse3(), (Status{0, 100, 50}));
    EXPECT_EQ(Mouse3(), (Status{0, 200, 50}));
}

// Polls of both kinds in turn; true when a key waits after the poll.
bool PollOnce(int poll) {
    // Even numbers poll the keyboard and odd ones the mouse. Counting from 1, a mouse command can
    // therefore run only at polls 1, 3, 5 and so on.
    if (poll % 2 == 0) return KeyPressed();
    uint16_t buttons;
    int16_t x, y;
    MouseStatus(buttons, x, y);
    return KeysWaiting() > 0;
}

// The number of the first poll after which a key waits.
int PollsUntilKey(int limit, int graphicsAfterPoll = -1) {
    for (int poll = 1; poll <= limit; ++poll) {
        if (PollOnce(poll)) return poll;
        // The operation falls between this poll and the next. The default of -1 matches no poll,
        // as counting starts at 1, and a key that arrives earlier returns before the operation is
        // noted.
        if (poll == graphicsAfterPoll) NoteGraphicsOperation();
    }
    return -1;
}

TEST_F(ScriptTest, PollsHoldsForThatManyPolls) {
    struct Case {
        const char* script;
        int keyAtPoll;
    };
    // A hold counts the poll at which it is reached. With two holds of 2, the first covers polls 1
    // and 2, the second polls 3 and 4, and the key comes at 5. In the last row the move takes poll
    // 1, the hold covers 2 and 3, and the key comes at 4.
    const Case cases[] = {
        {"polls 3\nkey a", 4}, // reached at poll 1, held at 1 to 3
        {"polls 1\nkey a", 2},           {"polls 0\nkey a", 1}, {"polls 2\npolls 2\nkey a", 5},
        {"move 1 1\npolls 2\nkey a", 4}, // the hold is reached at poll 2
    };
    for (const Case& c : cases) {
        Reset();
        Load(c.script);
        EXPECT_EQ(PollsUntilKey(100), c.keyAtPoll) << c.script;
    }
}

// Polls alternate MouseStatus (odd) and KeyPressed (even): a mouse command waits for a
// MouseStatus poll and takes it, a release with nothing down included.
TEST_F(ScriptTest, EachCommandTakesItsPollsBeforeTheNextRuns) {
    struct Case {
        const char* script;
        int keyAtPoll;
    };
    // Where a mouse command comes next, the KeyPressed poll between passes unused. In the last row
    // the press takes poll 1, the hold covers poll 2 and the key comes at 3.
    const Case cases[] = {
        {"release\nkey a", 2},
        {"release L\nrelease\nkey a", 4}, // the second release waits for poll 3
        {"move 5 5\nkey a", 2},
        {"click 5 5\nkey a", 6}, // move 1, press 3, release 5
        {"click 5 5 R\npolls 0\nkey a", 6},
        {"key b c\nkey a", 1}, // keys take no poll
        {"press L\npolls 1\nkey a", 3},
    };
    for (const Case& c : cases) {
        Reset();
        Load(c.script);
        EXPECT_EQ(PollsUntilKey(100), c.keyAtPoll) << c.script;
        // The poll count shows only that some key waits. The row "key b c" queues two keys earlier
        // in the same poll, so the last byte has to be 'a' to prove that the following command ran
        // as well.
        EXPECT_EQ(DrainKeys().back(), 'a') << c.script;
    }
}

TEST_F(ScriptTest, IdleEndsAfterEightQuietPollsAfterItBegan) {
    struct Case {
        int graphicsAfterPoll; // -1: none
        int keyAtPoll;
    };
    // The poll that reaches the idle is not one of the eight. With an operation after poll 5 the
    // count begins again at poll 6, and polls 6 to 13 complete it. In the last row the key arrives
    // at poll 9, before the operation planned for poll 20.
    const Case cases[] = {
        {-1, 9}, // reached at poll 1; polls 2 to 9 are the eight
        {1, 9},  // an operation before the eight does not count
        {5, 13}, // an operation between polls 5 and 6 starts the count anew
        {20, 9},
    };
    for (const Case& c : cases) {
        Reset();
        // Has to follow Reset and precede the first poll. If these quiet polls counted, the idle
        // would be over as soon as it was reached.
        Quiet.polls = 100; // quiet polls before the idle began do not count
        Load("idle\nkey a");
        EXPECT_EQ(PollsUntilKey(100, c.graphicsAfterPoll), c.keyAtPoll) << c.graphicsAfterPoll;
    }
}

TEST_F(ScriptTest, IdleCountsAKeyReadAsActivity) {
    Load("key x\nidle\nkey y");
    EXPECT_TRUE(KeyPressed()); // poll 1: x queued, the idle reached
    for (int poll = 2; poll <= 5; ++poll) KeyPressed();
    EXPECT_EQ(ReadKey(), 'x'); // after poll 5
    // x must have been read before this call, or its first poll would already report a waiting
    // key. The helper counts from 1 again: reading x restarted the quiet count, so it needs eight
    // more polls, and 5 + 8 gives 13.
    EXPECT_EQ(PollsUntilKey(100) + 5, 13);
}

TEST_F(ScriptTest, ReadKeyWaitingDrivesTheScript) {
    Load("polls 5\nmove 9 9\nkey x\n");
    // With no key waiting, ReadKey polls until one arrives. Those polls must also let mouse
    // commands run, or the script would stay at the move and x would never come.
    EXPECT_EQ(ReadKey(), 'x');
    EXPECT_EQ(Mouse.x, 9);
    EXPECT_EQ(Quiet.polls, 0u);
}

TEST_F(ScriptTest, EndComesAfterEightQuietPollsAfterTheLastCommand) {
    Load("key a\n");
    EXPECT_TRUE(KeyPressed()); // poll 1 runs the last command
    EXPECT_EQ(ReadKey(), 'a');
    // Reading 'a' counted as activity, so the eight quiet polls start here: seven pass and the
    // next one throws.
    for (int i = 0; i < 7; ++i) EXPECT_NO_THROW(Mouse3());
    try {
        Mouse3();
        FAIL() << "the script did not end";
    } catch (const Ended& e) {
        EXPECT_STREQ(e.what(), "script ended");
    }
}

TEST_F(ScriptTest, EndWaitsWhileTheProgramWorks) {
    Load("move 1 1\n");
    // Each operation puts the quiet count back to nothing, so the end does not come during these
    // polls. Their number has to stay below StuckPolls, where a busy program is ended anyway.
    for (int i = 0; i < 100; ++i) {
        Mouse3();
        NoteGraphicsOperation();
    }
    for (int i = 0; i < 7; ++i) EXPECT_NO_THROW(Mouse3());
    EXPECT_THROW(Mouse3(), Ended);
}

TEST_F(ScriptTest, EmptyScriptEndsAtTheEighthQuietPoll) {
    Load("# nothing\n");
    // Without a command to run, the very first poll is already a quiet one. An idle differs here,
    // as the poll that reaches it is left out.
    for (int i = 0; i < 7; ++i) EXPECT_NO_THROW(KeyPressed());
    EXPECT_THROW(KeyPressed(), Ended);
}

// Polls after poll 1 with a graphics operation before each, so the program never waits, until
// the script ends the run: how many polls there were and why it ended.
struct BusyEnd {
    // Starts at 1 for the poll the caller has already made, so the result is the total number of
    // polls in the test.
    uint64_t polls = 1;
    std::string message = "never ended";
};
BusyEnd PollBusyUntilTheEnd() {
    BusyEnd end;
    try {
        // The bound lies well beyond the expected end, so a script that fails to stop gives a
        // failed comparison with "never ended" instead of an endless loop.
        while (end.polls < 2 * StuckPolls) {
            NoteGraphicsOperation();
            // Counted before the poll, because the poll that ends the script throws and would
            // otherwise be missing from the total.
            ++end.polls;
            Poll(PollKind::MouseStatus);
        }
    } catch (const std::runtime_error& e) {
        end.message = e.what();
    }
    return end;
}

TEST_F(ScriptTest, IdleThatNeverEndsIsStuck) {
    Load("key a\nidle\nkey b\n");
    KeyPressed(); // poll 1 reaches the idle
    const BusyEnd end = PollBusyUntilTheEnd();
    EXPECT_EQ(end.message, "script stuck at line 2");
    EXPECT_EQ(end.polls, 1 + StuckPolls);
}

TEST_F(ScriptTest, AnEndThatTheProgramNeverWaitsAtIsBusy) {
    Load("move 1 1\n");
    Mouse3(); // the last command is done at poll 1
    const BusyEnd end = PollBusyUntilTheEnd();
    EXPECT_EQ(end.message, "script ended while busy");
    EXPECT_EQ(end.polls, 1 + StuckPolls);
}

TEST_F(ScriptTest, DefaultEndPrintsAndExitsWith124) {
    // The block runs in a child process, so the exit does not end the test program. A null action
    // brings back the default end in place of ThrowEnded, and the endless loop is left only by
    // that exit.
    EXPECT_EXIT(
        {
            SetScriptEndAction(nullptr);
            Load("");
            for (;;) KeyPressed();
        },
        ::testing::ExitedWithCode(124), "script ended");
}

// ---- shot and report ----

class ScriptFileTest : public ScriptTest {
  protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The working directory belongs to the whole process, so the old one is noted before the
        // change and restored in TearDown.
        start = std::filesystem::current_path();
        dir = MakeTempDir();
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        // Leaves the directory before it is removed, so that the process does not stay in one that
        // no longer exists.
        std::filesystem::current_path(start);
        std::filesystem::remove_all(dir);
        ScriptTest::TearDown();
    }
    std::filesystem::path start;
    std::string dir;
};

TEST_F(ScriptFileTest, ShotWritesThePaletteIndicesOfTheScreen) {
    Screen.on = true;
    Screen.maxY = 349;
    for (int i = 0; i < 16; ++i) {
        Screen.palette[i] = {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i), 7};
    }
    // The marked pixels are the first one, the right end of the top row and one in the bottom row
    // of a 350-line screen. A wrong row length or height would move or lose one of them.
    Screen.pixels[0] = 15;
    Screen.pixels[639] = 1;
    Screen.pixels[349 * ScreenWidth + 5] = 12;
    Load("shot sub dir/a shot.png\n");
    // Made only after loading: the file is opened when the shot runs, not when the script is
    // parsed.
    std::filesystem::create_directory("sub dir");
    KeyPressed();

    const PngInfo png = ReadPngInfo(dir + "/sub dir/a shot.png");
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.bitDepth, 8);
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 350);
    ASSERT_EQ(png.palette.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(png.palette[i].r, i * 16);
        EXPECT_EQ(png.palette[i].g, 255 - i);
        EXPECT_EQ(png.palette[i].b, 7);
    }
    std::vector<uint8_t> expected(Screen.pixels.begin(), Screen.pixels.begin() + 640 * 350);
    EXPECT_EQ(png.pixels, expected);
}

TEST_F(ScriptFileTest, ShotWhileGraphicsAreOffIsBlack640x480) {
    // The screen memory is not empty, so an all-zero picture shows that its content is left out
    // while graphics are off.
    Screen.pixels[10] = 3;
    Load("shot off.png\n");
    KeyPressed();
    const PngInfo png = ReadPngInfo(dir + "/off.png");
    EXPECT_EQ(png.width, 640);
    EXPECT_EQ(png.height, 480);
    EXPECT_EQ(png.pixels, std::vector<uint8_t>(640 * 480, 0));
}

TEST_F(ScriptFileTest, RelativePathsAreTakenFromTheStartDirectory) {
    Load("polls 1\nreport r.txt\nshot s.png\n");
    std::filesystem::create_directory("elsewhere");
    // The change comes after loading and before either file is written. The first poll is held by
    // "polls 1", the second writes both files, and they still land in the directory where the
    // script was loaded.
    std::filesystem::current_path("elsewhere");
    KeyPressed();
    KeyPressed();
    EXPECT_TRUE(std::filesystem::exists(dir + "/r.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/s.png"));
    EXPECT_FALSE(std::filesystem::exists("r.txt"));
}

TEST_F(ScriptFileTest, FileNamesEndBeforeTheCrOfACrLfLineAndKeepInnerBlanks) {
    Load("shot   a b.png\r\nreport r.txt\r\n");
    KeyPressed();
    EXPECT_TRUE(std::filesystem::exists(dir + "/a b.png"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/r.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/r.txt\r"));
}

TEST_F(ScriptFileTest, ReportAppendsOneLineOfDeviceState) {
    Load("report rep.txt\nmove 400 100\npress LM\nkey a Up\nreport " + dir + "/rep.txt\n");
    Screen.colour = 15;
    Screen.fillPattern = 1;
    Screen.fillColour = 7;
    Screen.justifyH = 1;
    Screen.justifyV = 1;
    Mouse.shown = true;
    // This poll writes the first report and halts at the move. The two MouseStatus calls below
    // take the move and the press, and the last KeyPressed queues the keys and writes the second
    // report, so changes made in between show only there. That report gives keys=2 although Up
    // reads as two bytes: keys are counted, not bytes.
    KeyPressed();
    Mouse3();
    MouseHide();
    MouseSetYRange(90, 300);
    Screen.colour = 4;
    Screen.justifyH = 0;
    Mouse3();
    KeyPressed();
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(
        ReadFileBytes(dir + "/rep.txt"),
        "x=319 y=239 buttons=0 cursor=shown xrange=0..639 yrange=0..479 keys=0 colour=15 "
        "fill=1,7 justify=1,1 cwd=" +
            cwd +
            "\n"
            "x=400 y=100 buttons=5 cursor=hidden xrange=0..639 yrange=90..300 keys=2 colour=4 "
            "fill=1,7 justify=0,1 cwd=" +
            cwd + "\n");
}

// A script from someone else must not turn the user's other files into pictures or reports.
TEST_F(ScriptFileTest, AShotReplacesOnlyAPngAndAReportAppendsOnlyToReports) {
    const std::string report =
        "x=1 y=2 buttons=0 cursor=shown xrange=0..639 yrange=0..479 keys=0 colour=15 fill=1,7 "
        "justify=1,1 cwd=/a b\n";
    struct Case {
        const char* command;
        std::string earlier;
        const char* refusal; // on standard error; null when the file is written
    };
    // A shot may replace an empty file or one that begins with the full eight-byte PNG signature.
    // The first four bytes alone are refused, while what follows the signature does not matter. A
    // report may be added to an empty file or to complete report lines, and the unfinished last
    // line of halb.txt is enough for a refusal.
    const Case cases[] = {
        {"shot notizen.txt", "meine Notizen\n", "it is not a PNG file"},
        {"shot kurz.png", "\x89PNG", "it is not a PNG file"},
        {"shot alt.png", "\x89PNG\r\n\x1A\n and what followed", nullptr},
        {"shot leer.png", "", nullptr},
        {"report start.sh", "#!/bin/sh\nrm -rf ~\n", "it holds lines that are no report's"},
        {"report halb.txt", report + "x=1 y=2", "it holds lines that are no report's"},
        {"report bericht.txt", report + report, nullptr},
        {"report leer.txt", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string name =
            std::string(c.command).substr(std::string(c.command).find(' ') + 1);
        WriteFileBytes(dir + "/" + name, c.earlier);
        Load(std::string(c.command) + "\n");
        ::testing::internal::CaptureStderr();
        KeyPressed();
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string now = ReadFileBytes(dir + "/" + name);
        if (c.refusal != nullptr) {
            EXPECT_NE(err.find(std::string(c.command) + ": " + c.refusal), std::string::npos)
                << err;
            EXPECT_EQ(now, c.earlier);
        } else {
            EXPECT_EQ(err, "");
            EXPECT_TRUE(c.command[0] == 's' ? now.starts_with("\x89PNG\r\n\x1A\n")
                                            : now.starts_with(c.earlier) && now.ends_with("\n"));
            // Needed for the report rows: an untouched bericht.txt would pass the check above,
            // since it begins with its earlier text and ends in a newline.
            EXPECT_GT(now.size(), c.earlier.size());
        }
    }
}

// The directory is the user's to name: a report line stays one line whatever its name holds,
// and a name that breaks nothing stays as it is.
TEST_F(ScriptFileTest, AReportQuotesAValueThatCouldBreakItsLine) {
    struct Case {
        std::string name;
        bool quoted;
        std::string field; // what follows the start directory in the value of cwd
    };
    // Quotes and backslashes alone do not cause quoting, as the second row shows. Once a control
    // character, a line separator or a byte that is not valid UTF-8 does, they are escaped too, so
    // that the quoted value stays unambiguous. Such characters are written byte by byte, as in
    // \xC2\x85.
    const Case cases[] = {
        {"Meine Bilder", false, "/Meine Bilder"},
        {"B\xC3\xA4r \"alt\" C:\\", false, "/B\xC3\xA4r \"alt\" C:\\"},
        {"zwei\nZeilen", true, "/zwei\\nZeilen"},
        {"tab\tcr\r", true, "/tab\\tcr\\r"},
        {"bell\x07 \"q\" \\", true, "/bell\\x07 \\\"q\\\" \\\\"},
        {"latin1 \xE4", true, "/latin1 \\xE4"},
        {"ls \xE2\x80\xA8 nel \xC2\x85", true, "/ls \\xE2\\x80\\xA8 nel \\xC2\\x85"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        std::filesystem::create_directory(dir + "/" + c.name);
        std::filesystem::current_path(dir + "/" + c.name);
        Load("report " + dir + "/r.txt\n");
        KeyPressed();
        std::filesystem::current_path(dir);
        const std::string lines = ReadFileBytes(dir + "/r.txt");
        // The search starts before the final newline and so finds the one that ends the previous
        // line. With a single line it finds nothing, and npos + 1 wraps to 0, the start of the
        // text.
        const std::string last = lines.substr(lines.rfind('\n', lines.size() - 2) + 1);
        const std::string quote = c.quoted ? "\"" : "";
        EXPECT_EQ(last.substr(last.find(" cwd=") + 5), quote + dir + c.field + quote + "\n");
        // All rows append to the same file, so after row n it must hold n lines. The row number
        // comes from the address of c, which works only while c is a reference into cases.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), &c - cases + 1);
    }
}

TEST_F(ScriptFileTest, FailedShotOrReportIsToldAndTheScriptGoesOn) {
    Load("shot no/such/dir/s.png\nreport no/such/dir/r.txt\nkey a\n");
    ::testing::internal::CaptureStderr();
    // Both failures and the key fall within this one poll: a command that fails is reported with
    // its line and does not hold up the next.
    EXPECT_TRUE(KeyPressed());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("script line 1: shot no/such/dir/s.png: "), std::string::npos) << err;
    EXPECT_NE(err.find("script line 2: report no/such/dir/r.txt: "), std::string::npos) << err;
}

TEST_F(ScriptFileTest, PalettePngReadsBackAsRgba) {
    Palette palette{};
    for (int i = 0; i < 16; ++i) {
        palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 2),
                      static_cast<uint8_t>(i * 3)};
    }
    // The palette gives index i the colour i, 2i, 3i, so swapped channels or a wrong index would
    // show: index 13 must read back as 13, 26, 39 with alpha 255.
    const uint8_t indices[2 * 3] = {0, 1, 2, 13, 14, 15};
    std::string error;
    const auto writePng = [&](int fd, std::string& writeError) {
        return WritePalettePng(fd, 3, 2, indices, palette, writeError);
    };
    ASSERT_TRUE(WriteFileReplacing(dir + "/p.png", writePng, error)) << error;
    RgbaImage image;
    ASSERT_TRUE(ReadPngRgba(dir + "/p.png", {640, 480}, image, error)) << error;
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    ASSERT_EQ(image.rgba.size(), 24u);
    for (int i = 0; i < 6; ++i) {
        const Rgb c = palette[indices[i]];
        EXPECT_EQ(image.rgba[i * 4 + 0], c.r);
        EXPECT_EQ(image.rgba[i * 4 + 1], c.g);
        EXPECT_EQ(image.rgba[i * 4 + 2], c.b);
        EXPECT_EQ(image.rgba[i * 4 + 3], 255);
    }
    WriteFileBytes(dir + "/not.png", "not a picture");
    EXPECT_FALSE(ReadPngRgba(dir + "/not.png", {640, 480}, image, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ReadPngRgba(dir + "/missing.png", {640, 480}, image, error));
    EXPECT_FALSE(WriteFileReplacing(dir + "/no/dir.png", writePng, error));
    EXPECT_FALSE(error.empty());
}

// ---- The in-process harness ----

TEST(Harness, LeavesWhatStartUpLeavesBeforeThePictureLoad) {
    struct Case {
        int16_t driver, mode, maxY;
    };
    for (const Case c :
         {Case{VGA, 2, 479}, Case{EGA, 1, 349}, Case{EGA, 0, 199}, Case{EGA64, 0, 199}}) {
        // This answer and the key below are set to be wiped: StartHeadless must clear the answer
        // to 0 and drop the x, so that the first key read is the script's.
        State.DialogAnswer = 'J';
        QueueKey('x');
        StartHeadless("key a\n", c.driver, c.mode);
        EXPECT_EQ(GetMaxY(), c.maxY);
        EXPECT_EQ(State.GraphDriver, c.driver);
        EXPECT_EQ(State.GraphMode, c.mode);
        EXPECT_EQ(State.CentreX, 319);
        // Halved as whole numbers: 479 gives 239, 349 gives 174 and 199 gives 99.
        EXPECT_EQ(State.CentreY, c.maxY / 2);
        EXPECT_EQ(State.DrawColour, 15);
        EXPECT_EQ(State.DialogAnswer, 0);
        EXPECT_EQ(Screen.colour, 0);
        EXPECT_EQ(Screen.fillPattern, 1);
        EXPECT_EQ(Screen.fillColour, 7);
        EXPECT_EQ(Screen.justifyH, 1);
        EXPECT_EQ(Screen.justifyV, 1);
        EXPECT_FALSE(Mouse.shown);
        EXPECT_EQ(Mouse.yMax, c.maxY);
        EXPECT_EQ(Mouse.x, 319);
        EXPECT_EQ(Mouse.y, c.maxY / 2);
        EXPECT_EQ(KeysWaiting(), 0u);
        EXPECT_EQ(ReadKey(), 'a'); // the script's, not the one queued before
        StopHeadless();
    }
}

TEST(Harness, ScriptRunningOutThrowsScriptEnded) {
    StartHeadless("key a\n");
    EXPECT_EQ(ReadKey(), 'a');
    // No key is left, so ReadKey goes on polling until the script ends. The harness reports that
    // with its own exception type, not with Ended.
    EXPECT_THROW(ReadKey(), ScriptEnded);
    StopHeadless();
}

void StartWithBadScript() {
    // Keeps an exception from a failed start away from the check in the next test, which looks
    // only at the failure that was recorded.
    try {
        StartHeadless("key a\nmove\n");
    } catch (const std::runtime_error&) {}
}

TEST(Harness, BadScriptFailsTheTest) {
    // Passes only if the call records exactly one non-fatal failure containing this text. That
    // failure is caught here and does not count against the test.
    EXPECT_NONFATAL_FAILURE(StartWithBadScript(), "line 2: move takes X Y");
    StopHeadless();
}

TEST(Harness, ScreenRectGivesHexRowsClippedToTheScreen) {
    StartHeadless("");
    PutPixel(0, 0, 15);
    PutPixel(1, 1, 10);
    PutPixel(639, 479, 12);
    // Both corners are included, and places off the screen read as 0 instead of shortening the
    // row. Columns -1 to 2 of row 0 give 0f00, with the pixel at x 0 in second place, and the row
    // above the screen gives 0000.
    EXPECT_EQ(ScreenRect(-1, -1, 2, 1), "0000\n0f00\n00a0\n");
    EXPECT_EQ(ScreenRect(638, 479, 640, 480), "0c0\n000\n");
    StopHeadless();
}

TEST(Harness, ShotOfTheRealScreenCarriesTheDriverPalette) {
    const std::string dir = MakeTempDir();
    StartHeadless("shot " + dir + "/real.png\n");
    // Has to be drawn before the poll below, as the shot is taken there and not when the script is
    // loaded.
    PutPixel(3, 4, 12);
    KeyPressed();
    const PngInfo png = ReadPngInfo(dir + "/real.png");
    ASSERT_EQ(png.pixels.size(), 640u * 480u);
    EXPECT_EQ(png.pixels[4 * 640 + 3], 12);
    ASSERT_EQ(png.palette.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(png.palette[i].r, Screen.palette[i].r);
        EXPECT_EQ(png.palette[i].g, Screen.palette[i].g);
        EXPECT_EQ(png.palette[i].b, Screen.palette[i].b);
    }
    StopHeadless();
    std::filesystem::remove_all(dir);
}

} // namespace
