#pragma once
// The program's window as another X client sees it: found by its title, asked to close as a
// window manager asks for the close button, its size hints and its icon read back.
#include <cstdint>
#include <string>
#include <vector>

struct XWindowFacts {
    bool found = false;
    int minWidth = 0, minHeight = 0;   // from WM_NORMAL_HINTS; 0 when it sets none
    int iconWidth = 0, iconHeight = 0; // the first icon of _NET_WM_ICON
    std::vector<uint32_t> icon;        // its pixels, 0xAARRGGBB, row-major
};

// The window of that title on the display; found is false when there is none.
XWindowFacts ReadWindow(const std::string& display, const std::string& title);

// WM_DELETE_WINDOW to the window of that title; returns once the X server has passed it on.
// False when there is no such window.
bool AskWindowToClose(const std::string& display, const std::string& title);
