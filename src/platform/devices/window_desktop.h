#pragma once
// What makes the window one of the desktop's own: its icon, a size that never hides a pixel, and
// a message a user can act on when there is no display to open it on.
#include <string>

#include <SDL_rect.h>

struct SDL_Window;

namespace kleckso {

// Before SDL starts its video: when no Wayland socket can be named, SDL is kept from looking for
// one, which would only fill the console with its own complaints. A driver the user names in
// SDL_VIDEODRIVER is left alone.
void AvoidUnreachableDisplays();

// SDL_VIDEODRIVER names a driver (an empty one names none).
bool UserNamesVideoDriver();

// In German, code page 437: which display could not be reached (DISPLAY, the Wayland socket).
std::string NoDisplayReason();

// The icon in the palette of the screen, and a minimum size of 640x480, or the desktop's usable
// area where that is smaller.
void FitWindowToDesktop(SDL_Window* window);

// Before SDL starts its video, and as the window's end begins, before SDL is asked to close
// anything: from then on what the X server refuses of the requests still on their way is
// ignored (SDL's wake-up for the window it has just destroyed reaches the server after the
// window at times; a window another client destroyed fails every request of the end), where
// Xlib's own handler would end the program with status 1 in the middle of SDL's end. Any other
// refusal, and a lost connection, go to Xlib's handlers as before.
void WatchXErrors();
void VideoEnds();

// Xlib's handler is ending the process from inside SDL: the end's clean-up must leave SDL alone,
// or it closes SDL a second time inside the first and crashes.
bool XIsEnding();

// Full screen as the desktop gives it: a window manager is asked for it. On an X server without
// one (a kiosk session), where nobody would answer and SDL would still draw for the whole
// display, the window itself is laid over the display without borders, and put back where it was
// when full screen ends.
struct FullScreenState {
    bool on = false;
    bool byHand = false; // laid over the display by the program
    SDL_Rect windowed{}; // where the window was before
};
void SetFullScreen(SDL_Window* window, bool on, FullScreenState& state);

} // namespace kleckso
