/*
 * Fits SDL's window to the desktop it opens on: steers the choice of video driver by the
 * environment, words the failure when no display can be opened, sets minimum size and icon, and
 * switches full screen. Under X11 it also puts its own error handlers in front of Xlib's.
 * WatchXErrors and VideoEnds turn one flag off and on, which decides whether a refused X request
 * is passed on or dropped. A second flag, set just before Xlib's own handler runs, tells the
 * display's Close to leave SDL alone.
 */
#include "platform/devices/window_desktop.h"

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/core/screen.h"
#include "platform/cp437.h"
#include "platform/devices/icon.h"

namespace kleckso {

namespace {

// The size of the window's own icon: window managers scale it for the title bar and task list.
constexpr int WindowIconSize = 64;

// Unset and empty count as the same. The view points into the environment itself, so it holds only
// until that variable is changed.
std::string_view Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The socket a Wayland client would connect to; empty when none can be named.
std::string WaylandSocket() {
    const std::string_view display = Variable("WAYLAND_DISPLAY");
    if (!display.empty() && display.front() == '/') return std::string(display);
    const std::string_view runtime = Variable("XDG_RUNTIME_DIR");
    if (runtime.empty()) return {};
    // With XDG_RUNTIME_DIR=/run/user/1000 and no WAYLAND_DISPLAY this gives
    // /run/user/1000/wayland-0. Only the name is built; whether a socket is there is not looked
    // at.
    return std::string(runtime) + "/" + std::string(display.empty() ? "wayland-0" : display);
}

// A name from the environment in the program's code page; a character without a form there
// becomes "?".
std::string Shown(std::string_view utf8) {
    std::string cp437;
    if (Utf8ToCp437(utf8, cp437)) return cp437;
    std::string plain(utf8);
    std::replace_if(
        plain.begin(), plain.end(), [](char c) { return (c & 0x80) != 0; }, '?');
    return plain;
}

// A window manager of today names its window on the root window (_NET_SUPPORTING_WM_CHECK); one
// without that property would not take the full-screen request either. Off X, SDL's own way holds.
bool WindowManagerLooksAfter(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL fills the struct only for a caller that has put its version in first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_FALSE) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem != SDL_SYSWM_X11) return true;
    ::Display* x = info.info.x11.display;
    // True asks for the atom only if it exists already: when no client has ever named it, no
    // window can carry the property.
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Success alone proves nothing, as a missing property is reported that way too, with type
    // None; hence the look at type and count.
    const bool named = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &data) == Success &&
                       type == XA_WINDOW && count == 1;
    if (data != nullptr) XFree(data);
    return named;
#else
    return true;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
XErrorHandler XlibHandler = nullptr;
XIOErrorHandler XlibIOHandler = nullptr;
// Read on whichever thread Xlib meets the error.
std::atomic<bool> Quitting{false};
std::atomic<bool> Ending{false};

int OnXError(::Display* display, XErrorEvent* error) {
    if (Quitting || XlibHandler == nullptr) return 0;
    // Set before the call, since Xlib's default handler exits from within it and the exit handlers
    // already ask XIsEnding.
    Ending = true;
    return XlibHandler(display, error);
}

int OnXIOError(::Display* display) {
    Ending = true;
    return XlibIOHandler != nullptr ? XlibIOHandler(display) : 0;
}
#endif

} // namespace

bool UserNamesVideoDriver() {
    return !Variable("SDL_VIDEODRIVER").empty();
}

// Over an empty SDL_VIDEODRIVER too, which SDL would take as its own default.
void AvoidUnreachableDisplays() {
    if (UserNamesVideoDriver() || !WaylandSocket().empty()) {
        // Takes back the override an earlier call may have set, so that the environment decides
        // again.
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        return;
    }
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,kmsdrm", SDL_HINT_OVERRIDE);
}

std::string NoDisplayReason() {
    const std::string_view x = Variable("DISPLAY");
    const std::string_view wayland = Variable("WAYLAND_DISPLAY");
    std::vector<std::string> tried;
    if (!x.empty()) tried.push_back("X-Anzeige DISPLAY=" + Shown(x));
    if (!wayland.empty()) {
        const std::string socket = WaylandSocket();
        tried.push_back(socket.empty()
                            ? "Wayland-Anzeige " + Shown(wayland) + " (XDG_RUNTIME_DIR fehlt)"
                            : "Wayland-Socket " + Shown(socket));
    }
    if (tried.empty()) return "weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt";
    std::string reason = tried.front();
    // There are at most two entries, so front and back name them all.
    if (tried.size() > 1) reason += " und " + tried.back();
    return reason + " nicht erreichbar";
}

void FitWindowToDesktop(SDL_Window* window) {
    int minWidth = ScreenWidth, minHeight = MaxScreenHeight;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window), &usable) == 0) {
        // A usable area of 1366x440 gives a minimum of 640x440. The lower bound of 1 is there
        // because SDL refuses a minimum of zero.
        minWidth = std::clamp(usable.w, 1, ScreenWidth);
        minHeight = std::clamp(usable.h, 1, MaxScreenHeight);
    }
    SDL_SetWindowMinimumSize(window, minWidth, minHeight);

    std::vector<uint8_t> rgba = IconRgba(WindowIconSize, Screen.palette);
    // The surface borrows the pixels of rgba, which must outlive it; SDL_SetWindowIcon makes its
    // own copy, so both may go afterwards.
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), WindowIconSize, WindowIconSize, 32,
                                           WindowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

void WatchXErrors() {
#if defined(SDL_VIDEO_DRIVER_X11)
    // SDL keeps the handler it finds and puts it back at its end.
    if (XlibHandler == nullptr) {
        // Only once per process: a second call would get OnXError back as the previous handler,
        // and it would then call itself without end.
        XlibHandler = XSetErrorHandler(OnXError);
        XlibIOHandler = XSetIOErrorHandler(OnXIOError);
    }
    Quitting = false;
#endif
}

void VideoEnds() {
#if defined(SDL_VIDEO_DRIVER_X11)
    Quitting = true;
#endif
}

bool XIsEnding() {
#if defined(SDL_VIDEO_DRIVER_X11)
    return Ending;
#else
    return false;
#endif
}

void SetFullScreen(SDL_Window* window, bool on, FullScreenState& state) {
    // A repeated "on" must not get further, or the covering size would be saved over the window's
    // old place.
    if (on == state.on) return;
    state.on = on;
    if (on && !WindowManagerLooksAfter(window)) {
        SDL_Rect display;
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &display) == 0) {
            state.byHand = true;
            SDL_GetWindowPosition(window, &state.windowed.x, &state.windowed.y);
            SDL_GetWindowSize(window, &state.windowed.w, &state.windowed.h);
            SDL_SetWindowBordered(window, SDL_FALSE);
            SDL_SetWindowPosition(window, display.x, display.y);
            SDL_SetWindowSize(window, display.w, display.h);
            return;
        }
    }
    // The way out follows how full screen was entered, not whether a window manager is there now.
    if (!on && state.byHand) {
        state.byHand = false;
        SDL_SetWindowPosition(window, state.windowed.x, state.windowed.y);
        SDL_SetWindowSize(window, state.windowed.w, state.windowed.h);
        SDL_SetWindowBordered(window, SDL_TRUE);
        return;
    }
    SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

} // namespace kleckso
