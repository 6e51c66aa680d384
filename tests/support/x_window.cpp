/*
 * Acts on a program's window from outside, as a separate X client: it reads the window's
 * properties, closes or destroys it, sends pointer and key input, reads pixels and covers the
 * screen. The free functions open a connection for one call and find the window by title. XInput
 * keeps its connection, and its Open must succeed first, because it stores the window, offset and
 * scale by which the other methods turn picture coordinates into screen coordinates.
 */
#include "x_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstring>

#include "x_window_search.h"

namespace {

// Reads the first icon of _NET_WM_ICON: width, height, then one value a pixel, so a 16x16 icon
// takes 258 items. Without the property the facts stay as they are.
void ReadIcon(Display* display, Window window, XWindowFacts& facts) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    if (XGetWindowProperty(display, window, icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) != Success ||
        data == nullptr) {
        return;
    }
    // Format 32 comes as longs, whatever their size.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    if (format == 32 && items >= 2) {
        facts.iconWidth = static_cast<int>(values[0]);
        facts.iconHeight = static_cast<int>(values[1]);
        const unsigned long pixels = static_cast<unsigned long>(facts.iconWidth) *
                                     static_cast<unsigned long>(facts.iconHeight);
        // The second condition stops at the end of the data when the property holds fewer pixels
        // than its size claims.
        for (unsigned long i = 0; i < pixels && 2 + i < items; ++i) {
            facts.icon.push_back(static_cast<uint32_t>(values[2 + i]));
        }
    }
    XFree(data);
}

} // namespace

// found stays false both when the display cannot be opened and when no window has the title.
XWindowFacts ReadWindow(const std::string& name, const std::string& title) {
    XWindowFacts facts;
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return facts;
    const Window window = kleckso::FindWindowByTitle(display, DefaultRootWindow(display), title);
    if (window != 0) {
        facts.found = true;
        XSizeHints hints{};
        long supplied = 0;
        // The minimum counts only if the program set its flag; otherwise the fields mean nothing.
        if (XGetWMNormalHints(display, window, &hints, &supplied) != 0 &&
            (hints.flags & PMinSize) != 0) {
            facts.minWidth = hints.min_width;
            facts.minHeight = hints.min_height;
        }
        ReadIcon(display, window, facts);
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) != 0) {
            facts.width = attributes.width;
            facts.height = attributes.height;
        }
    }
    XCloseDisplay(display);
    return facts;
}

// Sends the message a window manager sends when the user closes a window. The program decides what
// to do with it, so true means that the window was found and asked, not that it has closed.
bool AskWindowToClose(const std::string& name, const std::string& title) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    const Window window = kleckso::FindWindowByTitle(display, DefaultRootWindow(display), title);
    if (window != 0) {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return window != 0;
}

// Unlike AskWindowToClose, this removes the window at the server without the program having a say.
bool DestroyWindowOf(const std::string& name, const std::string& title) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    const Window window = kleckso::FindWindowByTitle(display, DefaultRootWindow(display), title);
    if (window != 0) {
        XDestroyWindow(display, window);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return window != 0;
}

XInput::~XInput() {
    if (display != nullptr) XCloseDisplay(static_cast<Display*>(display));
}

// May be called again until it gives true, for instance while the program is still starting: the
// connection is kept, and name is then no longer used. A window that moves or changes size
// afterwards needs another call, as offset and scale are worked out here.
bool XInput::Open(const std::string& name, const std::string& title) {
    if (display == nullptr) display = XOpenDisplay(name.c_str());
    auto* x = static_cast<Display*>(display);
    int event = 0, error = 0, major = 0, minor = 0;
    if (x == nullptr || !XTestQueryExtension(x, &event, &error, &major, &minor)) return false;
    window = kleckso::FindWindowByTitle(x, DefaultRootWindow(x), title);
    XWindowAttributes attributes{};
    // A window that exists but is not yet viewable counts as not ready.
    if (window == 0 || XGetWindowAttributes(x, window, &attributes) == 0 ||
        attributes.map_state != IsViewable) {
        return false;
    }
    Window child = 0;
    // Gives the window's top left corner in screen coordinates, whatever windows it is nested in.
    XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &left, &top, &child);
    // The picture fills the largest 4:3 frame of whole multiples, centred.
    scale = std::max(1, std::min(attributes.width / 640, attributes.height / 480));
    // For a window of 1300x1000 the scale is 2 and the frame 1280x960, so left grows by 10 and top
    // by 20.
    left += (attributes.width - 640 * scale) / 2;
    top += (attributes.height - 480 * scale) / 2;
    return true;
}

// Aims at the middle of the scaled pixel, not its edge. With scale 2 and left 10, picture column
// 10 lands on 10 + 20 + 1 = 31.
void XInput::RootPoint(int x, int y, int& rootX, int& rootY) const {
    rootX = left + x * scale + scale / 2;
    rootY = top + y * scale + scale / 2;
}

void XInput::MoveTo(int x, int y) {
    auto* d = static_cast<Display*>(display);
    int rootX = 0, rootY = 0;
    RootPoint(x, y, rootX, rootY);
    XTestFakeMotionEvent(d, -1, rootX, rootY, CurrentTime);
    // Xlib buffers requests; without the flush the movement could wait here until some later call.
    XFlush(d);
}

// Button 1 stays down until a call with false, so a drag is made with MoveTo in between.
void XInput::Button(bool down) {
    auto* d = static_cast<Display*>(display);
    XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
    XFlush(d);
}

// The last argument of each fake event is a delay in milliseconds that the server keeps, so this
// returns at once; CurrentTime is 0, no delay. Buttons {1, 3} with gap 20 and hold 100: 1 goes
// down at 0, 3 at 20, and both are released at 120.
void XInput::ButtonChord(const std::vector<unsigned>& buttons, unsigned long gapMs,
                         unsigned long holdMs) {
    auto* d = static_cast<Display*>(display);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        XTestFakeButtonEvent(d, buttons[i], True, i == 0 ? CurrentTime : gapMs);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        XTestFakeButtonEvent(d, buttons[i], False, i == 0 ? holdMs : CurrentTime);
    XFlush(d);
}

void XInput::Chord(const std::vector<std::string>& keysyms, unsigned long delayMs) {
    auto* d = static_cast<Display*>(display);
    std::vector<KeyCode> codes;
    for (const std::string& keysym : keysyms)
        codes.push_back(XKeysymToKeycode(d, XStringToKeysym(keysym.c_str())));
    // The delay applies before the first key alone; the others follow at once.
    for (KeyCode code : codes) {
        XTestFakeKeyEvent(d, code, True, delayMs);
        delayMs = CurrentTime;
    }
    // Released in reverse, so that a modifier named first, as in Control_L and c, is held until
    // the other key is up.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(d, *code, False, CurrentTime);
    XFlush(d);
}

// Presses the physical key without modifiers, so a symbol that needs Shift has to go through
// Chord.
void XInput::Key(const std::string& keysym) {
    auto* d = static_cast<Display*>(display);
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XFlush(d);
}

// Reads from the root window, so it sees what is on the screen there, including another window
// lying on top. The result is masked to 24 bits, so the failure value 0xFFFFFFFF cannot be
// mistaken for a colour.
uint32_t XInput::Shown(int x, int y) {
    auto* d = static_cast<Display*>(display);
    int rootX = 0, rootY = 0;
    RootPoint(x, y, rootX, rootY);
    XImage* image = XGetImage(d, DefaultRootWindow(d), rootX, rootY, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xFFFFFFFFu;
    const auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return pixel;
}

// Asks the server for the present size; the offset and scale from Open are left alone.
bool XInput::WindowSize(int& width, int& height) {
    auto* d = static_cast<Display*>(display);
    XWindowAttributes attributes{};
    if (d == nullptr || window == 0 || XGetWindowAttributes(d, window, &attributes) == 0) {
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    return true;
}

// Covers the whole screen with a white window until the object goes. XSync makes sure the server
// has handled the requests before the constructor returns.
XCover::XCover(const std::string& name) {
    auto* d = XOpenDisplay(name.c_str());
    display = d;
    if (d == nullptr) return;
    const int screen = DefaultScreen(d);
    window = XCreateSimpleWindow(
        d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
        static_cast<unsigned>(DisplayHeight(d, screen)), 0, 0, WhitePixel(d, screen));
    XMapRaised(d, window);
    XSync(d, False);
}

XCover::~XCover() {
    auto* d = static_cast<Display*>(display);
    // Without a connection no window was made, so there is nothing to undo.
    if (d == nullptr) return;
    XDestroyWindow(d, window);
    XCloseDisplay(d);
}
