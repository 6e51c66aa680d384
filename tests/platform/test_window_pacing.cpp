// When the window looks at the host, when it presents, and when a poll may sleep: the pacing
// driven through MouseStatus and KeyPressed, against a fake host with a clock of its own.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/core/close_request.h"
#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/core/screen.h"
#include "platform/devices/window_pacing.h"
#include "platform/display.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/services/script.h"

using namespace kleckso;

namespace {

// A host whose reports arrive at set times of its clock. Sleeping moves the clock to the next
// report; a sleep with none to come is counted, as the real one would never end.
struct FakeHost final : WindowHost {
    struct Report {
        int64_t atUs;
        int16_t x, y;
        int down = -1; // -1 a move; 0 or 1 the left button going up or down
    };
    MouseQueue* queue = nullptr;
    std::deque<Report> reports;
    int64_t now = 0;
    int clockReads = 0, takeIns = 0, waits = 0, endlessWaits = 0, presents = 0;
    std::vector<std::pair<int16_t, int16_t>> hostPointerMoves;

    int64_t NowUs() override {
        ++clockReads;
        return now;
    }
    bool TakeIn(bool driveInput) override {
        ++takeIns;
        bool any = false;
        while (!reports.empty() && reports.front().atUs <= now) {
            const Report r = reports.front();
            reports.pop_front();
            if (!driveInput) continue;
            if (r.down < 0) {
                queue->Moved(r.x, r.y);
            } else {
                queue->ButtonChanged(LeftButton, r.down == 1, r.x, r.y);
            }
            any = true;
        }
        return any;
    }
    void WaitForInput() override {
        ++waits;
        if (reports.empty()) {
            ++endlessWaits;
            return;
        }
        now = std::max(now, reports.front().atUs);
    }
    bool Behind() override { return Screen.dirty; }
    void Present() override {
        ++presents;
        Screen.dirty = false;
    }
    void MoveHostPointer(int16_t x, int16_t y) override { hostPointerMoves.push_back({x, y}); }
};

struct PacedDisplay final : Display {
    PollPacer pacer;
    explicit PacedDisplay(FakeHost& host) : pacer(host) { host.queue = &pacer.Queue(); }
    bool Open(std::string&) override { return true; }
    void Close() override {}
    bool HasMouse() override { return true; }
    void Poll(PollKind kind, bool waiting, bool driveInput) override {
        pacer.Poll(kind, waiting, driveInput);
    }
    uint32_t PollsToLetPass() override { return pacer.PollsToLetPass(); }
};

class WindowPacingTest : public ::testing::Test {
  protected:
    struct Status {
        uint16_t buttons;
        int16_t x, y;
    };
    void SetUp() override {
        StartHeadless("");
        UnloadScript();
        auto display = std::make_unique<PacedDisplay>(host);
        pacer = &display->pacer;
        SetDisplay(std::move(display));
        SetColor(15);
        Screen.dirty = false;
        pacer->Start();
    }

    // One turn of the stroke loop: the position, a segment to it, a look at the keys.
    Status StrokeStep(Status from) {
        const Status to = Ask();
        Line(from.x, from.y, to.x, to.y);
        KeyPressed();
        return to;
    }
    void TearDown() override { StopHeadless(); }

    Status Ask() {
        Status s{};
        MouseStatus(s.buttons, s.x, s.y);
        return s;
    }

    // Runs steps, one character each: M a MouseStatus poll, K a KeyPressed poll, d a pixel
    // drawn, u a pixel written as it was, r a pixel read, f a file touched, s the pointer set,
    // k a key read, h the pointer hidden.
    // Gives a character per poll: w for a poll that slept, - for one that did not.
    std::string Run(const std::string& steps) {
        std::string slept;
        for (const char step : steps) {
            const int waitsBefore = host.waits;
            switch (step) {
            case 'M':
                Ask();
                break;
            case 'K':
                KeyPressed();
                break;
            case 'd':
                PutPixel(1, 1, static_cast<uint16_t>(GetPixelUnseen(1, 1) ^ 1));
                continue;
            case 'u':
                PutPixel(1, 1, GetPixelUnseen(1, 1));
                continue;
            case 'r':
                GetPixel(1, 1);
                continue;
            case 'f':
                NoteWork();
                continue;
            case 's':
                MouseSetPosition(static_cast<int16_t>(kleckso::Mouse.x + 1), 5);
                continue;
            case 'k':
                QueueKey('a');
                ReadKey();
                continue;
            case 'h':
                MouseHide();
                continue;
            }
            slept += host.waits > waitsBefore ? 'w' : '-';
        }
        return slept;
    }
    // A pixel seen as the test's own, not the program's: no work noted.
    static uint8_t GetPixelUnseen(int x, int y) {
        return Screen.pixels[static_cast<std::size_t>(y) * ScreenWidth + x];
    }

    FakeHost host;
    PollPacer* pacer = nullptr;
};

TEST_F(WindowPacingTest, APollSleepsOnlyWhenItRepeatsTheOneBeforeWithNoWorkBetween) {
    struct Case {
        const char* what;
        std::string steps, slept;
    };
    const Case cases[] = {
        {"the same poll twice", "MM", "-w"},
        {"a keyboard poll twice", "KK", "-w"},
        {"the main loop waiting for input", "KMKMKM", "--wwww"},
        {"the stroke loop while the button is held still", "MuKMuKMuK", "--wwww"},
        {"a pixel drawn between", "MdM", "--"},
        {"a pixel read between each (the save scan)", "MKrMKrMK", "------"},
        {"a file touched between each (a load)", "MKfMKfMK", "------"},
        {"the program moved the pointer", "MsM", "--"},
        {"a key read between: the program acts on it", "MkM", "--"},
        {"the pointer hidden between (a dialog opens)", "MhM", "--"},
        {"after the work, the next repeat", "MdMM", "--w"},
    };
    for (const Case& c : cases) {
        Run("MKd"); // a poll of each kind before, and work since
        host.waits = 0;
        EXPECT_EQ(Run(c.steps), c.slept) << c.what;
    }
}

// Ctrl+C or the close button while the program is busy: the request waits for the program to
// wait, which takes polls; a stroke held still cannot take it and sleeps all the same.
TEST_F(WindowPacingTest, ACarriedCloseRequestKeepsThePollsComingUntilItIsDelivered) {
    Run("MKd");
    host.waits = 0;
    RequestClose();
    std::string slept;
    for (int poll = 0; poll < 2 * static_cast<int>(QuietPollsForWaiting) && KeysWaiting() == 0;
         ++poll) {
        slept += Run(poll % 2 == 0 ? "K" : "M");
    }
    EXPECT_EQ(KeysWaiting(), 1u) << "Esc delivered";
    EXPECT_EQ(slept.find('w'), std::string::npos) << slept;

    ClearKeyboard();
    Run("MKd");
    RequestClose();
    EXPECT_NE(Run("MuKMuKMuKMuK").find('w'), std::string::npos) << "the held stroke sleeps";
    ResetCloseRequest();
}

TEST_F(WindowPacingTest, AScriptIsNeverHeldUp) {
    std::string error;
    ASSERT_TRUE(LoadScriptText("polls 100\n", error)) << error;
    SetScriptEndAction([](const std::string&) {});
    EXPECT_EQ(Run("MMKKMuMKK"), "--------");
    EXPECT_EQ(host.waits, 0);
}

TEST_F(WindowPacingTest, TheSleepEndsWithTheHostsNextReportAndGivesIt) {
    host.reports = {{5000, 40, 50}};
    Run("M");
    const Status s = Ask();
    EXPECT_EQ(host.waits, 1);
    EXPECT_EQ(host.endlessWaits, 0);
    EXPECT_EQ(s.x, 40);
    EXPECT_EQ(s.y, 50);
}

// Ink at once: what new input caused is presented at the first poll after it was drawn.
TEST_F(WindowPacingTest, InputIsPresentedAtTheFirstPollAfterItsDrawing) {
    host.reports = {{0, 100, 100, 1}, {0, 120, 100}, {700, 130, 110}};
    Run("MM"); // the press
    Status at = StrokeStep({LeftButton, 100, 100});
    ASSERT_EQ(at.x, 120);
    EXPECT_EQ(host.presents, 1) << "the segment is on the window before the next poll";
    EXPECT_EQ(host.now, 0) << "without waiting for a clock";
    for (int turn = 0; turn < 10 && at.x != 130; ++turn) at = StrokeStep(at);
    ASSERT_EQ(at.x, 130);
    EXPECT_EQ(host.now, 700) << "the loop slept until the host moved";
    EXPECT_EQ(host.presents, 2);
    EXPECT_EQ(host.endlessWaits, 0);
}

// Work without input is presented by the clock, at least 60 times a second.
TEST_F(WindowPacingTest, WorkWithoutInputIsPresentedByTheClock) {
    struct Case {
        int64_t elapsedUs;
        int presents;
    };
    const Case cases[] = {{0, 0}, {10000, 0}, {PollPacer::PresentIntervalUs, 1}, {40000, 1}};
    for (const Case& c : cases) {
        pacer->Start();
        host.presents = 0;
        host.now += c.elapsedUs;
        for (int i = 0; i < 1000; ++i) {
            PutPixel(1, 7, static_cast<uint16_t>(1 + i % 2));
            Ask();
            KeyPressed();
        }
        EXPECT_EQ(host.presents, c.presents) << c.elapsedUs << " us";
        EXPECT_EQ(host.waits, 0);
    }
}

// A backlog is worked off at the poll rate, with no sleep, no look at the host and no present
// per position; its end is presented at once.
TEST_F(WindowPacingTest, ABacklogIsWorkedOffAtOnceAndPresentedAtItsEnd) {
    host.reports.push_back({0, 0, 0, 1});
    for (int i = 1; i <= 2000; ++i) host.reports.push_back({0, static_cast<int16_t>(i % 600), 9});
    Run("MM");
    ASSERT_EQ(pacer->Queue().Size(), 2000u);
    Status at = Ask();
    int polls = 1;
    while (!pacer->Queue().Empty()) {
        at = StrokeStep(at);
        ++polls;
        if (!pacer->Queue().Empty()) {
            EXPECT_EQ(host.presents, 0) << "poll " << polls;
        }
    }
    EXPECT_EQ(polls, 2000) << "one position per MouseStatus poll";
    EXPECT_EQ(host.waits, 1) << "only the poll before the backlog came";
    EXPECT_EQ(host.presents, 1);
    EXPECT_EQ(at.x, 2000 % 600);
}

// The common poll reads no clock and never looks at the host; busy work looks at the clock once
// in many polls and at the host only as often as the clock says.
TEST_F(WindowPacingTest, BusyPollsReadTheClockSeldomAndTheHostOnlyWhenDue) {
    Run("M");
    const int takeInsBefore = host.takeIns;
    host.clockReads = 0;
    const int polls = 100 * static_cast<int>(PollPacer::PollsPerClockCheck);
    for (int i = 0; i < polls / 2; ++i) {
        GetPixel(1, 1);
        Ask();
        KeyPressed();
    }
    EXPECT_LE(host.clockReads, 100);
    EXPECT_EQ(host.takeIns, takeInsBefore) << "no time passed";
    host.now += PollPacer::TakeInIntervalUs;
    for (uint32_t i = 0; i < PollPacer::PollsPerClockCheck; ++i) {
        GetPixel(1, 1);
        Ask();
    }
    EXPECT_EQ(host.takeIns, takeInsBefore + 1);
}

TEST_F(WindowPacingTest, TheHostPointerFollowsTheProgramsMovesButNotTheRanges) {
    host.reports = {{0, 300, 200}};
    Run("MM");
    MouseSetXRange(0, 100);
    Run("M");
    EXPECT_TRUE(host.hostPointerMoves.empty()) << "the ranges leave the host pointer free";
    MouseSetPosition(50, 60);
    Run("M");
    EXPECT_EQ(host.hostPointerMoves, (std::vector<std::pair<int16_t, int16_t>>{{50, 60}}));
}

} // namespace
