// The recorder in-process: a display that feeds host input at chosen polls stands in for the
// person, a small loop of MouseStatus and KeyPressed calls for the program. A recording replayed
// by the script runner must give that loop the very same answers, poll by poll.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_display.h"
#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/devices/poll.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/services/record.h"
#include "platform/services/script.h"
#include "platform/services/script_commands.h"
#include "platform/services/seeds.h"
#include "run_kleckso.h"

namespace kleckso {
namespace {

struct Ended : std::runtime_error {
    using std::runtime_error::runtime_error;
};
void ThrowEnded(const std::string& message) {
    throw Ended(message);
}

// What the host does at one poll of the display.
struct HostStep {
    enum Kind { Move, Buttons, Key, Extended, ShotKey } kind;
    int16_t x = 0, y = 0; // Move; Buttons: x is the buttons
};
using HostFeed = std::multimap<uint64_t, HostStep>; // by the display's poll number, from 1

HostStep At(int16_t x, int16_t y) {
    return {HostStep::Move, x, y};
}
HostStep Buttons(uint16_t b) {
    return {HostStep::Buttons, static_cast<int16_t>(b), 0};
}
HostStep Key(uint8_t c) {
    return {HostStep::Key, c, 0};
}
HostStep Ext(uint8_t scan) {
    return {HostStep::Extended, scan, 0};
}

// A display that does to the input cores what a host does, at the polls the feed names.
struct FeedDisplay final : FakeDisplay {
    HostFeed feed;
    uint64_t polls = 0;
    explicit FeedDisplay(HostFeed f) : feed(std::move(f)) {}
    void Poll(PollKind, bool, bool driveInput) override {
        ++polls;
        if (!driveInput) return;
        const auto [first, last] = feed.equal_range(polls);
        for (auto it = first; it != last; ++it) {
            const HostStep& s = it->second;
            switch (s.kind) {
            case HostStep::Move:
                MoveMouseTo(s.x, s.y);
                break;
            case HostStep::Buttons:
                Mouse.buttons = static_cast<uint16_t>(s.x);
                break;
            case HostStep::Key:
                QueueKey(static_cast<uint8_t>(s.x));
                break;
            case HostStep::Extended:
                QueueExtendedKey(static_cast<uint8_t>(s.x));
                break;
            case HostStep::ShotKey:
                ShotKeyPressed();
                break;
            }
        }
    }
};

// The program: a fixed round of polls. It draws (a graphics operation) whenever the mouse
// answer changes, reads every key it sees, and moves the pointer or narrows the ranges at
// chosen polls, as the dialogs do. Everything it was told goes into the trace.
struct ProgramMoves {
    std::map<int, std::pair<int16_t, int16_t>> setPosition; // by the program's round
    std::map<int, std::pair<int16_t, int16_t>> xRange;
};

void RunProgram(int rounds, const std::string& pattern, const ProgramMoves& moves,
                std::vector<std::string>& trace) {
    uint16_t lastButtons = 0xFFFF;
    int16_t lastX = -1, lastY = -1;
    for (int round = 0; round < rounds; ++round) {
        if (const auto it = moves.setPosition.find(round); it != moves.setPosition.end()) {
            MouseSetPosition(it->second.first, it->second.second);
        }
        if (const auto it = moves.xRange.find(round); it != moves.xRange.end()) {
            MouseSetXRange(it->second.first, it->second.second);
        }
        for (char kind : pattern) {
            if (kind == 'M') {
                uint16_t b = 0;
                int16_t x = 0, y = 0;
                MouseStatus(b, x, y);
                if (b != lastButtons || x != lastX || y != lastY) NoteGraphicsOperation();
                lastButtons = b;
                lastX = x;
                lastY = y;
                trace.push_back("M " + std::to_string(x) + " " + std::to_string(y) + " " +
                                std::to_string(b));
            } else {
                const bool waiting = KeyPressed();
                std::string entry = waiting ? "K" : "k";
                while (waiting && KeysWaiting() > 0) entry += " " + std::to_string(ReadKey());
                trace.push_back(entry);
            }
        }
    }
}

class RecordTest : public ::testing::Test {
  protected:
    std::string dir = MakeTempDir();

    void SetUp() override { Reset(); }
    void TearDown() override {
        StopRecording();
        Reset();
        SetScriptEndAction(nullptr);
    }
    static void Reset() {
        StopRecording();
        Randomize(); // no seed of a test reaches the next
        UnloadScript();
        ClearKeyboard();
        Mouse = MouseCore{};
        Quiet = QuietCounter{};
        SetDisplay(MakeHeadlessDisplay());
        SetScriptEndAction(ThrowEnded);
    }

    // A live run: the feed drives the cores while the recorder writes `path`.
    std::vector<std::string> Live(const HostFeed& feed, int rounds, const std::string& pattern,
                                  const ProgramMoves& moves, const std::string& path) {
        Reset();
        SetDisplay(std::make_unique<FeedDisplay>(feed));
        std::string error;
        EXPECT_TRUE(StartRecording(path, error)) << error;
        std::vector<std::string> trace;
        RunProgram(rounds, pattern, moves, trace);
        StopRecording();
        return trace;
    }

    // A replay of `script`, recorded again into `again` when that is not empty.
    std::vector<std::string> Replay(const std::string& script, int rounds,
                                    const std::string& pattern, const ProgramMoves& moves,
                                    const std::string& again = "") {
        Reset();
        std::string error;
        EXPECT_TRUE(LoadScriptFile(script, error)) << error;
        if (!again.empty()) {
            EXPECT_TRUE(StartRecording(again, error)) << error;
        }
        std::vector<std::string> trace;
        try {
            RunProgram(rounds, pattern, moves, trace);
        } catch (const Ended&) {}
        StopRecording();
        return trace;
    }
};

// The live answers up to the last poll at which anything came (an answer other than the same
// poll's in the round before); after that a replay may end.
std::vector<std::string> UpToLastChange(const std::vector<std::string>& trace,
                                        std::size_t roundLength) {
    std::size_t last = 0;
    for (std::size_t i = roundLength; i < trace.size(); ++i) {
        if (trace[i] != trace[i - roundLength] || trace[i][0] == 'K') last = i;
    }
    return {trace.begin(), trace.begin() + static_cast<std::ptrdiff_t>(last + 1)};
}

struct SessionCase {
    const char* what;
    HostFeed feed;
    std::string pattern; // the program's polls in one round: M MouseStatus, K KeyPressed
    ProgramMoves moves;
};

TEST_F(RecordTest, AReplayGivesTheProgramTheSameAnswersAtEveryPollAndRecordsItselfAgain) {
    const SessionCase cases[] = {
        {"a stroke: moves, a press where the pointer went, a release",
         {{5, At(100, 100)},
          {5, Buttons(LeftButton)},
          {9, At(101, 102)},
          {10, At(105, 110)},
          {30, At(106, 110)},
          {30, Buttons(0)}},
         "M",
         {}},
        {"moves at KeyPressed polls reach the next MouseStatus",
         {{4, At(10, 10)}, {5, At(20, 20)}, {6, Buttons(RightButton)}, {40, Buttons(0)}},
         "KKM",
         {}},
        {"keys at either poll, several at once, extended and umlaut",
         {{3, Key('a')},
          {7, Key('b')},
          {7, Ext(72)},
          {7, Key(0x81)},
          {12, Key(13)},
          {12, At(3, 4)},
          {50, Key(27)}},
         "MK",
         {}},
        {"one button up and another down in one poll",
         {{2, Buttons(LeftButton)}, {9, Buttons(MiddleButton)}, {15, Buttons(0)}},
         "MKM",
         {}},
        {"a press that comes with a move while positions wait",
         {{3, At(50, 50)},
          {3, Buttons(LeftButton)},
          {4, At(60, 60)},
          {4, Buttons(0)},
          {5, At(70, 70)},
          {5, Buttons(LeftButton)},
          {6, At(80, 80)},
          {6, Buttons(0)}},
         "M",
         {}},
        {"the program moves the pointer and narrows the ranges",
         {{3, At(300, 300)},
          {20, At(400, 100)},
          {20, Buttons(LeftButton)},
          {60, Buttons(0)},
          {61, At(10, 10)},
          {130, At(5, 5)},
          {131, Key('x')}},
         "MK",
         {{{5, {7, 8}}, {40, {600, 400}}}, {{30, {200, 250}}, {50, {0, 639}}}}},
        {"long quiet stretches between changes",
         {{200, At(1, 1)}, {900, Key('q')}, {1500, At(2, 2)}},
         "MKK",
         {}},
    };
    constexpr int Rounds = 800;
    int n = 0;
    for (const SessionCase& c : cases) {
        const std::string first = dir + "/first" + std::to_string(n) + ".script";
        const std::string again = dir + "/again" + std::to_string(n++) + ".script";
        const std::vector<std::string> live = Live(c.feed, Rounds, c.pattern, c.moves, first);
        const std::vector<std::string> replay = Replay(first, Rounds, c.pattern, c.moves, again);
        const std::vector<std::string> expected = UpToLastChange(live, c.pattern.size());
        ASSERT_GE(replay.size(), expected.size()) << c.what << "\n" << ReadFileBytes(first);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(replay[i], expected[i]) << c.what << ", poll " << i + 1 << "\n"
                                              << ReadFileBytes(first);
        }
        EXPECT_EQ(ScriptCommands(ReadFileBytes(again)), ScriptCommands(ReadFileBytes(first)))
            << c.what;
    }
}

// Every poll of the feed's display takes 10 ms of the test's clock.
void PollClock(timespec& now) {
    const auto* display = dynamic_cast<FeedDisplay*>(&ActiveDisplay());
    const uint64_t polls = display != nullptr ? display->polls : 0;
    now.tv_sec = 1'000'000 + static_cast<time_t>(polls / 100);
    now.tv_nsec = static_cast<long>(polls % 100) * 10'000'000;
}

// The hundredths of a clock mark's time of day, or -1 for a line that is none.
int MarkHundredths(const std::string& line) {
    int h = 0, m = 0, sec = 0, c = 0;
    if (line.size() != 13 || std::sscanf(line.c_str(), "# %2d:%2d:%2d.%2d", &h, &m, &sec, &c) != 4)
        return -1;
    return ((h * 60 + m) * 60 + sec) * 100 + c;
}

// The recording carries the time where it moved: where the program begins to wait and at the
// change that ends the wait, in hundredths; a stroke is marked every half second as it goes.
TEST_F(RecordTest, ClockMarksWhereTheProgramWaitedAndWhereTheWaitEnded) {
    HostFeed feed = {{20, At(10, 20)}, {21, Buttons(LeftButton)}};
    for (uint64_t poll = 22; poll < 150; ++poll) {
        feed.insert({poll, At(static_cast<int16_t>(10 + poll), 20)});
    }
    feed.insert({150, Buttons(0)});
    feed.insert({300, Key('a')});
    const std::string path = dir + "/timed.script";
    SetRecordingClock(PollClock);
    Live(feed, 400, "M", {}, path);
    SetRecordingClock(nullptr);
    std::istringstream lines(ReadFileBytes(path));
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    // The poll each command line was written at, from the polls a replay counts.
    struct Marked {
        std::string command;
        int mark; // the hundredths of the mark just before it, or -1
    };
    std::vector<Marked> commands;
    int pending = -1, first = -1;
    for (const std::string& line : all) {
        if (const int h = MarkHundredths(line); h >= 0) {
            if (first < 0) first = h;
            pending = h - first;
        } else if (line.starts_with("#")) {
            ADD_FAILURE() << "a comment that is no clock mark: " << line;
        } else {
            commands.push_back({line, pending});
            pending = -1;
        }
    }
    auto markOf = [&](const std::string& command) {
        for (const Marked& c : commands) {
            if (c.command == command) return c.mark;
        }
        return -2;
    };
    // Waiting from the eighth quiet poll; the move at poll 20, held back behind `polls`.
    EXPECT_EQ(markOf("idle"), 8);
    EXPECT_EQ(markOf("move 10 20"), -1) << "the polls before it carry the mark";
    EXPECT_EQ(markOf("polls 11"), 20);
    EXPECT_EQ(markOf("key a"), -1);
    int marksInStroke = 0;
    for (const Marked& c : commands) {
        if (c.command.starts_with("move ") && c.mark >= 0) ++marksInStroke;
    }
    EXPECT_GE(marksInStroke, 2) << "every half second of the 1.3 s stroke";
    // The key after the second wait: the mark stands before its polls, at poll 300.
    bool keyMarked = false;
    for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
        if (commands[i + 1].command == "key a") keyMarked = commands[i].mark == 300;
    }
    EXPECT_TRUE(keyMarked) << ReadFileBytes(path);
}

TEST_F(RecordTest, TheScriptReadsAsAPersonWouldWriteIt) {
    // The program only asks the mouse, so it waits from the eighth quiet poll on; the second
    // move goes nowhere and the F12 of poll 41 writes a shot beside the recording.
    const HostFeed feed = {{20, At(10, 20)}, {21, Buttons(LeftButton)},
                           {21, At(10, 20)}, {40, Key('a')},
                           {40, Ext(59)},    {41, {HostStep::ShotKey}}};
    const std::string path = dir + "/readable.script";
    Live(feed, 60, "M", {}, path);
    const std::string text = ReadFileBytes(path);
    ASSERT_EQ(text.rfind("seed ", 0), 0u) << text;
    EXPECT_NE(text.find("\n# "), std::string::npos) << "a time comment: " << text;
    const std::string commands = ScriptCommands(text);
    EXPECT_EQ(commands.substr(commands.find('\n') + 1), "idle\n"
                                                        "polls 11\n"
                                                        "move 10 20\n"
                                                        "press L\n"
                                                        "idle\n"
                                                        "polls 10\n"
                                                        "key a F1\n"
                                                        "polls 1\n"
                                                        "shot readable-1.png\n"
                                                        "idle\n");
    const Shot shot = ReadShot(dir + "/readable-1.png");
    EXPECT_EQ(shot.width, 640);
}

TEST_F(RecordTest, EveryKeyIsWrittenAsAWordThatGivesItBack) {
    for (int extended = 0; extended < 2; ++extended) {
        for (int code = 0; code < 256; ++code) {
            const auto byte = static_cast<uint8_t>(code);
            const std::string word = ScriptKeyWord(byte, extended != 0);
            Reset();
            std::string error;
            ASSERT_TRUE(LoadScriptText("key " + word + "\n", error)) << word << ": " << error;
            ASSERT_TRUE(KeyPressed()) << word;
            std::vector<int> bytes;
            while (KeysWaiting() > 0) bytes.push_back(ReadKey());
            const std::vector<int> expected =
                extended ? std::vector<int>{0, code} : std::vector<int>{code};
            EXPECT_EQ(bytes, expected) << "\"" << word << "\"";
        }
    }
    EXPECT_EQ(ScriptKeyWord(0x81, false), "\xC3\xBC"); // ü as itself
    EXPECT_EQ(ScriptKeyWord(13, false), "Enter");
    EXPECT_EQ(ScriptKeyWord(73, true), "PgUp");
    EXPECT_EQ(ScriptKeyWord(1, false), "#1");
}

std::vector<uint16_t> Draws() {
    Randomize();
    std::vector<uint16_t> draws;
    for (int i = 0; i < 12; ++i) draws.push_back(Random(1000));
    return draws;
}

std::vector<uint16_t> DrawsWithSeed(uint32_t seed) {
    SetNextSeed(seed);
    return Draws();
}

TEST_F(RecordTest, TheSeedOfAScriptOrARecordingIsTheOneTheSeedingUses) {
    std::string error;
    // At the head of a script: in force before the first poll, and written first again.
    ASSERT_TRUE(LoadScriptText("seed 12345\nidle\n", error)) << error;
    EXPECT_EQ(PendingSeed(), 12345u);
    const std::string again = dir + "/again.script";
    ASSERT_TRUE(StartRecording(again, error)) << error;
    const std::vector<uint16_t> scripted = Draws();
    StopRecording();
    EXPECT_EQ(ReadFileBytes(again).rfind("seed 12345\n", 0), 0u);
    EXPECT_EQ(scripted, DrawsWithSeed(12345));
    EXPECT_NE(scripted, DrawsWithSeed(12346));

    // A script without one leaves the seeding to the clock.
    ASSERT_TRUE(LoadScriptText("idle\n", error)) << error;
    EXPECT_FALSE(PendingSeed().has_value());

    // A recording of a person's session notes the seed it made up.
    UnloadScript();
    const std::string live = dir + "/live.script";
    ASSERT_TRUE(StartRecording(live, error)) << error;
    const std::vector<uint16_t> recorded = Draws();
    StopRecording();
    const std::string text = ReadFileBytes(live);
    ASSERT_EQ(text.rfind("seed ", 0), 0u);
    const auto seed = static_cast<uint32_t>(std::stoul(text.substr(5)));
    EXPECT_EQ(recorded, DrawsWithSeed(seed));
}

void RecordThenRaise(const std::string& script, const std::string& path, int signal) {
    setenv("KLECKSO_DISPLAY", "headless", 1);
    setenv("KLECKSO_SCRIPT", script.c_str(), 1);
    setenv("KLECKSO_RECORD", path.c_str(), 1);
    char name[] = "kleckso";
    char* argv[] = {name, nullptr};
    PlatformStart(1, argv, {});
    uint16_t b = 0;
    int16_t x = 0, y = 0;
    for (int i = 0; i < 4; ++i) {
        MouseStatus(b, x, y);
        NoteGraphicsOperation();
    }
    raise(signal);
}

// The platform's own handlers, as start-up installs them: the lines since the last idle are
// not written yet when the signal comes.
TEST_F(RecordTest, ASignalOrACrashStillWritesTheLinesNotWrittenYet) {
    const std::string script = dir + "/moves.script";
    WriteFileBytes(script, "move 5 5\nmove 6 6\nmove 7 7\npolls 100\n");
    for (const int signal : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT}) {
        const std::string path = dir + "/cut" + std::to_string(signal) + ".script";
        EXPECT_EXIT(
            RecordThenRaise(script, path, signal), [](int) { return true; }, "");
        const std::string text = ReadFileBytes(path);
        EXPECT_NE(text.find("\nmove 5 5\nmove 6 6\nmove 7 7\n"), std::string::npos)
            << signal << ":\n"
            << text;
    }
}

} // namespace
} // namespace kleckso
