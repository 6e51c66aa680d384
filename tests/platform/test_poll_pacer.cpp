// When a display looks at the host, when it presents, and when a poll may sleep: the pacing
// driven through MouseStatus and KeyPressed, against fake hosts with a clock of their own, one
// taken in as the window's is and one through the web page's own host adapter.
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
#include "platform/devices/browser_host.h"
#include "platform/devices/poll.h"
#include "platform/devices/poll_pacer.h"
#include "platform/display.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/services/script.h"

using namespace kleckso;

namespace {

// Host reports that arrive at set times of a clock of the test's own. Sleeping moves the clock to
// the next report; a sleep with none to come is counted, as the real one would never end.
struct FakeHostInput {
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

    // The reports due by now go into the queue; true when there was one.
    bool Deliver(bool driveInput) {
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
    void SleepToNextReport() {
        ++waits;
        if (reports.empty()) {
            ++endlessWaits;
            return;
        }
        now = std::max(now, reports.front().atUs);
    }
};

// What both fake hosts show and tell alike: the clock, the screen, the host pointer.
template <typename Adapter> struct FakeHost : Adapter, FakeHostInput {
    int64_t NowUs() override {
        ++clockReads;
        return now;
    }
    bool Behind() override { return Screen.dirty; }
    void Present() override {
        ++presents;
        Screen.dirty = false;
    }
    void MoveHostPointer(int16_t x, int16_t y) override { hostPointerMoves.push_back({x, y}); }
};

// The window's way: the host's events wait in its queue until they are taken in.
struct WindowLikeHost final : FakeHost<PacerHost> {
    bool TakeIn(bool driveInput) override {
        ++takeIns;
        return Deliver(driveInput);
    }
    void WaitForInput() override { SleepToNextReport(); }
};

// The web page's way, through its own host adapter: the page's callbacks hand input over
// whenever the browser has a turn or the program sleeps.
struct PageLikeHost final : FakeHost<BrowserHost> {
    bool driving = true;
    bool TakeIn(bool driveInput) override {
        driving = driveInput;
        return BrowserHost::TakeIn(driveInput);
    }
    void GiveTurn() override {
        ++takeIns;
        if (Deliver(driving)) Arrived();
    }
    void SleepUntilInput(int timeoutMs) override {
        const bool endless = reports.empty();
        SleepToNextReport();
        if (endless) now += int64_t{timeoutMs} * 1000;
        if (Deliver(true)) Arrived();
    }
};

template <typename Host> struct PacedDisplay final : Display {
    PollPacer pacer;
    explicit PacedDisplay(Host& host) : pacer(host) { host.queue = &pacer.Queue(); }
    bool Open(std::string&) override { return true; }
    void Close() override {}
    bool HasMouse() override { return true; }
    void Poll(PollKind kind, bool waiting, bool driveInput) override {
        pacer.Poll(kind, waiting, driveInput);
    }
    uint32_t PollsToLetPass() override { return pacer.PollsToLetPass(); }
};

template <typename Host> class PollPacerTest : public ::testing::Test {
  protected:
    struct Status {
        uint16_t buttons;
        int16_t x, y;
    };
    void SetUp() override {
        StartHeadless("");
        UnloadScript();
        auto display = std::make_unique<PacedDisplay<Host>>(host);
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

    Host host;
    PollPacer* pacer = nullptr;
};

using Hosts = ::testing::Types<WindowLikeHost, PageLikeHost>;
TYPED_TEST_SUITE(PollPacerTest, Hosts);

TYPED_TEST(PollPacerTest, APollSleepsOnlyWhenItRepeatsTheOneBeforeWithNoWorkBetween) {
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
        this->Run("MKd"); // a poll of each kind before, and work since
        this->host.waits = 0;
        EXPECT_EQ(this->Run(c.steps), c.slept) << c.what;
    }
}

// The start's own work that the person need not wait for: once the greeting is shown, before the
// sleep the first input ends, and never again.
TYPED_TEST(PollPacerTest, TheFirstWaitTaskRunsOnceAfterThePresentAndBeforeTheSleep) {
    static FakeHostInput* Seen = nullptr;
    static std::vector<std::pair<int, int>> Runs; // presents and waits when it ran
    Seen = &this->host;
    Runs.clear();
    WhenFirstWaiting([] { Runs.push_back({Seen->presents, Seen->waits}); });
    this->Run("d");
    EXPECT_EQ(this->Run("MK"), "--");
    EXPECT_TRUE(Runs.empty()) << "ran before the program waited";
    EXPECT_EQ(this->Run("MKMKMK"), "wwwwww");
    ASSERT_EQ(Runs.size(), 1u);
    EXPECT_EQ(Runs[0], std::make_pair(1, 0));
}

// Ctrl+C or the close button while the program is busy: the request waits for the program to
// wait, which takes polls; a stroke held still cannot take it and sleeps all the same.
TYPED_TEST(PollPacerTest, ACarriedCloseRequestKeepsThePollsComingUntilItIsDelivered) {
    this->Run("MKd");
    this->host.waits = 0;
    RequestClose();
    std::string slept;
    for (int poll = 0; poll < 2 * static_cast<int>(QuietPollsForWaiting) && KeysWaiting() == 0;
         ++poll) {
        slept += this->Run(poll % 2 == 0 ? "K" : "M");
    }
    EXPECT_EQ(KeysWaiting(), 1u) << "Esc delivered";
    EXPECT_EQ(slept.find('w'), std::string::npos) << slept;

    ClearKeyboard();
    this->Run("MKd");
    RequestClose();
    EXPECT_NE(this->Run("MuKMuKMuKMuK").find('w'), std::string::npos) << "the held stroke sleeps";
    ResetCloseRequest();
}

TYPED_TEST(PollPacerTest, AScriptIsNeverHeldUp) {
    std::string error;
    ASSERT_TRUE(LoadScriptText("polls 100\n", error)) << error;
    SetScriptEndAction([](const std::string&) {});
    EXPECT_EQ(this->Run("MMKKMuMKK"), "--------");
    EXPECT_EQ(this->host.waits, 0);
}

TYPED_TEST(PollPacerTest, TheSleepEndsWithTheHostsNextReportAndGivesIt) {
    this->host.reports = {{5000, 40, 50}};
    this->Run("M");
    const typename TestFixture::Status s = this->Ask();
    EXPECT_EQ(this->host.waits, 1);
    EXPECT_EQ(this->host.endlessWaits, 0);
    EXPECT_EQ(s.x, 40);
    EXPECT_EQ(s.y, 50);
}

// Ink at once: what new input caused is presented at the first poll after it was drawn.
TYPED_TEST(PollPacerTest, InputIsPresentedAtTheFirstPollAfterItsDrawing) {
    this->host.reports = {{0, 100, 100, 1}, {0, 120, 100}, {700, 130, 110}};
    this->Run("MM"); // the press
    typename TestFixture::Status at = this->StrokeStep({LeftButton, 100, 100});
    ASSERT_EQ(at.x, 120);
    EXPECT_EQ(this->host.presents, 1) << "the segment is on the window before the next poll";
    EXPECT_EQ(this->host.now, 0) << "without waiting for a clock";
    for (int turn = 0; turn < 10 && at.x != 130; ++turn) at = this->StrokeStep(at);
    ASSERT_EQ(at.x, 130);
    EXPECT_EQ(this->host.now, 700) << "the loop slept until the host moved";
    EXPECT_EQ(this->host.presents, 2);
    EXPECT_EQ(this->host.endlessWaits, 0);
}

// Work without input is presented by the clock, at least 60 times a second.
TYPED_TEST(PollPacerTest, WorkWithoutInputIsPresentedByTheClock) {
    struct Case {
        int64_t elapsedUs;
        int presents;
    };
    const Case cases[] = {{0, 0}, {10000, 0}, {PollPacer::PresentIntervalUs, 1}, {40000, 1}};
    for (const Case& c : cases) {
        this->pacer->Start();
        this->host.presents = 0;
        this->host.now += c.elapsedUs;
        for (int i = 0; i < 1000; ++i) {
            PutPixel(1, 7, static_cast<uint16_t>(1 + i % 2));
            this->Ask();
            KeyPressed();
        }
        EXPECT_EQ(this->host.presents, c.presents) << c.elapsedUs << " us";
        EXPECT_EQ(this->host.waits, 0);
    }
}

// A backlog is worked off at the poll rate, with no sleep, no look at the host and no present
// per position; its end is presented at once.
TYPED_TEST(PollPacerTest, ABacklogIsWorkedOffAtOnceAndPresentedAtItsEnd) {
    this->host.reports.push_back({0, 0, 0, 1});
    for (int i = 1; i <= 2000; ++i)
        this->host.reports.push_back({0, static_cast<int16_t>(i % 600), 9});
    this->Run("MM");
    ASSERT_EQ(this->pacer->Queue().Size(), 2000u);
    typename TestFixture::Status at = this->Ask();
    int polls = 1;
    while (!this->pacer->Queue().Empty()) {
        at = this->StrokeStep(at);
        ++polls;
        if (!this->pacer->Queue().Empty()) {
            EXPECT_EQ(this->host.presents, 0) << "poll " << polls;
        }
    }
    EXPECT_EQ(polls, 2000) << "one position per MouseStatus poll";
    EXPECT_EQ(this->host.waits, 1) << "only the poll before the backlog came";
    EXPECT_EQ(this->host.presents, 1);
    EXPECT_EQ(at.x, 2000 % 600);
}

// The common poll reads no clock and never looks at the host; busy work looks at the clock once
// in many polls and at the host only as often as the clock says.
TYPED_TEST(PollPacerTest, BusyPollsReadTheClockSeldomAndTheHostOnlyWhenDue) {
    this->Run("M");
    const int takeInsBefore = this->host.takeIns;
    this->host.clockReads = 0;
    const int polls = 100 * static_cast<int>(PollPacer::PollsPerClockCheck);
    for (int i = 0; i < polls / 2; ++i) {
        GetPixel(1, 1);
        this->Ask();
        KeyPressed();
    }
    EXPECT_LE(this->host.clockReads, 100);
    EXPECT_EQ(this->host.takeIns, takeInsBefore) << "no time passed";
    this->host.now += PollPacer::TakeInIntervalUs;
    for (uint32_t i = 0; i < PollPacer::PollsPerClockCheck; ++i) {
        GetPixel(1, 1);
        this->Ask();
    }
    EXPECT_EQ(this->host.takeIns, takeInsBefore + 1);
}

TYPED_TEST(PollPacerTest, TheHostPointerFollowsTheProgramsMovesButNotTheRanges) {
    this->host.reports = {{0, 300, 200}};
    this->Run("MM");
    MouseSetXRange(0, 100);
    this->Run("M");
    EXPECT_TRUE(this->host.hostPointerMoves.empty()) << "the ranges leave the host pointer free";
    MouseSetPosition(50, 60);
    this->Run("M");
    EXPECT_EQ(this->host.hostPointerMoves, (std::vector<std::pair<int16_t, int16_t>>{{50, 60}}));
}

} // namespace

namespace {

// The page's input comes in during the browser's turns: a sleep is one, so the program draws what
// woke it before the browser gets another; input handed over already ends the sleep at once.
TEST(BrowserHost, ASleepIsTheBrowsersTurnAndInputAlreadyHandedOverEndsItAtOnce) {
    PageLikeHost page;
    MouseQueue queue;
    page.queue = &queue;
    page.reports = {{5000, 40, 50}};
    page.WaitForInput();
    EXPECT_TRUE(page.TakeIn(true));
    EXPECT_EQ(page.takeIns, 0) << "no turn between the wake and the drawing";
    EXPECT_FALSE(page.TakeIn(true));
    EXPECT_EQ(page.takeIns, 1);

    page.Arrived(); // a callback ran during some other wait of the program's
    page.WaitForInput();
    EXPECT_EQ(page.waits, 1) << "no second sleep";
    EXPECT_TRUE(page.TakeIn(true));
}

} // namespace
