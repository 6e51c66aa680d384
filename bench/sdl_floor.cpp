// The least an SDL2 program can do to paint on motion: the floor that bench/window_speed.sh sets
// beside KLECKSO. A 1280x960 window of 2x2 blocks; while the left button is held each motion
// event draws a line of white blocks from the last position and sends just that rectangle; it
// sleeps in SDL_WaitEvent otherwise.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int Block = 2;
constexpr char Title[] = "floor";

void Plot(SDL_Surface* surface, Uint32 colour, int x, int y) {
    SDL_Rect r{x * Block, y * Block, Block, Block};
    SDL_FillRect(surface, &r, colour);
}

void Segment(SDL_Window* window, int x1, int y1, int x2, int y2) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    const Uint32 white = SDL_MapRGB(surface->format, 255, 255, 255);
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int error = dx + dy, x = x1, y = y1;
    for (;;) {
        Plot(surface, white, x, y);
        if (x == x2 && y == y2) break;
        const int twice = 2 * error;
        if (twice >= dy) error += dy, x += sx;
        if (twice <= dx) error += dx, y += sy;
    }
    SDL_Rect r{std::min(x1, x2) * Block, std::min(y1, y2) * Block, (dx + 1) * Block,
               (-dy + 1) * Block};
    SDL_UpdateWindowSurfaceRects(window, &r, 1);
}

} // namespace

int main(int, char**) {
    // Plain memory for the window's pixels, as KLECKSO keeps them.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow(Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          640 * Block, 480 * Block, 0);
    if (window == nullptr) return 1;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(window);
    int lastX = 0, lastY = 0;
    SDL_Event e;
    while (SDL_WaitEvent(&e) != 0) {
        if (e.type == SDL_QUIT) break;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            SDL_UpdateWindowSurface(window);
        } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
            lastX = e.button.x / Block;
            lastY = e.button.y / Block;
            Segment(window, lastX, lastY, lastX, lastY);
        } else if (e.type == SDL_MOUSEMOTION && (e.motion.state & SDL_BUTTON_LMASK) != 0) {
            const int x = e.motion.x / Block, y = e.motion.y / Block;
            Segment(window, lastX, lastY, x, y);
            lastX = x;
            lastY = y;
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
