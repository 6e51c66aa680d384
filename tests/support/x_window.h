#pragma once
// The program's window as another X client sees it: found by its title, asked to close as a
// window manager asks for the close button, its size hints and its icon read back.
#include <cstdint>
#include <string>
#include <vector>

struct XWindowFacts {
    bool found = false;
    int minWidth = 0, minHeight = 0;   // from WM_NORMAL_HINTS; 0 when it sets none
    int width = 0, height = 0;         // the window's own size
    int iconWidth = 0, iconHeight = 0; // the first icon of _NET_WM_ICON
    std::vector<uint32_t> icon;        // its pixels, 0xAARRGGBB, row-major
};

// The window of that title on the display; found is false when there is none.
XWindowFacts ReadWindow(const std::string& display, const std::string& title);

// WM_DELETE_WINDOW to the window of that title; returns once the X server has passed it on.
// False when there is no such window.
bool AskWindowToClose(const std::string& display, const std::string& title);

// The window of that title destroyed by another client, as a stray tool may do it; returns once
// the X server has done it. False when there is no such window.
bool DestroyWindowOf(const std::string& display, const std::string& title);

// Real input to the program's window through the X server's test extension, as a person's mouse
// and keyboard would give it, and what the window shows, read back from the server. Positions
// are screen pixels of the picture; the pointer goes to the middle of the pixel's block.
class XInput {
  public:
    XInput() = default;
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;
    ~XInput();

    // False while the display has no window of that title (or no test extension).
    bool Open(const std::string& display, const std::string& title);
    void MoveTo(int x, int y);
    void Button(bool down); // the left button
    // X's mouse buttons (1 left, 2 middle, 3 right) pressed one after another, gapMs apart, held
    // holdMs after the last press and let go in the same order: a hand's chord. The X server
    // keeps the times, so they do not depend on when this process runs.
    void ButtonChord(const std::vector<unsigned>& buttons, unsigned long gapMs,
                     unsigned long holdMs);
    void Key(const std::string& keysym);
    // The keys pressed in order and let go in the opposite order (Control_L, Alt_L, q); the X
    // server holds the first press back delayMs, so that the same chord again right after
    // one is not the desktop's key repeat (a press at the time of the release before it).
    void Chord(const std::vector<std::string>& keysyms, unsigned long delayMs = 0);
    // The colour the window shows for the screen pixel, 0xRRGGBB.
    uint32_t Shown(int x, int y);
    // The size of the window Open found, as the X server has it now, asked through the
    // connection Open made: each connection a look opens the server closes in its own time, and
    // a busy server runs out of them.
    bool WindowSize(int& width, int& height);

  private:
    void RootPoint(int x, int y, int& rootX, int& rootY) const;
    void* display = nullptr;
    unsigned long window = 0;
    int left = 0, top = 0, scale = 1; // the picture's frame on the root window
};

// A white window over the whole screen, mapped above every other until it ends: what is shown
// of the program then shows whether the program's window came to the front.
class XCover {
  public:
    explicit XCover(const std::string& display);
    XCover(const XCover&) = delete;
    XCover& operator=(const XCover&) = delete;
    ~XCover();

  private:
    void* display = nullptr;
    unsigned long window = 0;
};
