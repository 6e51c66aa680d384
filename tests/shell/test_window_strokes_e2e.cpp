// build/kleckso in a window under a virtual X server, drawn on with real X input as a person's
// mouse gives it: quick strokes pass through every reported position, a program whose button is
// held still sleeps until the hand moves or a signal comes, and buttons pressed a moment apart
// are one chord.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "run_kleckso.h"
#include "virtual_x.h"
#include "x_window.h"

namespace {

using namespace std::chrono_literals;

constexpr char Title[] = "KLECKSO!";

// Waits for a condition, at most the bound; true when it came.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = 10000ms) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

// The pace of the hand, not a condition of the test: each position is held this long.
void Hold(std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
}

// The program in a window of its own X server, with no script: only the X input drives it.
class Painting : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string xvfb = FindOnPath("Xvfb");
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x.Start(xvfb, screen)) << "Xvfb did not start";
        ASSERT_NO_FATAL_FAILURE(Launch());
        ASSERT_TRUE(Eventually([&] { return input.Open(x.display, Title) && WindowSettled(); }))
            << "no window appeared";
        // The greeting's panel, beside the pointer at the centre, goes when Enter is typed.
        // Looked for where the window stands then: it may still be on its way there.
        ASSERT_TRUE(Eventually([&] {
            return input.Open(x.display, Title) && WindowSettled() && input.Shown(314, 230) != 0;
        })) << "no greeting";
        input.Key("Return");
        ASSERT_TRUE(Eventually([&] { return input.Shown(314, 230) == 0; }))
            << "the greeting stayed";
    }
    void TearDown() override {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    // The window has the size the test looks at it in (a window manager sets it in its own time).
    virtual bool WindowSettled() { return true; }

    void Launch() {
        cwd = MakeTempDir();
        std::vector<std::string> env = {
            "DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "HOME=" + cwd,
            "LSAN_OPTIONS=suppressions=" KLECKSO_SOURCE_DIR "/tests/platform/window_leaks.supp"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string binary = KLECKSO_BINARY;
        char* argv[] = {binary.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // The process state letter of /proc/PID/stat (R running, S sleeping, ...).
    char State() const {
        const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
    }

    // The exit status once the program has ended within the bound; -1 while it runs.
    int EndedWith() {
        int status = 0;
        if (!Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5000ms)) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Asleep for a good many looks in a row, not caught once between two spins: the program
    // has done all that the input so far asks of it.
    bool Asleep() {
        int sleepingLooks = 0;
        return Eventually([&] {
            sleepingLooks = State() == 'S' ? sleepingLooks + 1 : 0;
            return sleepingLooks >= 50;
        });
    }

    VirtualX x;
    XInput input;
    std::string cwd;
    pid_t pid = -1;
    std::vector<std::string> extraEnv;   // set before SetUp
    std::string screen = "1280x1024x24"; // the X server's, set before SetUp
};

struct Point {
    int x, y;
};

// A quick V, each position held 10 ms, as a mouse at a brisk hand's pace reports them: the
// bottom vertex is drawn every time, not only when the program happened to look.
TEST_F(Painting, QuickVStrokesHaveEveryBottomVertex) {
    std::vector<Point> tops, bottoms;
    for (int v = 0; v < 10; ++v) {
        const int left = 40 + 120 * (v % 5), top = 40 + 220 * (v / 5);
        const Point a{left, top}, b{left + 30, top + 160}, c{left + 60, top};
        input.MoveTo(a.x, a.y);
        Hold(10ms);
        input.Button(true);
        Hold(10ms);
        input.MoveTo(b.x, b.y);
        Hold(10ms);
        input.MoveTo(c.x, c.y);
        Hold(10ms);
        input.Button(false);
        Hold(50ms);
        tops.push_back(a);
        bottoms.push_back(b);
    }
    const uint32_t ink = input.Shown(tops[0].x, tops[0].y);
    ASSERT_NE(ink, 0u) << "the first stroke left no ink";
    for (std::size_t v = 0; v < bottoms.size(); ++v) {
        const Point b = bottoms[v];
        EXPECT_TRUE(Eventually([&] { return input.Shown(b.x, b.y) == ink; }, 2000ms))
            << "V " << v << " has no bottom vertex at " << b.x << "," << b.y;
    }
}

// A zigzag far quicker than the program used to look at the host is drawn through every
// corner; then, with the button held still, the program sleeps, and a signal still ends it.
TEST_F(Painting, AQuickStrokeIsCompleteAndHoldingStillSleeps) {
    std::vector<Point> corners;
    input.MoveTo(20, 460);
    Hold(10ms);
    input.Button(true);
    for (int i = 1; i <= 60; ++i) {
        const Point p{20 + 10 * i, i % 2 == 1 ? 400 : 460};
        input.MoveTo(p.x, p.y);
        corners.push_back(p);
        Hold(1ms);
    }
    const uint32_t ink = input.Shown(20, 460);
    ASSERT_NE(ink, 0u);
    for (const Point& p : corners) {
        EXPECT_TRUE(Eventually([&] { return input.Shown(p.x, p.y) == ink; }, 2000ms))
            << "no corner at " << p.x << "," << p.y;
    }

    // Sleeping for a good many looks in a row, not caught once between two spins.
    int sleepingLooks = 0;
    const bool sleeps = Eventually([&] {
        sleepingLooks = State() == 'S' ? sleepingLooks + 1 : 0;
        return sleepingLooks >= 50;
    });
    EXPECT_TRUE(sleeps) << "with the button held still the program kept running (state " << State()
                        << ")";

    kill(pid, SIGTERM);
    EXPECT_EQ(EndedWith(), 128 + SIGTERM) << "SIGTERM ends a sleeping program at once";
}

// What the window shows of the boxes, at points that only each one covers: the help box in the
// middle, the name field and the quit question at the top left, only the name field to the
// right of the question's end.
bool HelpShown(XInput& input) {
    return input.Shown(314, 230) != 0 && input.Shown(25, 30) == 0;
}
bool TopBoxShown(XInput& input) {
    return input.Shown(25, 30) != 0;
}
bool NameFieldShown(XInput& input) {
    return input.Shown(25, 30) != 0 && input.Shown(255, 30) != 0;
}

// A hand presses the buttons of a chord some milliseconds apart, the left one first: the
// program sees them together, so the command comes when they are let go and stays, and the left
// button leaves no dot. A left click alone still draws its dot.
TEST_F(Painting, ButtonsPressedAMomentApartAreOneChord) {
    struct Case {
        const char* what;
        std::vector<unsigned> buttons; // X's: 1 left, 2 middle, 3 right
        unsigned long gapMs;
        bool (*shown)(XInput&);
        const char* closeKey;
    };
    const Case cases[] = {
        {"help, right 5 ms after left", {1, 3}, 5, HelpShown, "Escape"},
        {"help, right 15 ms after left", {1, 3}, 15, HelpShown, "Escape"},
        {"help, right 25 ms after left", {1, 3}, 25, HelpShown, "Escape"},
        {"save, middle 15 ms after left", {1, 2}, 15, NameFieldShown, "Escape"},
        {"quit, middle and right 10 ms apart after left", {1, 2, 3}, 10, TopBoxShown, "n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        input.MoveTo(100, 400);
        ASSERT_TRUE(Asleep());
        input.ButtonChord(c.buttons, c.gapMs, 100);
        EXPECT_TRUE(Eventually([&] { return c.shown(input); })) << "no box";
        ASSERT_TRUE(Asleep());
        EXPECT_TRUE(c.shown(input)) << "the box did not stay";
        input.Key(c.closeKey);
        EXPECT_TRUE(Eventually([&] { return !TopBoxShown(input) && !HelpShown(input); }))
            << "the box did not close";
        input.MoveTo(600, 100);
        ASSERT_TRUE(Asleep());
        EXPECT_EQ(input.Shown(100, 400), 0u) << "the left button left a dot";
    }

    input.MoveTo(200, 400);
    ASSERT_TRUE(Asleep());
    input.ButtonChord({1}, 0, 40);
    input.MoveTo(600, 100);
    EXPECT_TRUE(Eventually([&] { return input.Shown(200, 400) != 0; })) << "a click drew no dot";
}

// With the chord window off, the buttons arrive as the window reports them: the left button
// alone draws a dot, and the help box that the right one brings closes again at the release.
class PaintingWithoutChordWindow : public Painting {
  protected:
    void SetUp() override {
        extraEnv = {"KLECKSO_CHORD_MS=0"};
        Painting::SetUp();
    }
};

TEST_F(PaintingWithoutChordWindow, TheLeftButtonAloneComesFirst) {
    input.MoveTo(100, 400);
    ASSERT_TRUE(Asleep());
    input.ButtonChord({1, 3}, 25, 100);
    input.MoveTo(600, 100);
    EXPECT_TRUE(Eventually([&] { return input.Shown(100, 400) != 0; })) << "no dot";
    ASSERT_TRUE(Asleep());
    EXPECT_FALSE(HelpShown(input)) << "the release closed the help box as a click";
}

// Ctrl+C in the terminal reaches a program asleep in the main loop: the quit question comes.
TEST_F(Painting, CtrlCWakesTheSleepingProgram) {
    ASSERT_TRUE(Eventually([&] { return State() == 'S'; }));
    ASSERT_EQ(input.Shown(25, 30), 0u);
    kill(pid, SIGINT);
    EXPECT_TRUE(Eventually([&] { return input.Shown(25, 30) != 0; }))
        << "no quit question after Ctrl+C";
    input.Key("j");
    ASSERT_TRUE(Eventually([&] { return input.Shown(314, 230) != 0; })) << "no farewell";
    input.Key("Return");
    EXPECT_EQ(EndedWith(), 0);
}

// Full screen with "vollbild = ja" on a screen of 1920x1080 in a kiosk session, a bare X server
// with no window manager to take the request: the window covers the screen itself, and the frame
// stands where the window really is. A click in each corner of the picture leaves its dot there,
// and the quit question its box in the top left; Alt+Enter puts the window back as it opened, and
// the frame goes with it.
class FullScreenWithoutAWindowManager : public Painting {
  protected:
    void SetUp() override {
        screen = "1920x1080x24";
        extraEnv = {"KLECKSO_VOLLBILD=ja"};
        Painting::SetUp();
    }
    bool WindowSettled() override { return HasSize(1920, 1080); }
    bool HasSize(int width, int height) {
        int w = 0, h = 0;
        return input.WindowSize(w, h) && w == width && h == height;
    }
};

TEST_F(FullScreenWithoutAWindowManager, TheFrameFollowsTheWindowToTheCorners) {
    for (const Point corner : {Point{0, 0}, Point{639, 0}, Point{0, 479}, Point{639, 479}}) {
        input.MoveTo(corner.x, corner.y);
        Hold(10ms);
        input.Button(true);
        Hold(10ms);
        input.Button(false);
        input.MoveTo(320, 240); // the pointer off the dot
        EXPECT_TRUE(Eventually([&] { return input.Shown(corner.x, corner.y) != 0; }, 2000ms))
            << "no dot at " << corner.x << "," << corner.y;
    }
    input.Key("q");
    EXPECT_TRUE(Eventually([&] { return input.Shown(25, 30) != 0; })) << "no quit question";
    input.Key("n");
    ASSERT_TRUE(Eventually([&] { return input.Shown(25, 30) == 0; })) << "the question stayed";

    input.Chord({"Alt_L", "Return"});
    ASSERT_TRUE(Eventually([&] { return input.Open(x.display, Title) && HasSize(1280, 960); }))
        << "not back to 1280x960";
    EXPECT_TRUE(Eventually([&] { return input.Shown(639, 479) != 0; })) << "the dots went";
    input.Key("q");
    EXPECT_TRUE(Eventually([&] { return input.Shown(25, 30) != 0; })) << "no quit question";
    input.Key("j");
    ASSERT_TRUE(Eventually([&] { return input.Shown(314, 230) != 0; })) << "no farewell";
    input.Key("Return");
    EXPECT_EQ(EndedWith(), 0);
}

} // namespace
