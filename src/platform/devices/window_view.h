#pragma once
// Showing the screen in the window: the picture in its frame, black borders, the arrow pointer.
#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/screen.h"
#include "platform/devices/window_frame.h"

namespace kleckso {

struct WindowView {
    SDL_Window* window = nullptr;
    // Only when the user chose one (SDL_RENDER_DRIVER), or the window's pixels are not 32-bit;
    // otherwise the picture is scaled straight onto the window's surface, and only what
    // changed is sent.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_PixelFormat* format = nullptr; // of `picture`
    int pictureHeight = 0;
    std::vector<uint32_t> picture = std::vector<uint32_t>(ScreenPixels);
    std::array<uint8_t, ScreenPixels> shown{}; // Screen.pixels as last shown
    FrameRect frame{};
    std::vector<int> columnOf, rowOf; // the screen pixel of each frame column and row
    bool whole = true;                // everything is to be drawn anew
    bool pointerShown = false;
    int16_t pointerX = 0, pointerY = 0;
};

bool OpenView(WindowView& view, SDL_Window* window, std::string& reason);
void CloseView(WindowView& view);
// The screen or the pointer has changed since the window last showed them.
bool ViewBehind(const WindowView& view);
void ShowView(WindowView& view);
// After a device reset: textures are gone.
void ResetView(WindowView& view);

} // namespace kleckso
