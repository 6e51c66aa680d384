// Sends one key press and release to the X window of the given title, as a person would type it:
// x_send_key TITLE KEYSYM (e.g. x_send_key 'KLECKSO!' Return). Exit 1 while no such window exists.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

#include "x_window_search.h"

namespace {

void Send(Display* display, Window window, int type, unsigned keycode) {
    XKeyEvent event{};
    event.type = type;
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = keycode;
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
               reinterpret_cast<XEvent*>(&event));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: x_send_key TITLE KEYSYM\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_send_key: no X display\n");
        return 2;
    }
    const Window window = kleckso::FindWindowByTitle(display, DefaultRootWindow(display), argv[1]);
    const KeySym keysym = XStringToKeysym(argv[2]);
    if (window == 0 || keysym == NoSymbol) {
        XCloseDisplay(display);
        return 1;
    }
    const unsigned keycode = XKeysymToKeycode(display, keysym);
    Send(display, window, KeyPress, keycode);
    Send(display, window, KeyRelease, keycode);
    XFlush(display);
    XCloseDisplay(display);
    return 0;
}
