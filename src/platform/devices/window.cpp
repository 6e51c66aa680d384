// The window display: the screen shown in an SDL2 window, the host's mouse and keyboard folded
// into the polled mouse driver and keyboard buffer.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/close_request.h"
#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/core/key_codes.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/devices/key_translation.h"
#include "platform/devices/poll.h"
#include "platform/devices/poll_pacer.h"
#include "platform/devices/window.h"
#include "platform/devices/window_desktop.h"
#include "platform/devices/window_frame.h"
#include "platform/devices/window_view.h"
#include "platform/devices/window_wake.h"
#include "platform/display.h"

namespace kleckso {

namespace {

constexpr char Title[] = "KLECKSO!";

// One clock for the pacer, the button times and the figures, so their values can be subtracted
// from each other.
int64_t SteadyUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

PresentFigures Figures;

// SDL numbers the middle button before the right one, while the mask has right as 2 and middle as
// 4. Other buttons give 0.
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

// SDL takes a comma-separated list here. Only the listed names are lowered, so driver must be
// lower case already: for "dummy", the list "x11,Dummy" fails on its first name by length and
// matches on its second.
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

struct WindowDisplay final : Display, PacerHost {
    bool videoUp = false;
    SDL_Window* window = nullptr;
    WindowView view;
    FullScreenState fullScreen;
    // Holds a reference to this object, so the display must stay where it was made.
    PollPacer pacer{*this};
    SignalWake wake;

    KeyFolding folding;
    // Filled by a fold call and emptied by the HandleKeys after it, so it is empty between events.
    std::vector<HostKey> keys;
    bool inputCame = false; // by the events handled since TakeIn began
    // When the host was last looked at: what a look finds came after it.
    int64_t lookedUs = 0;

    ~WindowDisplay() override { Close(); }

    bool Open(std::string& reason) override;
    void Close() override;
    bool HasMouse() override { return true; }
    void Poll(PollKind kind, bool waiting, bool driveInput) override {
        if (window != nullptr) pacer.Poll(kind, waiting, driveInput);
    }
    uint32_t PollsToLetPass() override { return window != nullptr ? pacer.PollsToLetPass() : 0; }

    int64_t NowUs() override;
    bool TakeIn(bool driveInput) override;
    void WaitForInput() override;
    bool Behind() override { return ViewBehind(view); }
    void Present() override;
    void MoveHostPointer(int16_t x, int16_t y) override;

    int ScreenHeight() const { return std::clamp(Screen.maxY + 1, 1, MaxScreenHeight); }
    FrameRect WindowFrame() const;
    void Handle(const SDL_Event& event, bool driveInput);
    void HandleKeys(bool driveInput, bool repeat);
    void HandleButton(const SDL_MouseButtonEvent& event);
    void ScreenPixel(int wx, int wy, int16_t& x, int16_t& y) const;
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
    WatchXErrors();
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

    folding = KeyFolding{};
    fullScreen = FullScreenState{};
    if (Config.fullScreen) ToggleFullScreen();
    if (!wake.Open(reason)) {
        Close();
        return false;
    }
    Present();
    pacer.Start();
    lookedUs = NowUs();
    pacer.Queue().SetChordWindow(int64_t{Config.chordMs} * 1000);
    return true;
}

// Closed once, even when the end of SDL ends the process and the display's destructor comes back
// here from an exit handler: the window is let go before SDL is asked to close anything.
void WindowDisplay::Close() {
    wake.Close();
    SDL_Window* const closing = std::exchange(window, nullptr);
    const bool quit = std::exchange(videoUp, false);
    if (XIsEnding()) return;
    if (quit) VideoEnds();
    CloseView(view);
    if (closing != nullptr) SDL_DestroyWindow(closing);
    if (quit) SDL_Quit();
}

int64_t WindowDisplay::NowUs() {
    return SteadyUs();
}

// The frame in the window's own coordinates, where mouse events are given.
FrameRect WindowDisplay::WindowFrame() const {
    int w = ScreenWidth, h = MaxScreenHeight;
    // Asked anew for each conversion, so a resized window counts at once.
    SDL_GetWindowSize(window, &w, &h);
    return PictureFrame(w, h);
}

void WindowDisplay::ScreenPixel(int wx, int wy, int16_t& x, int16_t& y) const {
    AreaToScreen(WindowFrame(), ScreenHeight(), wx, wy, x, y);
}

void WindowDisplay::Present() {
    const int64_t startUs = SteadyUs();
    ShowView(view);
    Figures.lastShownUs = SteadyUs();
    Figures.lastCostUs = Figures.lastShownUs - startUs;
    ++Figures.frames;
}

// The middle of a block that is not empty maps back to the same pixel in ScreenPixel, so the
// motion event SDL sends for the warp does not shift the position.
void WindowDisplay::MoveHostPointer(int16_t x, int16_t y) {
    int px = 0, py = 0;
    ScreenToArea(WindowFrame(), ScreenHeight(), x, y, px, py);
    SDL_WarpMouseInWindow(window, px, py);
}

void WindowDisplay::ToggleFullScreen() {
    SetFullScreen(window, !fullScreen.on, fullScreen);
    view.whole = true;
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
            // With printing on, the platform takes the print key as it takes the shot key.
            if (key.code == KeyCtrlP && PrintKeyTaken()) {
                if (!repeat) PrintKeyPressed();
                break;
            }
            if (driveInput) QueueKey(key.code);
            inputCame = inputCame || driveInput;
            break;
        case HostKey::Kind::Extended:
            if (driveInput) QueueExtendedKey(key.code);
            inputCame = inputCame || driveInput;
            break;
        }
    }
    keys.clear();
}

void WindowDisplay::HandleButton(const SDL_MouseButtonEvent& event) {
    int16_t x = 0, y = 0;
    ScreenPixel(event.x, event.y, x, y);
    // lookedUs still holds the previous look or the end of the last sleep, not this look, so the
    // two times bound when the click can have come.
    pacer.Queue().ButtonChanged(ButtonBit(event.button), event.type == SDL_MOUSEBUTTONDOWN, x, y,
                                {NowUs(), lookedUs});
}

void WindowDisplay::Handle(const SDL_Event& event, bool driveInput) {
    switch (event.type) {
    case SDL_QUIT:
        RequestClose();
        inputCame = true;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            RequestClose();
            inputCame = true;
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
        if (driveInput) {
            int16_t x = 0, y = 0;
            ScreenPixel(event.motion.x, event.motion.y, x, y);
            pacer.Queue().Moved(x, y);
            inputCame = true;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (driveInput) {
            HandleButton(event.button);
            inputCame = true;
        }
        break;
    case SDL_KEYDOWN:
        if (!Config.mayQuit && IsTeacherQuitKey(event.key.keysym.sym, event.key.keysym.mod)) {
            FoldEnd(folding, keys);
            HandleKeys(driveInput, false);
            folding.textDecided = true;
            if (event.key.repeat == 0) RequestCloseForTeacher();
            inputCame = true;
            break;
        }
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

bool WindowDisplay::TakeIn(bool driveInput) {
    inputCame = false;
    if (ComeToFront) {
        // Cleared before the window is raised, so a request that comes meanwhile is kept for the
        // next look.
        ComeToFront = 0;
        SDL_RestoreWindow(window);
        SDL_RaiseWindow(window);
        view.whole = true;
    }
    // Taken before the pump, so an event that arrives during the handling is not older than the
    // stored look. It is stored only after the loop, because HandleButton needs the previous
    // value.
    const int64_t lookingUs = NowUs();
    SDL_PumpEvents();
    std::array<SDL_Event, 64> events;
    int count = 0;
    // SDL_PeepEvents does not pump, so the loop empties the queue in batches of up to 64 and ends
    // at zero or at an error.
    while ((count = SDL_PeepEvents(events.data(), static_cast<int>(events.size()), SDL_GETEVENT,
                                   SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0) {
        for (int i = 0; i < count; ++i) Handle(events[static_cast<std::size_t>(i)], driveInput);
    }
    // With the queue empty, no text for the last key can follow in this look, so the folding is
    // ended and what it gives out is handled now.
    FoldEnd(folding, keys);
    HandleKeys(driveInput, false);
    lookedUs = lookingUs;
    return inputCame;
}

// SDL's wait sleeps in the host's event queue; a signal ends it through the wake's event.
void WindowDisplay::WaitForInput() {
    // With a null event SDL leaves what came in the queue, where the next TakeIn finds it.
    SDL_WaitEvent(nullptr);
    // What woke the wait came just now, not at the look before the sleep.
    lookedUs = NowUs();
}

} // namespace

PresentFigures WindowPresentFigures() {
    return Figures;
}
int64_t WindowClockUs() {
    return SteadyUs();
}

// Comes closed: until Open succeeds, polls have no effect.
std::unique_ptr<Display> MakeWindowDisplay() {
    return std::make_unique<WindowDisplay>();
}

} // namespace kleckso
