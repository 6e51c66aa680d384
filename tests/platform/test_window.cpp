// The window display in-process under SDL's offscreen driver, fed with synthetic host events;
// and build/kleckso in a window under a virtual X server.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/devices/window_frame.h"
#include "platform/display.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/platform.h"
#include "platform/services/script.h"
#include "run_kleckso.h"
#include "virtual_x.h"
#include "x_window.h"

using namespace kleckso;

// Pushes made-up SDL events into the queue, lets the display take them in at a poll, and compares
// what comes out: mouse status, key bytes, or pixels read back from the window. The fixture's
// Start resets the global platform state, sets the display, starts graphics and only then looks up
// the SDL window, because the helpers that build window events need its id. Screen, Mouse, Quiet
// and Config are globals shared by the tests, so the state is reset before and after. Further
// tests open a display directly without the fixture, and the last ones run the built program and
// judge it by exit code and screenshot.
extern char** environ;

namespace {

// Sets or unsets environment variables for one test and puts them back afterwards.
struct EnvironmentGuard {
    // One entry per Set call, in call order. An empty optional means the variable did not exist
    // before, which is different from existing with an empty value.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void Set(const std::string& name, const char* value) {
        const char* old = std::getenv(name.c_str());
        // The old value is copied before setenv or unsetenv runs, since either may invalidate the
        // pointer getenv gave.
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            setenv(name.c_str(), value, 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    ~EnvironmentGuard() {
        // Goes backwards so that a name set twice ends at its first saved value. For A=1, Set(A,
        // 2), Set(A, 3), the entries are 1 and 2; undoing 2 and then 1 leaves A=1.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }
};

// One answer of MouseStatus. The buttons are a bit mask: 1 left, 2 right, 4 middle, so left and
// right together are 3.
struct Status {
    uint16_t buttons;
    int16_t x, y;
};

class WindowDisplayTest : public ::testing::Test {
  protected:
    // As a member it outlives TearDown, so the variables are still in place while the platform
    // state is reset and are put back afterwards.
    EnvironmentGuard env;
    // Not owned here. Start looks it up anew, so a pointer kept from before another Start must not
    // be used.
    SDL_Window* window = nullptr;

    void SetUp() override {
        env.Set("SDL_VIDEODRIVER", "offscreen");
        // An ASSERT inside Start leaves only Start. The wrapper makes SetUp stop too, and the same
        // holds for tests that call Start again.
        ASSERT_NO_FATAL_FAILURE(Start(VGA, 2));
    }

    void TearDown() override { ResetPlatformState(); }

    void Start(int16_t driver, int16_t mode) {
        // Some tests call Start a second time with another mode or environment, so whatever SetUp
        // opened has to go first.
        ResetPlatformState();
        // The window's own rules, a button change a poll, without the moment a chord is given.
        Config.chordMs = 0;
        SetDisplay(MakeWindowDisplay());
        InitGraph(driver, mode, KLECKSO_SOURCE_DIR "/data/");
        // Read once and kept, so that the check and its message speak of the same result.
        const int16_t result = GraphResult();
        ASSERT_EQ(result, grOk) << GraphErrorMsg(result);
        MouseReset();
        window = nullptr;
        // Asks SDL for the window by id, counting up from 1, and takes the first that exists. SDL
        // returns null for an unknown id, and the bound ends the search when no window was opened.
        for (Uint32 id = 1; id < 1000 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
        ASSERT_NE(window, nullptr);
        Settle();
    }

    // A poll of a program that waits for input. A poll that repeats the one before sleeps until
    // the host sends something; the nudge, an event that is no input, is that something here.
    Status Poll() {
        Nudge();
        // Sets the count of quiet polls straight to the threshold for a waiting program, so a
        // single call behaves like the last of a long row of idle polls.
        Quiet.polls = QuietPollsForWaiting;
        Status s{};
        MouseStatus(s.buttons, s.x, s.y);
        return s;
    }
    // The keyboard counterpart of Poll. It goes through KeyPressed, so it lets the display work
    // without asking for the mouse status.
    bool PollKeys() {
        Nudge();
        Quiet.polls = QuietPollsForWaiting;
        return KeyPressed();
    }
    void Nudge() {
        SDL_Event e{};
        e.type = SDL_USEREVENT;
        Push(e);
    }
    // Lets the display take in what SDL itself queued (resizes, warps) and show the screen, as
    // it does when the program repeats its poll.
    void Settle() {
        Poll();
        Poll();
    }

    // The new size has to be taken in before positions are pushed; otherwise they would be mapped
    // with the frame of the old size.
    void Resize(int w, int h) {
        SDL_SetWindowSize(window, w, h);
        Settle();
    }

    // SDL_PushEvent gives 1 when the event was queued, 0 when a filter dropped it and a negative
    // number on error, hence the exact comparison. A failure here ends Push but not its caller.
    void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    // The position is in window pixels, not screen pixels. In a 1280x960 window, 301 stands for
    // screen column 150.
    void PushMotion(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(window);
        e.motion.x = x;
        e.motion.y = y;
        Push(e);
    }
    // The default position suits calls where only the button matters. Tests that check where a
    // change happened must pass one.
    void PushButton(uint8_t button, bool down, int x = 0, int y = 0) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = SDL_GetWindowID(window);
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        Push(e);
    }
    // Queues a press and its release. The modifier travels inside the event itself, so no separate
    // press of Alt or Ctrl is needed.
    void PushKey(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = SDL_GetWindowID(window);
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        Push(e);
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        Push(e);
    }
    // SDL reports typed characters apart from key presses, so a test needing both calls PushKey
    // and PushText. Text longer than the event's fixed array is cut.
    void PushText(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(window);
        SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
        Push(e);
    }
    void PushWindowEvent(uint8_t what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(window);
        e.window.event = what;
        Push(e);
    }

    // The bytes ReadKey gives for the keys waiting now.
    std::vector<int> WaitingKeys() {
        PollKeys();
        PollKeys(); // the repeat, at which the display looks at the host
        // The loop below empties the buffer, so the next call reports only newer keys. A special
        // key adds two entries, 0 and then its code, as F1 does with 0 and 59.
        std::vector<int> bytes;
        while (KeysWaiting() > 0) bytes.push_back(ReadKey());
        return bytes;
    }

    // A pixel of what the window shows, as 0xRRGGBB.
    uint32_t Shown(int x, int y) {
        // A renderer exists only if the display draws through one; otherwise the picture is in the
        // window's surface. Both ways drop alpha, so their results compare directly with Colour.
        if (SDL_Renderer* renderer = SDL_GetRenderer(window)) {
            const SDL_Rect r{x, y, 1, 1};
            uint32_t pixel = 0;
            EXPECT_EQ(SDL_RenderReadPixels(renderer, &r, SDL_PIXELFORMAT_ARGB8888, &pixel, 4), 0);
            return pixel & 0xFFFFFF;
        }
        // Fetched at each call because SDL invalidates a window's surface when the window is
        // resized.
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        EXPECT_NE(surface, nullptr);
        // EXPECT_NE notes a null surface but carries on, so the null check has to come before the
        // size checks. A point outside the surface reads as 0, the same value as a black border
        // pixel.
        if (surface == nullptr || x < 0 || y < 0 || x >= surface->w || y >= surface->h) return 0;
        uint32_t pixel = 0;
        // Copies just the bytes of one pixel, since the surface's format is not fixed. A row is
        // stepped over by its pitch in bytes, which can be larger than width times pixel size.
        std::memcpy(&pixel,
                    static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch +
                        x * surface->format->BytesPerPixel,
                    surface->format->BytesPerPixel);
        uint8_t r = 0, g = 0, b = 0;
        SDL_GetRGB(pixel, surface->format, &r, &g, &b);
        return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
    }
    void CheckFrameAndPointer();
    // Reads the palette at the time of the call, so expectations follow the colours now in force
    // rather than fixed RGB values.
    uint32_t Colour(int index) {
        const Rgb c = Screen.palette[static_cast<std::size_t>(index)];
        return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    }
};

TEST_F(WindowDisplayTest, OpensTitledWithTheSystemCursorHidden) {
    EXPECT_STREQ(SDL_GetWindowTitle(window), "KLECKSO!");
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w % ScreenWidth, 0);
    // The 4:3 shape checked by multiplying, which leaves no rounding to hide a mismatch: 1280x960
    // gives 3840 on both sides.
    EXPECT_EQ(w * 3, h * 4);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE);
    EXPECT_EQ(MouseReset(), -1);
    // The window's pixels are plain memory, not a GPU texture behind a renderer.
    EXPECT_EQ(SDL_GetRenderer(window), nullptr);
}

// Button changes wait in a queue and a MouseStatus call takes at most one, so a click shorter than
// a poll is not lost. In the second case the mask goes 2, 2+1=3, 3-2=1, 0. The side button uses up
// no poll: the first status already shows the left button.
TEST_F(WindowDisplayTest, EachMouseStatusSeesOneButtonChange) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, bool>> host; // button, down
        std::vector<uint16_t> seen;                 // by successive MouseStatus calls
    };
    const Case cases[] = {
        {"a click within one poll", {{SDL_BUTTON_LEFT, true}, {SDL_BUTTON_LEFT, false}}, {1, 0, 0}},
        {"right then left, released in order",
         {{SDL_BUTTON_RIGHT, true},
          {SDL_BUTTON_LEFT, true},
          {SDL_BUTTON_RIGHT, false},
          {SDL_BUTTON_LEFT, false}},
         {2, 3, 1, 0}},
        {"middle", {{SDL_BUTTON_MIDDLE, true}, {SDL_BUTTON_MIDDLE, false}}, {4, 0}},
        {"a side button is no button", {{SDL_BUTTON_X1, true}, {SDL_BUTTON_LEFT, true}}, {1, 1}},
    };
    for (const Case& c : cases) {
        // Starts the case with no button held, since the expected masks build on that.
        Mouse.buttons = 0;
        for (const auto& [button, down] : c.host) PushButton(button, down, 10, 10);
        std::vector<uint16_t> seen;
        for (std::size_t i = 0; i < c.seen.size(); ++i) {
            PollKeys(); // a keyboard poll in between takes no change
            seen.push_back(Poll().buttons);
        }
        EXPECT_EQ(seen, c.seen) << c.what;
        // The last case ends with the left button still down. The release and the two polls of
        // Settle leave nothing behind for whatever follows.
        PushButton(SDL_BUTTON_LEFT, false);
        Settle();
    }
}

// Moves and button changes stay in their order. Four polls give the press at 100,100, the move to
// 300,200 with the button still held, the release there, and then the move to 400,10. If the
// latest position overtook the queue, the press would be seen at 400,10 and a stroke would start
// in the wrong place.
TEST_F(WindowDisplayTest, AButtonChangeIsSeenWhereItHappened) {
    PushButton(SDL_BUTTON_LEFT, true, 100, 100);
    PushMotion(300, 200);
    PushButton(SDL_BUTTON_LEFT, false, 300, 200);
    PushMotion(400, 10);
    const Status pressed = Poll();
    EXPECT_EQ(pressed.buttons, 1);
    EXPECT_EQ(pressed.x, 100);
    EXPECT_EQ(pressed.y, 100);
    const Status moved = Poll();
    EXPECT_EQ(moved.buttons, 1) << "every position while the button is held";
    EXPECT_EQ(moved.x, 300);
    EXPECT_EQ(moved.y, 200);
    const Status released = Poll();
    EXPECT_EQ(released.buttons, 0);
    EXPECT_EQ(released.x, 300);
    EXPECT_EQ(released.y, 200);
    const Status after = Poll();
    EXPECT_EQ(after.x, 400);
    EXPECT_EQ(after.y, 10);
}

TEST_F(WindowDisplayTest, WindowPixelsMapToTheScreenPixelOfTheirBlock) {
    // Window size, a position in that window, and the screen pixel expected for it.
    struct Case {
        int width, height, wx, wy, x, y;
    };
    struct ModeCases {
        int16_t driver, mode;
        std::vector<Case> cases;
    };
    // A position is taken relative to the frame, scaled to the screen and rounded down; outside
    // the frame the nearest edge counts. At 1500x1000 the frame is 2x with borders of 110 and 20.
    // At 320x200, window column 291 gives (291-28)*640/264 = 637. With 350 rows in 960, window row
    // 2 gives 0.73, so row 0, and row 3 gives 1.09, so row 1.
    const ModeCases modes[] = {
        {VGA,
         2,
         {
             {640, 480, 0, 0, 0, 0},
             {640, 480, 639, 479, 639, 479},
             {640, 480, 320, 240, 320, 240},
             {1280, 960, 1, 1, 0, 0},
             {1280, 960, 2, 3, 1, 1},
             {1280, 960, 1279, 959, 639, 479},
             {1280, 960, 5000, -30, 639, 0}, // outside the window: the nearest edge
             {1500, 1000, 110, 20, 0, 0},    // frame 1280x960 at (110, 20)
             {1500, 1000, 109, 19, 0, 0},    // in the border: the nearest edge
             {1500, 1000, 1389, 979, 639, 479},
             {1500, 1000, 1499, 999, 639, 479},
             {1500, 1000, 50, 500, 0, 240},
             {2000, 1450, 40, 5, 0, 0}, // 3x: frame 1920x1440 at (40, 5)
             {2000, 1450, 42, 7, 0, 0},
             {2000, 1450, 43, 8, 1, 1},
             {320, 200, 28, 1, 0, 0},        // smaller: 264x198 at (28, 1)
             {320, 200, 291, 198, 637, 477}, // blocks under one pixel: not all reachable
             {320, 200, 292, 199, 639, 479},
             {320, 200, 160, 100, 320, 240},
         }},
        {EGA,
         1,
         {
             {1280, 960, 0, 2, 0, 0}, // 350 rows in 960: blocks of 2.74
             {1280, 960, 0, 3, 0, 1},
             {1280, 960, 1279, 959, 639, 349},
             {1280, 960, 0, 5000, 0, 349},
         }},
        {EGA,
         0,
         {
             {640, 480, 0, 2, 0, 0}, // 200 rows in 480: blocks of 2.4
             {640, 480, 0, 3, 0, 1},
             {640, 480, 639, 479, 639, 199},
         }},
    };
    for (const ModeCases& m : modes) {
        // A mode needs a fresh start, which also brings a new window, so the minimum size has to
        // be lowered again below. Without that SDL would hold the window above the 320x200 of the
        // small cases.
        ASSERT_NO_FATAL_FAILURE(Start(m.driver, m.mode));
        // As on a desktop smaller than 640x480, where the window may be smaller too.
        SDL_SetWindowMinimumSize(window, 1, 1);
        for (const Case& c : m.cases) {
            Resize(c.width, c.height);
            PushMotion(c.wx, c.wy);
            const Status s = Poll();
            EXPECT_EQ(s.x, c.x) << c.width << "x" << c.height << " at " << c.wx << "," << c.wy;
            EXPECT_EQ(s.y, c.y) << c.width << "x" << c.height << " at " << c.wx << "," << c.wy;
        }
    }
}

// The window is at 2x, so positions are halved first and then held to the ranges: 20,800 becomes
// 10,400 and ends at 100,60, while 301,111 becomes 150,55 and lies inside.
TEST_F(WindowDisplayTest, TheDriversPositionKeepsToTheRangesWhileTheHostPointerIsFree) {
    Resize(1280, 960);
    MouseSetXRange(100, 200);
    MouseSetYRange(50, 60);
    Poll();
    PushMotion(20, 800);
    Status s = Poll();
    EXPECT_EQ(s.x, 100);
    EXPECT_EQ(s.y, 60);
    PushMotion(301, 111);
    s = Poll();
    EXPECT_EQ(s.x, 150);
    EXPECT_EQ(s.y, 55);
    PushMotion(1000, 0);
    s = Poll();
    EXPECT_EQ(s.x, 200);
    EXPECT_EQ(s.y, 50);

    // Narrowing the ranges moves the driver's pointer, not the host's.
    int hostX = 0, hostY = 0;
    // SDL's own idea of the pointer, which pushed motion events do not change. A difference
    // between the two readings would therefore mean that the display had moved the host pointer.
    SDL_GetMouseState(&hostX, &hostY);
    MouseSetXRange(120, 130);
    s = Poll();
    EXPECT_EQ(s.x, 130);
    int afterX = 0, afterY = 0;
    SDL_GetMouseState(&afterX, &afterY);
    EXPECT_EQ(afterX, hostX);
    EXPECT_EQ(afterY, hostY);
}

// The expected window position is border plus block size times screen position, plus half a block
// rounded down. At 2x, 100 gives 200+1 = 201; at 3x, 639 gives 1917+1 = 1918; at 1x the position
// stays the same.
TEST_F(WindowDisplayTest, SettingThePositionPutsTheHostPointerInTheMiddleOfItsBlock) {
    struct Case {
        int width, height;
        int16_t x, y;
        int wx, wy;
    };
    const Case cases[] = {
        {1280, 960, 100, 50, 201, 101},
        {1500, 1000, 0, 0, 111, 21},
        {1920, 1440, 639, 479, 1918, 1438},
        {640, 480, 17, 400, 17, 400},
    };
    for (const Case& c : cases) {
        Resize(c.width, c.height);
        MouseSetPosition(c.x, c.y);
        Settle(); // the warp comes back as host motion
        int wx = 0, wy = 0;
        SDL_GetMouseState(&wx, &wy);
        EXPECT_EQ(wx, c.wx) << c.width << "x" << c.height;
        EXPECT_EQ(wy, c.wy) << c.width << "x" << c.height;
        // The warped position must map back to the pixel that was set; otherwise setting the
        // pointer would make it drift.
        const Status s = Poll();
        EXPECT_EQ(s.x, c.x);
        EXPECT_EQ(s.y, c.y);
    }
}

// Both ways SDL reports closing, the window event and the quit event, must arrive as one Esc.
// WaitingKeys empties the buffer in between, so the second check also shows that a later request
// is delivered again.
TEST_F(WindowDisplayTest, ClosingTheWindowPutsEscInTheKeyboardBuffer) {
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(WaitingKeys(), (std::vector<int>{27}));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    EXPECT_EQ(WaitingKeys(), (std::vector<int>{27}));
}

// Characters come from the text event and special keys from the key event, and a key that causes
// both must not count twice: Enter arrives as key and as "\r" but gives a single 13. Text is
// turned from UTF-8 into PC code page bytes, so a-umlaut becomes 0x84, and the euro sign, which
// has no byte there, gives nothing. With Alt held the text "s" is dropped in favour of 0 and 31.
TEST_F(WindowDisplayTest, HostKeysBecomePcKeys) {
    struct Case {
        const char* what;
        std::vector<std::pair<SDL_Keycode, uint16_t>> down;
        const char* text; // the typed text that follows, nullptr for none
        std::vector<int> bytes;
    };
    const Case cases[] = {
        {"a letter", {{SDLK_a, KMOD_NONE}}, "a", {'a'}},
        {"an umlaut", {{0xE4, KMOD_NONE}}, "\xC3\xA4", {0x84}},
        {"sharp s", {{0xDF, KMOD_NONE}}, "\xC3\x9F", {0xE1}},
        {"e acute from a dead key",
         {{SDLK_UNKNOWN, KMOD_NONE}, {SDLK_e, KMOD_NONE}},
         "\xC3\xA9",
         {0x82}},
        {"a character without a byte", {}, "\xE2\x82\xAC", {}},
        {"Enter", {{SDLK_RETURN, KMOD_NONE}}, "\r", {13}},
        {"F1", {{SDLK_F1, KMOD_NONE}}, nullptr, {0, 59}},
        {"Alt+S", {{SDLK_s, KMOD_LALT}}, "s", {0, 31}},
        {"Ctrl+S", {{SDLK_s, KMOD_LCTRL}}, nullptr, {19}},
        {"Down on the pad without Num Lock", {{SDLK_KP_2, KMOD_NONE}}, nullptr, {0, 80}},
    };
    for (const Case& c : cases) {
        for (const auto& [sym, mod] : c.down) PushKey(sym, mod);
        if (c.text) PushText(c.text);
        EXPECT_EQ(WaitingKeys(), c.bytes) << c.what;
    }
}

// WaitingKeys comes before the flag check because its polls are what make the display act on the
// key. Either Alt key works, and the empty result shows that Enter does not reach the program.
TEST_F(WindowDisplayTest, AltEnterSwitchesFullScreenAndIsNoKey) {
    PushKey(SDLK_RETURN, KMOD_LALT);
    EXPECT_EQ(WaitingKeys(), std::vector<int>{});
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
    PushKey(SDLK_RETURN, KMOD_RALT);
    EXPECT_EQ(WaitingKeys(), std::vector<int>{});
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
}

// With "vollbild = ja" the window opens as Alt+Enter leaves it, and Alt+Enter leaves it again.
TEST_F(WindowDisplayTest, VollbildOpensFullScreen) {
    ResetPlatformState();
    Config.fullScreen = true;
    SetDisplay(MakeWindowDisplay());
    int16_t driver = VGA, mode = 2;
    InitGraph(driver, mode, KLECKSO_SOURCE_DIR "/data/");
    ASSERT_EQ(GraphResult(), grOk);
    window = nullptr;
    for (Uint32 id = 1; id < 1000 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
    PushKey(SDLK_RETURN, KMOD_LALT);
    EXPECT_EQ(WaitingKeys(), std::vector<int>{});
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
}

// What the window shows, checked pixel by pixel.
void WindowDisplayTest::CheckFrameAndPointer() {
    // Fills the screen with a colour other than black, so that picture and border can be told
    // apart.
    SetFillStyle(SolidFill, 1);
    Bar(0, 0, 639, 479);
    Resize(1500, 1000); // frame 1280x960 at (110, 20)
    MouseSetPosition(100, 100);
    MouseShow();
    Settle();
    // A cleared flag means that the display has put the latest screen contents on the window.
    EXPECT_FALSE(Screen.dirty);
    const uint32_t blue = Colour(1);
    // The frame covers columns 110 to 1389 (110+1280-1) and rows 20 to 979. The checks take the
    // pixels on both sides of an edge, so a frame off by one window pixel fails.
    EXPECT_EQ(Shown(109, 500), 0u);
    EXPECT_EQ(Shown(110, 500), blue);
    EXPECT_EQ(Shown(1389, 979), blue);
    EXPECT_EQ(Shown(1390, 979), 0u);
    EXPECT_EQ(Shown(700, 19), 0u);
    EXPECT_EQ(Shown(700, 20), blue);
    // The arrow's tip (outline) at the pointer's pixel, white inside, scaled with the picture.
    const auto at = [&](int x, int y) { return Shown(110 + 2 * x, 20 + 2 * y); };
    EXPECT_EQ(at(100, 100), 0u);
    EXPECT_EQ(at(101, 102), 0xFFFFFFu);
    EXPECT_EQ(at(99, 100), blue);
    EXPECT_EQ(at(116, 100), blue);
    EXPECT_EQ(Screen.pixels[102 * ScreenWidth + 101], 1) << "the pointer is never on the screen";

    // Only 10 columns and 10 rows remain to the right of and below the tip, so the arrow has to be
    // clipped. The check at the old place shows that the picture under it is drawn again.
    MouseSetPosition(630, 470); // the arrow leaves its old place and is cut at the edges
    Settle();
    EXPECT_EQ(at(101, 102), blue);
    EXPECT_EQ(at(630, 470), 0u);
    EXPECT_EQ(at(631, 472), 0xFFFFFFu);
    MouseHide();
    Settle();
    EXPECT_EQ(at(631, 472), blue);

    // Drawing shows when the program waits.
    SetColor(15);
    PutPixel(300, 300, 15);
    Settle();
    EXPECT_EQ(at(300, 300), 0xFFFFFFu);
}

TEST_F(WindowDisplayTest, TheFrameIsCentredWithBlackBordersAndThePointerDrawnOverIt) {
    CheckFrameAndPointer();
}

TEST_F(WindowDisplayTest, AUserChosenRendererShowsTheSame) {
    // Must be set before Start, as SDL reads it when a renderer is created. The fixture's guard
    // takes it back after the test.
    env.Set("SDL_RENDER_DRIVER", "software");
    ASSERT_NO_FATAL_FAILURE(Start(VGA, 2));
    ASSERT_NE(SDL_GetRenderer(window), nullptr);
    CheckFrameAndPointer();
}

// Screens of 350 and 200 rows are stretched to the full window height. The last row begins at
// about window row 957 or 955, so a white pixel there shows at 959, while row 940 still has the
// fill colour in both modes.
TEST_F(WindowDisplayTest, TheLowModesFillTheSame43Frame) {
    for (const int16_t mode : {int16_t{1}, int16_t{0}}) {
        ASSERT_NO_FATAL_FAILURE(Start(EGA, mode));
        SetFillStyle(SolidFill, 4);
        Bar(0, 0, 639, GetMaxY());
        Resize(1280, 960);
        EXPECT_EQ(Shown(0, 0), Colour(4)) << mode;
        EXPECT_EQ(Shown(1279, 959), Colour(4)) << mode;
        PutPixel(639, GetMaxY(), 15);
        Settle();
        EXPECT_EQ(Shown(1279, 959), 0xFFFFFFu) << mode;
        EXPECT_EQ(Shown(1279, 940), Colour(4)) << mode;
    }
}

TEST_F(WindowDisplayTest, WhileAScriptDrivesInputTheHostIsIgnored) {
    std::string error;
    // Enough polls to keep the script running through the whole test. The end action set next does
    // nothing, so the end of the script has no effect here either.
    ASSERT_TRUE(LoadScriptText("polls 1000\n", error)) << error;
    SetScriptEndAction([](const std::string&) {});
    PushMotion(10, 10);
    PushButton(SDL_BUTTON_LEFT, true, 10, 10);
    PushKey(SDLK_a);
    PushText("a");
    // Pushed motion, button and keys leave no trace: the position is still the middle of the
    // 640x480 screen. They must be thrown away rather than kept for later, or they would appear in
    // the key check that follows.
    const Status s = Poll();
    EXPECT_EQ(s.buttons, 0);
    EXPECT_EQ(s.x, 319);
    EXPECT_EQ(s.y, 239);
    EXPECT_EQ(WaitingKeys(), std::vector<int>{});
    // Closing the window is the exception and gets through while a script runs, so a scripted run
    // can still be ended by hand.
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(WaitingKeys(), std::vector<int>{27});
}

TEST(WindowDisplayOpen, ADriverThatShowsNothingCountsAsNoDisplayUnlessNamed) {
    // Declared before the display, so it is destroyed after it and the environment stays as set
    // for the display's whole life.
    EnvironmentGuard env;
    env.Set("SDL_VIDEODRIVER", nullptr);
    env.Set("DISPLAY", nullptr);
    env.Set("WAYLAND_DISPLAY", nullptr);
    std::unique_ptr<Display> display = MakeWindowDisplay();
    std::string reason;
    EXPECT_FALSE(display->Open(reason));
    EXPECT_FALSE(reason.empty());

    // SDL tries the named drivers in order. With DISPLAY unset x11 cannot open, so offscreen is
    // reached, and it counts because it was named. The same object is used again, so a failed Open
    // must leave it fit for another try.
    env.Set("SDL_VIDEODRIVER", "x11,offscreen");
    reason.clear();
    EXPECT_TRUE(display->Open(reason)) << reason;
    display->Close();
}

TEST(WindowDisplayOpen, LeavesTheProgramsSignalHandlersAlone) {
    EnvironmentGuard env;
    env.Set("SDL_VIDEODRIVER", "offscreen");
    // The keyword is needed because a function has the same name as the type.
    struct sigaction before {
    }, after{};
    // With a null new action, sigaction only reports the current handler.
    sigaction(SIGINT, nullptr, &before);
    std::unique_ptr<Display> display = MakeWindowDisplay();
    std::string reason;
    ASSERT_TRUE(display->Open(reason)) << reason;
    // Read while the display is open. SDL can install its own SIGINT handler at start-up and
    // remove it on quitting, so a look after Close could miss it.
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    display->Close();
}

// The window destroyed by another client just before the program closes it: SDL's closing
// requests about it meet X errors. The window closes all the same and the program ends with its
// own status, whether it closes the window itself or leaves that to the end of the process.
// Xlib's own answer to such an error is an exit with status 1 from inside SDL's closing, whose
// clean-up then closes SDL a second time and may crash.
TEST(WindowDisplayClose, AnXErrorWhileTheWindowClosesEndsNothing) {
    const std::string xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    for (const bool byTheProgram : {true, false}) {
        SCOPED_TRACE(byTheProgram ? "closed by the program" : "closed by the end of the process");
        VirtualX x;
        ASSERT_TRUE(x.Start(xvfb)) << "Xvfb did not start";
        const auto showThenEnd = [&] {
#if defined(__SANITIZE_ADDRESS__)
            // What the window's system libraries keep to the end is no matter of this test's.
            __lsan_disable();
#endif
            setenv("DISPLAY", x.display.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            SetDisplay(MakeWindowDisplay());
            int16_t driver = VGA, mode = 2;
            InitGraph(driver, mode, KLECKSO_SOURCE_DIR "/data/");
            if (GraphResult() != grOk) std::_Exit(3);
            if (!DestroyWindowOf(x.display, "KLECKSO!")) std::_Exit(4);
            if (byTheProgram) CloseGraph();
            std::exit(0);
        };
        EXPECT_EXIT(showThenEnd(), ::testing::ExitedWithCode(0), "");
    }
}

// ---- build/kleckso in a window under a virtual X server

TEST(WindowEndToEnd, ARunInAWindowUnderAVirtualXServer) {
    const std::string xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualX x;
    // A missing Xvfb skips the test, but one that is installed and does not start is a failure.
    ASSERT_TRUE(x.Start(xvfb)) << "Xvfb did not start";

    RunOptions options;
    options.display = "window";
    options.env = {
        {"DISPLAY", x.display},
        {"SDL_VIDEODRIVER", "x11"},
        {"LSAN_OPTIONS", "suppressions=" KLECKSO_SOURCE_DIR "/tests/platform/window_leaks.supp"}};
    // The click puts ink at 100,100. The pointer then moves away before the shot, so that ink and
    // pointer can be checked at separate places.
    options.script = "idle\n"
                     "key Enter\n" // ends the greeting
                     "idle\n"
                     "click 100 100\n"
                     "move 200 150\n"
                     "idle\n"
                     "shot drawn.png\n"
                     "key Esc\n"
                     "idle\n"
                     "key J\n"
                     "idle\n"
                     "key Enter\n"; // ends the farewell
    const RunResult run = RunKleckso(options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const Shot shot = ReadShot(run.cwd + "/drawn.png");
    // Stops the test if the shot is missing or has another size, before pixels are looked up in
    // it.
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    EXPECT_EQ(shot.At(100, 100), 15);
    EXPECT_EQ(shot.At(101, 100), 0);
    // One right and two below the pointer at 200,150, the spot where the arrow is white inside. A
    // pointer drawn into the shot would show up here.
    EXPECT_EQ(shot.At(201, 152), 0) << "the pointer is never in a shot";
}

// The options demand a window, so the program has to end by itself with a code the caller can tell
// from success. Both output streams are printed if another code comes back.
TEST(WindowEndToEnd, NoDisplayEndsStartUpWithCode4) {
    RunOptions options;
    options.display = "window";
    options.script = "idle\n";
    options.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};
    const RunResult run = RunKleckso(options);
    EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
}

} // namespace
