// The mouse and keyboard cores, the poll, the settings and the process services.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/display.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/mouse.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/services/record.h"
#include "platform/services/script.h"
#include "platform/services/seeds.h"
#include "platform/services/service_state.h"
#include "run_kleckso.h"

using namespace kleckso;

namespace {

// The mouse, screen, key buffer and poll counters are globals shared by the whole test program, so
// they are reset on both sides of each test: before, against what an earlier suite left, and
// after, for the suites below that use plain TEST and get no reset from here.
class InputTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetPlatformState(); }
    void TearDown() override { ResetPlatformState(); }
    // A script that never ends while a test polls, so the mouse is there.
    static void WithScript() {
        std::string error;
        // A failed ASSERT in a helper returns only from the helper, so a test calling WithScript
        // would run on without its script.
        ASSERT_TRUE(LoadScriptText("idle\nidle\n", error)) << error;
    }
};

// ---- Mouse ----

TEST_F(InputTest, MouseResetWithoutAScriptHeadlessFindsNoMouse) {
    // The result is 0 for no mouse and -1 for a mouse found, as the next test shows with a script
    // loaded.
    EXPECT_EQ(MouseReset(), 0);
}

TEST_F(InputTest, MouseResetHidesAndCentresOnTheWholeScreenOfTheMode) {
    struct Case {
        bool graphicsOn;
        int16_t maxY;
        int16_t centreY;
    };
    // The centre is the largest coordinate halved and rounded down: 479 gives 239, 349 gives 174,
    // 199 gives 99. The first case sets maxY to 199 with graphics off and still expects 239, so
    // maxY must not count there.
    const Case cases[] = {{false, 199, 239}, {true, 479, 239}, {true, 349, 174}, {true, 199, 99}};
    WithScript();
    for (const Case& c : cases) {
        Screen.on = c.graphicsOn;
        Screen.maxY = c.maxY;
        Mouse = MouseCore{};
        // Everything the reset has to undo is first set to something else: the pointer shown, two
        // limits narrowed, the position off the centre. Otherwise the checks would pass on a reset
        // that did nothing.
        Mouse.shown = true;
        Mouse.xMin = 10;
        Mouse.yMax = 20;
        MoveMouseTo(0, 0);
        EXPECT_EQ(MouseReset(), -1);
        EXPECT_FALSE(Mouse.shown);
        const int16_t yMax = c.graphicsOn ? c.maxY : 479;
        EXPECT_EQ(Mouse.xMin, 0);
        EXPECT_EQ(Mouse.xMax, 639);
        EXPECT_EQ(Mouse.yMin, 0);
        EXPECT_EQ(Mouse.yMax, yMax);
        EXPECT_EQ(Mouse.x, 319);
        EXPECT_EQ(Mouse.y, c.centreY) << c.maxY;
    }
}

TEST_F(InputTest, ShowIsOneFlag) {
    MouseShow();
    // A second show must not add up. With a counter, two shows and one hide would leave the
    // pointer visible, and two hides and one show would leave it hidden.
    MouseShow();
    MouseHide();
    EXPECT_FALSE(Mouse.shown);
    MouseHide();
    MouseShow();
    EXPECT_TRUE(Mouse.shown);
}

TEST_F(InputTest, PositionIsAlwaysWithinTheRanges) {
    struct Case {
        int16_t xLow, xHigh, yLow, yHigh; // given as the program passes them
        int16_t setX, setY;               // MouseSetPosition afterwards
        int16_t rangedX, rangedY;         // where the ranges alone put the pointer
        int16_t x, y;                     // after MouseSetPosition
    };
    // The pointer starts at 319, 239.
    const Case cases[] = {
        {0, 639, 0, 479, 5, 6, 319, 239, 5, 6},
        {100, 200, 50, 60, 150, 55, 200, 60, 150, 55},
        {200, 100, 60, 50, 150, 55, 200, 60, 150, 55}, // a reversed pair is swapped
        {400, 500, 300, 310, 0, 479, 400, 300, 400, 310},
        {10, 10, 20, 20, 300, 300, 10, 20, 10, 20},
        {0, 639, 0, 479, -5, 1000, 319, 239, 0, 479},
    };
    // Setting a range moves a pointer that is now outside it, before any call to MouseSetPosition.
    // With 400..500 and 300..310 the start 319, 239 becomes 400, 300; asking for 0, 479 then gives
    // 400, 310, each axis held to its own nearest limit.
    for (const Case& c : cases) {
        // A new core puts the pointer back at its start, on which the rangedX and rangedY of each
        // case depend.
        Mouse = MouseCore{};
        MouseSetXRange(c.xLow, c.xHigh);
        MouseSetYRange(c.yLow, c.yHigh);
        EXPECT_EQ(Mouse.x, c.rangedX) << c.xLow << ".." << c.xHigh;
        EXPECT_EQ(Mouse.y, c.rangedY) << c.yLow << ".." << c.yHigh;
        MouseSetPosition(c.setX, c.setY);
        EXPECT_EQ(Mouse.x, c.x) << c.setX;
        EXPECT_EQ(Mouse.y, c.y) << c.setY;
    }
}

TEST_F(InputTest, MouseStatusGivesTheCore) {
    Mouse.x = 12;
    Mouse.y = 34;
    Mouse.buttons = RightButton | MiddleButton;
    uint16_t buttons = 0;
    int16_t x = 0, y = 0;
    MouseStatus(buttons, x, y);
    // The buttons come as one mask of flags, so two held together read as the sum of their bits.
    EXPECT_EQ(buttons, 6);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
}

// ---- Keyboard ----

TEST_F(InputTest, ExtendedKeyIsOneEntryReadAsZeroThenScanCode) {
    QueueKey('a');
    QueueExtendedKey(ScanUp);
    QueueKey('b');
    // The count is of keys, not of bytes to read: three keys here take four reads. The extended
    // key leaves the count only when its scan code has been read.
    EXPECT_EQ(KeysWaiting(), 3u);
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_EQ(KeysWaiting(), 2u); // the scan code still waits
    EXPECT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), ScanUp);
    EXPECT_EQ(ReadKey(), 'b');
    EXPECT_FALSE(KeyPressed());
}

TEST_F(InputTest, KeyArrivingWhenTheBufferIsFullIsDropped) {
    // One extended key and 63 letters fill the 64 entries, so an extended key takes one entry even
    // though it is read as two values.
    QueueExtendedKey(ScanF1);
    for (int i = 1; i < 64; ++i) QueueKey(static_cast<uint8_t>('A' + i % 26));
    EXPECT_EQ(KeysWaiting(), KeyBufferCapacity);
    QueueKey('!');
    QueueExtendedKey(ScanDown);
    EXPECT_EQ(KeysWaiting(), 64u);
    std::vector<int> read;
    while (KeysWaiting() > 0) read.push_back(ReadKey());
    ASSERT_EQ(read.size(), 65u); // 0 and 59, then 63 letters
    EXPECT_EQ(read[0], 0);
    EXPECT_EQ(read[1], ScanF1);
    // The last letter is still 'L', since 63 % 26 is 11: a full buffer refuses the new key and
    // does not overwrite an old one.
    EXPECT_EQ(read.back(), 'A' + 63 % 26);
    // Room again after reading: the buffer wraps around.
    for (int i = 0; i < 64; ++i) QueueKey('x');
    EXPECT_EQ(KeysWaiting(), 64u);
    ClearKeyboard();
    EXPECT_EQ(KeysWaiting(), 0u);
}

TEST_F(InputTest, KeyPressedPollsAndNeverWaits) {
    EXPECT_FALSE(KeyPressed());
    EXPECT_FALSE(KeyPressed());
    // Each poll that finds no key adds one to the quiet count, which is how a program waiting for
    // input is told from one at work.
    EXPECT_EQ(Quiet.polls, 2u);
}

TEST_F(InputTest, ReadingAKeyEndsTheQuiet) {
    QueueKey('k');
    KeyPressed();
    KeyPressed();
    // Polls count even while a key is waiting; it is taking the key that sets the count back to 0.
    EXPECT_EQ(Quiet.polls, 2u);
    EXPECT_EQ(ReadKey(), 'k');
    EXPECT_EQ(Quiet.polls, 0u);
}

TEST_F(InputTest, UpCaseChangesOnlyAToZ) {
    // The backquote and the brace are the direct neighbours of 'a' and 'z' in ASCII, so they catch
    // a range one too wide. 0x84, 0x81 and 0xE1 are ä, ü and ß in code page 437 and stay as they
    // are.
    const std::pair<uint8_t, uint8_t> cases[] = {
        {'a', 'A'}, {'z', 'Z'}, {'m', 'M'}, {'A', 'A'},   {'Z', 'Z'},   {'`', '`'},
        {'{', '{'}, {'1', '1'}, {0, 0},     {0x84, 0x84}, {0x81, 0x81}, {0xE1, 0xE1},
    };
    // The value is widened to int because a uint8_t would be printed as a character.
    for (const auto& [in, out] : cases) EXPECT_EQ(UpCase(in), out) << int{in};
}

TEST_F(InputTest, InterruptBecomesEscAtThePollOfAWaitingProgram) {
    InterruptPending = 1;
    // The count is put at the threshold by hand, so the very next poll treats the program as
    // waiting and turns the pending interrupt into a key.
    Quiet.polls = QuietPollsForWaiting;
    EXPECT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), KeyEsc);
    // One interrupt gives one Esc: the poll that queued it also used up the pending flag.
    EXPECT_FALSE(KeyPressed());
}

// Run in a child process: the platform started as the program starts it, headless.
void StartHeadlessProgram() {
    char name[] = "kleckso";
    char* argv[] = {name, nullptr};
    // The environment is changed in the child process only, so the other tests don't see it. The
    // two variables below are removed so that the settings of whoever runs the tests have no
    // effect.
    setenv("KLECKSO_DISPLAY", "headless", 1);
    unsetenv("KLECKSO_SCRIPT");
    unsetenv("KLECKSO_ADAPTER");
    PlatformStart(1, argv, {});
}

[[noreturn]] void InterruptAndReadEsc() {
    StartHeadlessProgram();
    // raise returns only after the handler has run, so the interrupt is already noted when the
    // polling begins.
    std::raise(SIGINT);
    // Esc comes once the program waits for input, a few quiet polls on.
    bool pressed = false;
    for (uint32_t i = 0; i <= QuietPollsForWaiting && !pressed; ++i) pressed = KeyPressed();
    // ReadKey is called only if a poll saw a key. The 7 stands apart from the 1 for failure and
    // the 125 of a refused start.
    std::exit(pressed && ReadKey() == KeyEsc ? 7 : 1);
}

[[noreturn]] void RaiseAndGoOn(int signal) {
    StartHeadlessProgram();
    std::raise(signal);
    // Reached only if the signal did not end the process, so the 1 makes the test fail.
    std::exit(1);
}

TEST_F(InputTest, SigintQueuesEscWithoutEndingTheProgram) {
    EXPECT_EXIT(InterruptAndReadEsc(), ::testing::ExitedWithCode(7), "");
}

TEST_F(InputTest, SigtermAndSighupEndAtOnceWith128PlusTheSignal) {
    // ExitedWithCode accepts only a normal exit, so a process killed by the signal itself would
    // not pass. SIGTERM is 15 on Linux, which gives 143.
    EXPECT_EXIT(RaiseAndGoOn(SIGTERM), ::testing::ExitedWithCode(128 + SIGTERM), "");
    EXPECT_EXIT(RaiseAndGoOn(SIGHUP), ::testing::ExitedWithCode(128 + SIGHUP), "");
}

struct StartCase {
    const char* display;
    const char* adapter;
    std::string scriptText; // written to a file; empty: no script
    const char* message;    // a part of standard error
};

[[noreturn]] void StartWith(const StartCase& c, const std::string& dir) {
    char name[] = "kleckso";
    char* argv[] = {name, nullptr};
    setenv("KLECKSO_DISPLAY", c.display, 1);
    // Removed first, so that a null adapter means unset and not whatever the child inherited.
    unsetenv("KLECKSO_ADAPTER");
    if (c.adapter != nullptr) setenv("KLECKSO_ADAPTER", c.adapter, 1);
    unsetenv("KLECKSO_SCRIPT");
    if (!c.scriptText.empty()) {
        WriteFileBytes(dir + "/script.txt", c.scriptText);
        setenv("KLECKSO_SCRIPT", (dir + "/script.txt").c_str(), 1);
    }
    PlatformStart(1, argv, {});
    // An exit with 0 means the start accepted the settings, which every case here expects it to
    // refuse.
    std::exit(0);
}

[[noreturn]] void StartWithScript(const std::string& path) {
    char name[] = "kleckso";
    char* argv[] = {name, nullptr};
    setenv("KLECKSO_DISPLAY", "headless", 1);
    setenv("KLECKSO_SCRIPT", path.c_str(), 1);
    PlatformStart(1, argv, {});
    std::exit(0);
}

TEST(PlatformStartTest, BadSettingOrScriptEndsWith125) {
    const std::string dir = MakeTempDir();
    const StartCase cases[] = {
        {"nowhere", nullptr, "", "KLECKSO_DISPLAY=nowhere"},
        {"headless", "hercules", "", "KLECKSO_ADAPTER=hercules"},
        {"headless", nullptr, "idle\nmove 1\n", "KLECKSO_SCRIPT .*/script.txt: line 2: move takes"},
    };
    for (const StartCase& c : cases) {
        EXPECT_EXIT(StartWith(c, dir), ::testing::ExitedWithCode(125), c.message);
    }
    EXPECT_EXIT(StartWithScript(dir + "/missing.txt"), ::testing::ExitedWithCode(125),
                "KLECKSO_SCRIPT .*/missing.txt: cannot be read");
    // A directory exists and yet is no readable script, so it must be refused like the missing
    // file.
    EXPECT_EXIT(StartWithScript(dir), ::testing::ExitedWithCode(125),
                "KLECKSO_SCRIPT .*: cannot be read");
}

// ---- Process services ----

// One reader for every program's command line: the requests (the usage and the version before
// the settings, the first given first), the switches in their order, the last picture, and the
// first parameter that looks like a switch and is none. A tool's requests count only alone.
TEST(CommandLineReader, RequestsSwitchesAndThePicture) {
    constexpr CommandSwitch Switches[] = {{"/V", 2}, {"/E", 1}, {"/L", 0}};
    const CommandLineForm program{"usage\n", "version\n", Switches, "--einstellungen"};
    const CommandLineForm tool{"usage\n", "version\n", {}, {}, true};
    struct Case {
        const CommandLineForm& form;
        std::vector<std::string> args;
        CommandRequest request;
        std::vector<int16_t> switches;
        // Both are indexes into argv, where 0 is the program's name and so can mean none.
        int picture, wrong;
    };
    using R = CommandRequest;
    // Switches match in either case, as "/v" does, but "--EINSTELLUNGEN" is no request and is
    // taken as the picture. In "/X haus /Y" wrong stays at 1, the first unknown switch.
    // "/abs/HAUS.KL!" starts with a slash and still counts as a picture.
    const Case cases[] = {
        {program, {}, R::Run, {}, 0, 0},
        {program, {"/v", "/E", "haus"}, R::Run, {2, 1}, 3, 0},
        {program, {"a", "/L", "b"}, R::Run, {0}, 3, 0},
        {program, {"/X", "haus", "/Y"}, R::Run, {}, 2, 1},
        {program, {"/abs/HAUS.KL!"}, R::Run, {}, 1, 0},
        {program, {"--einstellungen"}, R::Settings, {}, 0, 0},
        {program, {"--einstellungen", "--help"}, R::Usage, {}, 0, 0},
        {program, {"haus", "--version", "-h"}, R::Version, {}, 1, 0},
        {program, {"--EINSTELLUNGEN"}, R::Run, {}, 1, 0},
        {tool, {"--help"}, R::Usage, {}, 0, 0},
        {tool, {"--version"}, R::Version, {}, 0, 0},
        {tool, {"--help", "x.png"}, R::Run, {}, 2, 0},
        {tool, {"--einstellungen"}, R::Run, {}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        // The name goes in before the pointers are taken: inserting later would move the strings
        // and leave argv pointing at old memory.
        args.insert(args.begin(), "kleckso");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        const CommandLine call =
            ReadCommandLine(static_cast<int>(argv.size()), argv.data(), c.form);
        EXPECT_EQ(call.request, c.request);
        EXPECT_EQ(call.switches, c.switches);
        EXPECT_EQ(call.picture, c.picture);
        EXPECT_EQ(call.wrong, c.wrong);
    }
}

// Every piece of the platform's state comes back to its start value, whatever a test left.
TEST(PlatformReset, BringsEveryPieceBackToTheStart) {
    std::string error;
    ASSERT_TRUE(LoadScriptText("idle\n", error)) << error;
    // A malformed driver file: a failure whose message names the line.
    const std::string dir = MakeTempDir();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // InitGraph reads it.
    std::ofstream(dir + "/KLECKSO.DRV") << "not a driver file\n";
    int16_t driver = VGA, mode = 2;
    InitGraph(driver, mode, dir + "/");
    const std::string faultMessage = GraphErrorMsg(grInvalidDriver);
    // The message must differ from the plain one here, or finding the plain one after the reset
    // would prove nothing.
    ASSERT_NE(faultMessage, "Grafiktreiber KLECKSO.DRV fehlerhaft");
    Screen.colour = 3;
    Screen.pixels[5] = 9;
    Mouse.x = 7;
    Mouse.shown = true;
    Quiet.polls = 99;
    InterruptPending = 1;
    QueueKey('a');
    Config.adapter = Adapter::Ega;
    char program[] = "kleckso", first[] = "BILD";
    char* argv[] = {program, first};
    SetParameters(2, argv);
    SetHeapExhaustedForTest(true);
    SetNextSeed(5);
    ASSERT_TRUE(StartRecording(dir + "/session.script", error)) << error;

    ResetPlatformState();

    EXPECT_FALSE(RecordingOn);
    EXPECT_FALSE(PendingSeed().has_value());

    EXPECT_FALSE(ScriptActive());
    EXPECT_FALSE(ActiveDisplay().HasMouse()) << "the headless display, without a script";
    EXPECT_EQ(GraphResult(), grOk);
    EXPECT_EQ(GraphErrorMsg(grInvalidDriver), "Grafiktreiber KLECKSO.DRV fehlerhaft");
    EXPECT_FALSE(Screen.on);
    EXPECT_EQ(Screen.colour, 15);
    EXPECT_EQ(Screen.pixels[5], 0);
    EXPECT_EQ(Mouse.x, 319);
    EXPECT_FALSE(Mouse.shown);
    EXPECT_EQ(Quiet.polls, 0u);
    EXPECT_EQ(InterruptPending, 0);
    EXPECT_EQ(KeysWaiting(), 0u);
    EXPECT_EQ(Config.adapter, Adapter::Vga);
    EXPECT_EQ(ParamCount(), 0);
    // The exhausted heap is checked by its effect: an allocation has to succeed again. FreeMem is
    // given the same size as GetMem.
    uint8_t* block = GetMem(16);
    EXPECT_NE(block, nullptr) << "the heap is no longer exhausted";
    FreeMem(block, 16);
    std::filesystem::remove_all(dir);
}

TEST(Process, ParametersAreCodePage437AsLongAsGiven) {
    std::string longName(5000, 'x');
    // A different last character shows a loss at the very end, which a row of equal letters could
    // hide.
    longName[4999] = 'y';
    std::string longUmlauts;
    for (int i = 0; i < 200; ++i) longUmlauts += "\xC3\xBC"; // ü, 2 bytes in UTF-8, 1 in cp437
    // Some literals are split because a hex escape takes in every hex digit that follows: the "e"
    // after \x9F and the "b" after \xFF would become part of the number.
    std::vector<std::string> args = {"kleckso",
                                     "/V",
                                     "Gr\xC3\xBC\xC3\x9F"
                                     "e.kl!",
                                     "\xE2\x82\xAC"
                                     "uro",
                                     longName,
                                     longUmlauts,
                                     "bad\xFF"
                                     "byte",
                                     ""};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    SetParameters(static_cast<int>(argv.size()), argv.data());

    EXPECT_EQ(ParamCount(), 7);
    EXPECT_EQ(ParamStr(1), "/V");
    EXPECT_EQ(ParamStr(2), "Gr\x81\xE1"
                           "e.kl!");
    // The euro sign has no place in code page 437, so its three bytes become a single question
    // mark. The stray byte 0xFF, which is never valid UTF-8, becomes one too.
    EXPECT_EQ(ParamStr(3), "?uro");
    EXPECT_EQ(ParamStr(4), longName);
    EXPECT_EQ(ParamStr(5), std::string(200, '\x81'));
    EXPECT_EQ(ParamStr(6), "bad?byte");
    EXPECT_EQ(ParamStr(7), "");
    // An index past the last parameter gives an empty string, the same as parameter 7, which was
    // given empty; only ParamCount tells them apart.
    EXPECT_EQ(ParamStr(8), "");
    // This suite has no fixture, so the parameters are cleared here. No arguments at all, not even
    // a name, count as 0 and not as -1.
    SetParameters(0, nullptr);
    EXPECT_EQ(ParamCount(), 0);
}

TEST(Process, ConsoleWritesUtf8KeepingBelLfAndCr) {
    ::testing::internal::CaptureStdout();
    // The bytes 0x81 and 0x94 are ü and ö in code page 437 and come out as two bytes each in
    // UTF-8.
    Write("KLECKSO! \x81\x94");
    WriteLn("\n\r\a"
            "Maus-Fehler!");
    WriteLn();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "KLECKSO! \xC3\xBC\xC3\xB6\n\r\aMaus-Fehler!\n\n");
}

TEST(Process, HaltFlushesAndExitsWithTheCode) {
    const std::string out = MakeTempDir() + "/out.txt";
    EXPECT_EXIT(
        {
            if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::exit(1);
            WriteLn("before halt");
            Write("unended");
            Halt(3);
        },
        ::testing::ExitedWithCode(3), "");
    // Standard output to a file is held in a buffer, so the last text, which has no line end, gets
    // there only if it is flushed on the way out.
    EXPECT_EQ(ReadFileBytes(out), "before halt\nunended");
}

TEST(Process, RandomStaysBelowTheBoundAndReachesEveryValue) {
    Randomize();
    for (uint16_t bound : {uint16_t{1}, uint16_t{2}, uint16_t{7}, uint16_t{16}}) {
        std::vector<int> seen(bound, 0);
        // With the largest bound, 16, each value is expected about 125 times in 2000 draws, so a
        // value that never comes points to the generator and not to chance.
        for (int i = 0; i < 2000; ++i) {
            const uint16_t r = Random(bound);
            // This has to stop the test before the next line, where a value at or above the bound
            // would write past the end of the vector.
            ASSERT_LT(r, bound);
            ++seen[r];
        }
        for (int count : seen) EXPECT_GT(count, 0) << bound;
    }
    // No value lies below 0, so a bound of 0 is a case of its own and gives 0.
    EXPECT_EQ(Random(0), 0);
}

} // namespace
