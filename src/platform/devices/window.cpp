// The window display: the screen shown in an SDL2 window, the host's mouse and keyboard folded
// into the polled mouse driver and keyboard buffer.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/core/close_request.h"
#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/core/key_codes.h"
#include "platform/core/screen.h"
#include "platform/devices/key_translation.h"
#include "platform/devices/poll.h"
#include "platform/devices/window.h"
#include "platform/devices/window_desktop.h"
#include "platform/devices/window_frame.h"
#include "platform/devices/window_view.h"
#include "platform/display.h"

namespace kleckso {

namespace {

constexpr char Title[] = "KLECKSO!";
constexpr int64_t PresentIntervalUs = 1000000 / 60;
constexpr int64_t BusyPumpIntervalUs = 4000;
// Busy polls between looks at the clock: a poll itself must stay a few nanoseconds.
constexpr uint32_t PollsPerClockCheck = 64;
// The longest sleep in the event queue: Ctrl+C in the terminal is seen this soon.
constexpr int WaitTimeoutMs = 20;
// A program that stops reading the mouse keeps at most this many host changes.
constexpr std::size_t MouseQueueLimit = 256;

int64_t NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

PresentFigures Figures;

uint16_t ButtonBit(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    case SDL_BUTTON_MIDDLE:
        return 4;
    default:
        return 0;
    }
}

// SDL falls back to drivers that show nothing; only a user who names one gets it.
bool ShowsNothing(std::string_view driver) {
    return driver == "offscreen" || driver == "dummy";
}

bool Requested(std::string_view driver) {
    const char* hint = std::getenv("SDL_VIDEODRIVER");
    if (hint == nullptr) return false;
    std::string_view list = hint;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        if (name.size() == driver.size() &&
            std::equal(name.begin(), name.end(), driver.begin(), [](char a, char b) {
                return SDL_tolower(static_cast<unsigned char>(a)) == b;
            })) {
            return true;
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// A host change of the mouse, waiting for the poll that may show it.
struct MouseChange {
    bool isButtons = false;
    uint16_t buttons = 0;
    int16_t x = 0, y = 0;
};

struct WindowDisplay final : Display {
    bool videoUp = false;
    SDL_Window* window = nullptr;
    WindowView view;
    bool fullScreen = false;

    int64_t lastPresentUs = 0;
    int64_t lastPumpUs = 0;
    uint32_t pollsSinceClock = 0;

    // The host pointer's screen pixel, and the driver's position as this display last left it.
    int16_t hostX = 0, hostY = 0;
    int16_t knownX = 0, knownY = 0;
    uint16_t hostButtons = 0;
    std::deque<MouseChange> mouseChanges;
    bool buttonsChangedThisPoll = false;

    KeyFolding folding;
    std::vector<HostKey> keys;

    ~WindowDisplay() override { Close(); }

    bool Open(std::string& reason) override;
    void Close() override;
    bool HasMouse() override { return true; }
    void Poll(PollKind kind, bool waiting, bool driveInput) override;

    int ScreenHeight() const { return std::clamp(Screen.maxY + 1, 1, MaxScreenHeight); }
    FrameRect WindowFrame() const;
    void Present();
    int Pump(bool driveInput);
    void Handle(const SDL_Event& event, bool driveInput);
    void HandleKeys(bool driveInput, bool repeat);
    void QueueMouse(const MouseChange& change);
    void QueueMotion(int wx, int wy);
    void ApplyMouseChanges(PollKind kind);
    void FollowProgramMove();
    void ToggleFullScreen();
};

bool WindowDisplay::Open(std::string& reason) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Closing the window is a request to the program (Esc), not the end of SDL.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The window's pixels stay in plain memory: SDL would otherwise put them in a GPU texture
    // (a GL context of some 100 MiB on a software GL path).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A painting left alone may let the screen saver come, as any other window does.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    AvoidUnreachableDisplays();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        reason = UserNamesVideoDriver() ? SDL_GetError() : NoDisplayReason();
        return false;
    }
    videoUp = true;
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if (ShowsNothing(driver) && !Requested(driver)) {
        reason = NoDisplayReason();
        Close();
        return false;
    }

    int scale = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        scale = std::max(1, std::min(usable.w / ScreenWidth, usable.h / MaxScreenHeight));
    }
    window = SDL_CreateWindow(Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              ScreenWidth * scale, MaxScreenHeight * scale, SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        reason = SDL_GetError();
        Close();
        return false;
    }
    if (!OpenView(view, window, reason)) {
        Close();
        return false;
    }
    FitWindowToDesktop(window);
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();

    hostX = knownX = Mouse.x;
    hostY = knownY = Mouse.y;
    hostButtons = 0;
    mouseChanges.clear();
    folding = KeyFolding{};
    fullScreen = false;
    Present();
    lastPumpUs = NowUs();
    return true;
}

void WindowDisplay::Close() {
    CloseView(view);
    if (window != nullptr) SDL_DestroyWindow(window);
    if (videoUp) SDL_Quit();
    window = nullptr;
    videoUp = false;
}

// The frame in the window's own coordinates, where mouse events are given.
FrameRect WindowDisplay::WindowFrame() const {
    int w = ScreenWidth, h = MaxScreenHeight;
    SDL_GetWindowSize(window, &w, &h);
    return PictureFrame(w, h);
}

void WindowDisplay::Present() {
    const int64_t startUs = NowUs();
    ShowView(view);
    lastPresentUs = startUs;
    Figures.lastShownUs = NowUs();
    Figures.lastCostUs = Figures.lastShownUs - startUs;
    ++Figures.frames;
}

void WindowDisplay::ToggleFullScreen() {
    fullScreen = !fullScreen;
    SDL_SetWindowFullscreen(window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    view.whole = true;
}

void WindowDisplay::QueueMouse(const MouseChange& change) {
    // Positions between two button changes matter only as the last one.
    if (!change.isButtons && !mouseChanges.empty() && !mouseChanges.back().isButtons) {
        mouseChanges.back() = change;
        return;
    }
    if (mouseChanges.size() >= MouseQueueLimit) {
        const MouseChange oldest = mouseChanges.front();
        mouseChanges.pop_front();
        if (oldest.isButtons) {
            Mouse.buttons = oldest.buttons;
        } else {
            MoveMouseTo(oldest.x, oldest.y);
            knownX = Mouse.x;
            knownY = Mouse.y;
        }
    }
    mouseChanges.push_back(change);
}

void WindowDisplay::QueueMotion(int wx, int wy) {
    MouseChange change;
    AreaToScreen(WindowFrame(), ScreenHeight(), wx, wy, change.x, change.y);
    hostX = change.x;
    hostY = change.y;
    QueueMouse(change);
}

// Positions show at any poll; a change of the buttons only at a MouseStatus poll, one per poll,
// and what came after it waits for the next poll.
void WindowDisplay::ApplyMouseChanges(PollKind kind) {
    while (!mouseChanges.empty() && !buttonsChangedThisPoll) {
        const MouseChange change = mouseChanges.front();
        if (change.isButtons) {
            if (kind != PollKind::MouseStatus) return;
            mouseChanges.pop_front();
            if (change.buttons == Mouse.buttons) continue;
            Mouse.buttons = change.buttons;
            buttonsChangedThisPoll = true;
            return;
        }
        mouseChanges.pop_front();
        MoveMouseTo(change.x, change.y);
        knownX = Mouse.x;
        knownY = Mouse.y;
    }
}

// The program moved the pointer (MouseSetPosition): the host pointer follows. A position that
// only the ranges moved leaves the host pointer free.
void WindowDisplay::FollowProgramMove() {
    if (Mouse.x == knownX && Mouse.y == knownY) return;
    knownX = Mouse.x;
    knownY = Mouse.y;
    if (Mouse.x == std::clamp(hostX, Mouse.xMin, Mouse.xMax) &&
        Mouse.y == std::clamp(hostY, Mouse.yMin, Mouse.yMax)) {
        return;
    }
    std::erase_if(mouseChanges, [](const MouseChange& c) { return !c.isButtons; });
    hostX = Mouse.x;
    hostY = Mouse.y;
    int px = 0, py = 0;
    ScreenToArea(WindowFrame(), ScreenHeight(), Mouse.x, Mouse.y, px, py);
    SDL_WarpMouseInWindow(window, px, py);
}

void WindowDisplay::HandleKeys(bool driveInput, bool repeat) {
    for (const HostKey& key : keys) {
        switch (key.kind) {
        case HostKey::Kind::ToggleFullScreen:
            if (!repeat) ToggleFullScreen();
            break;
        case HostKey::Kind::MarkShot:
            if (driveInput && !repeat) ShotKeyPressed();
            break;
        case HostKey::Kind::Char:
            if (driveInput) QueueKey(key.code);
            break;
        case HostKey::Kind::Extended:
            if (driveInput) QueueExtendedKey(key.code);
            break;
        }
    }
    keys.clear();
}

void WindowDisplay::Handle(const SDL_Event& event, bool driveInput) {
    switch (event.type) {
    case SDL_QUIT:
        RequestClose();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            RequestClose();
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                   event.window.event == SDL_WINDOWEVENT_RESTORED ||
                   event.window.event == SDL_WINDOWEVENT_SHOWN) {
            view.whole = true;
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
        view.whole = true;
        break;
    case SDL_RENDER_DEVICE_RESET:
        ResetView(view);
        break;
    case SDL_MOUSEMOTION:
        if (driveInput) QueueMotion(event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const uint16_t bit = ButtonBit(event.button.button);
        if (!driveInput || bit == 0) break;
        QueueMotion(event.button.x, event.button.y);
        if (event.type == SDL_MOUSEBUTTONDOWN) {
            hostButtons = static_cast<uint16_t>(hostButtons | bit);
        } else {
            hostButtons = static_cast<uint16_t>(hostButtons & ~bit);
        }
        MouseChange change;
        change.isButtons = true;
        change.buttons = hostButtons;
        QueueMouse(change);
        break;
    }
    case SDL_KEYDOWN:
        FoldKeyDown(folding, event.key.keysym.sym, event.key.keysym.mod, keys);
        HandleKeys(driveInput, event.key.repeat != 0);
        break;
    case SDL_TEXTINPUT:
        FoldText(folding, event.text.text, keys);
        HandleKeys(driveInput, false);
        break;
    default:
        break;
    }
}

// Takes in every host event that has come; gives their number.
int WindowDisplay::Pump(bool driveInput) {
    SDL_PumpEvents();
    std::array<SDL_Event, 32> events;
    int count = 0, total = 0;
    while ((count = SDL_PeepEvents(events.data(), static_cast<int>(events.size()), SDL_GETEVENT,
                                   SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0) {
        for (int i = 0; i < count; ++i) Handle(events[static_cast<std::size_t>(i)], driveInput);
        total += count;
    }
    FoldEnd(folding, keys);
    HandleKeys(driveInput, false);
    lastPumpUs = NowUs();
    return total;
}

void WindowDisplay::Poll(PollKind kind, bool waiting, bool driveInput) {
    if (window == nullptr) return;
    buttonsChangedThisPoll = false;
    if (driveInput) {
        FollowProgramMove();
    } else {
        mouseChanges.clear();
        knownX = Mouse.x;
        knownY = Mouse.y;
    }
    if (!mouseChanges.empty()) ApplyMouseChanges(kind);

    if (!waiting) {
        // Busy: the host is looked at a bounded number of times a second, never per poll.
        if (++pollsSinceClock < PollsPerClockCheck) return;
        pollsSinceClock = 0;
        const int64_t now = NowUs();
        if (now - lastPumpUs >= BusyPumpIntervalUs) {
            Pump(driveInput);
            ApplyMouseChanges(kind);
        }
        if (now - lastPresentUs >= PresentIntervalUs && ViewBehind(view)) Present();
        return;
    }

    // Waiting: show at once, then sleep in the event queue until something comes.
    pollsSinceClock = 0;
    const bool arrived = Pump(driveInput) > 0;
    ApplyMouseChanges(kind);
    if (driveInput && !arrived && mouseChanges.empty()) {
        if (ViewBehind(view)) Present();
        if (SDL_WaitEventTimeout(nullptr, WaitTimeoutMs) != 0) {
            Pump(driveInput);
            ApplyMouseChanges(kind);
        }
    }
    if (ViewBehind(view)) Present();
}

} // namespace

PresentFigures WindowPresentFigures() {
    return Figures;
}
int64_t WindowClockUs() {
    return NowUs();
}

std::unique_ptr<Display> MakeWindowDisplay() {
    return std::make_unique<WindowDisplay>();
}

} // namespace kleckso
