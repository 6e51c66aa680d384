/*
 * Draws the screen's 16-colour pixels and the arrow pointer into a centred frame of the window, on
 * one of two paths that OpenView picks. ShowView finds what differs from the last showing, paints
 * that rectangle as 32-bit pixels into view.picture, and then either scales it onto the window
 * surface or uploads the picture as a texture for the renderer. The flag view.whole links the
 * steps: a new format, height or surface frame sets it and so forces a full repaint, and a
 * completed showing clears it.
 */
#include "platform/devices/window_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/core/input_state.h"
#include "platform/devices/pointer_shape.h"

namespace kleckso {

namespace {

// A rectangle of screen pixels, both corners included.
struct Area {
    // The start values form an empty area that Add can grow from: min and max replace all four of
    // them with the corners of the first real area.
    int x1 = ScreenWidth, y1 = MaxScreenHeight, x2 = -1, y2 = -1;
    bool Empty() const { return x1 > x2 || y1 > y2; }
    void Add(const Area& a) {
        if (a.Empty()) return;
        x1 = std::min(x1, a.x1);
        y1 = std::min(y1, a.y1);
        x2 = std::max(x2, a.x2);
        y2 = std::max(y2, a.y2);
    }
    // A pointer may hang over the screen's edge. One that lies wholly outside comes out with
    // crossed corners, which Empty reports.
    Area Clipped(int height) const {
        return {std::max(x1, 0), std::max(y1, 0), std::min(x2, ScreenWidth - 1),
                std::min(y2, height - 1)};
    }
};

Area PointerArea(int16_t x, int16_t y) {
    return {x, y, x + PointerSize - 1, y + PointerSize - 1};
}

// maxY is the last row, so 349 gives a height of 350. The upper limit keeps the picture within the
// texture's MaxScreenHeight rows.
int ScreenHeight() {
    return std::clamp(Screen.maxY + 1, 1, MaxScreenHeight);
}

void SetFormat(WindowView& view, Uint32 format) {
    if (view.format != nullptr && view.format->format == format) return;
    if (view.format != nullptr) SDL_FreeFormat(view.format);
    view.format = SDL_AllocFormat(format);
    // Pixels already in the picture were mapped for the old format, so none of them can be kept.
    view.whole = true;
}

// The screen pixels that differ from what was shown; those are then taken as shown.
Area ChangedArea(WindowView& view, int height) {
    Area changed;
    const int bottom = std::min(Screen.changedBottom, height - 1);
    for (int y = std::max(Screen.changedTop, 0); y <= bottom; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * ScreenWidth;
        const uint8_t* now = Screen.pixels.data() + row;
        uint8_t* before = view.shown.data() + row;
        if (std::memcmp(now, before, ScreenWidth) == 0) continue;
        // The row is known to differ, so both searches stop without a bounds check. Differences at
        // columns 12 and 40 give 12 to 40, equal pixels between them included.
        int first = 0, last = ScreenWidth - 1;
        while (now[first] == before[first]) ++first;
        while (now[last] == before[last]) --last;
        changed.Add({first, y, last, y});
        std::memcpy(before, now, ScreenWidth);
    }
    return changed;
}

// The area's palette indices, then the pointer over them, into the picture.
void Paint(WindowView& view, const Area& area) {
    std::array<uint32_t, 16> colours;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const Rgb c = Screen.palette[i];
        colours[i] = SDL_MapRGB(view.format, c.r, c.g, c.b);
    }
    for (int y = area.y1; y <= area.y2; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * ScreenWidth;
        for (int x = area.x1; x <= area.x2; ++x) {
            // The mask keeps the index within the 16 colours mapped above.
            view.picture[row + x] = colours[Screen.pixels[row + x] & 0x0F];
        }
    }
    // AreaToShow has counted the pointer's place into the area, so the pointer lands on freshly
    // painted background.
    if (!Mouse.shown) return;
    DrawPointer(view.picture.data(), view.pictureHeight, Mouse.x, Mouse.y,
                SDL_MapRGB(view.format, 0, 0, 0), SDL_MapRGB(view.format, 255, 255, 255));
}

// What has to be painted anew; the area of everything when the view is whole.
Area AreaToShow(WindowView& view) {
    const int height = view.pictureHeight;
    if (view.whole) {
        // Later calls compare against this copy, so it must match the screen even though no
        // comparison is made here.
        std::memcpy(view.shown.data(), Screen.pixels.data(),
                    static_cast<std::size_t>(height) * ScreenWidth);
        return {0, 0, ScreenWidth - 1, height - 1};
    }
    Area area;
    if (Screen.dirty) area = ChangedArea(view, height);
    // Repainting the old place erases the pointer there. Old and new place share one bounding
    // rectangle, so a long jump also repaints what lies between.
    if (view.pointerShown) area.Add(PointerArea(view.pointerX, view.pointerY));
    if (Mouse.shown) area.Add(PointerArea(Mouse.x, Mouse.y));
    return area.Clipped(height);
}

void FitFrame(WindowView& view, int width, int height) {
    const FrameRect frame = PictureFrame(width, height);
    // An unchanged frame is not enough to keep the tables: rowOf also depends on pictureHeight,
    // whose change ShowView announces through view.whole.
    if (frame == view.frame && static_cast<int>(view.columnOf.size()) == frame.w &&
        static_cast<int>(view.rowOf.size()) == frame.h && !view.whole) {
        return;
    }
    view.frame = frame;
    view.columnOf.resize(static_cast<std::size_t>(frame.w));
    view.rowOf.resize(static_cast<std::size_t>(frame.h));
    for (int d = 0; d < frame.w; ++d) {
        view.columnOf[static_cast<std::size_t>(d)] =
            static_cast<int>(static_cast<int64_t>(d) * ScreenWidth / frame.w);
    }
    // Division rounds down: with 350 screen rows in a frame 480 high, frame rows 0 and 1 both show
    // row 0, and frame row 2 shows row 1.
    for (int d = 0; d < frame.h; ++d) {
        view.rowOf[static_cast<std::size_t>(d)] =
            static_cast<int>(static_cast<int64_t>(d) * view.pictureHeight / frame.h);
    }
    view.whole = true;
}

// The window pixels that show the area's blocks.
SDL_Rect Blocks(const WindowView& view, const Area& area) {
    const FrameRect& f = view.frame;
    // An area includes its last pixel, so the block after it marks the end. Neighbouring areas
    // therefore meet without gap or overlap.
    const int left = BlockStart(area.x1, f.w, ScreenWidth);
    const int right = BlockStart(area.x2 + 1, f.w, ScreenWidth);
    const int top = BlockStart(area.y1, f.h, view.pictureHeight);
    const int bottom = BlockStart(area.y2 + 1, f.h, view.pictureHeight);
    return {f.x + left, f.y + top, right - left, bottom - top};
}

// Nearest-neighbour scaling of the area's blocks onto a 32-bit surface.
// A window row that shows the same screen row as the one above it is a copy of that one.
void Scale(const WindowView& view, SDL_Surface* surface, const SDL_Rect& blocks) {
    const auto rowBytes = static_cast<std::size_t>(blocks.w) * sizeof(uint32_t);
    const uint32_t* previous = nullptr;
    int previousRow = -1;
    for (int dy = blocks.y; dy < blocks.y + blocks.h; ++dy) {
        // The tables count from the frame's corner, while blocks holds window coordinates, hence
        // the subtraction here and for the columns.
        const int sy = view.rowOf[static_cast<std::size_t>(dy - view.frame.y)];
        // The pitch counts bytes and may exceed the row's pixels, so the row offset is added
        // before the cast and blocks.x after it.
        auto* target =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                        static_cast<std::ptrdiff_t>(dy) * surface->pitch) +
            blocks.x;
        if (sy == previousRow) {
            std::memcpy(target, previous, rowBytes);
            continue;
        }
        const uint32_t* source = view.picture.data() + static_cast<std::size_t>(sy) * ScreenWidth;
        const int* column = view.columnOf.data() + (blocks.x - view.frame.x);
        for (int dx = 0; dx < blocks.w; ++dx) target[dx] = source[column[dx]];
        previous = target;
        previousRow = sy;
    }
}

void ShowOnSurface(WindowView& view) {
    SDL_Surface* surface = SDL_GetWindowSurface(view.window);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) {
        // ShowView clears Screen.dirty even when nothing could be drawn here. The flag keeps
        // ViewBehind true, so the missed changes appear at a later showing.
        view.whole = true;
        return;
    }
    // Both calls may set view.whole, so they must come before AreaToShow reads it.
    SetFormat(view, surface->format->format);
    FitFrame(view, surface->w, surface->h);
    const Area area = AreaToShow(view);
    if (area.Empty()) return;
    Paint(view, area);
    const SDL_Rect blocks = Blocks(view, area);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    // The borders lie outside the blocks that Scale writes, so they are blackened when everything
    // is redrawn, before the picture goes on top.
    if (view.whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    Scale(view, surface, blocks);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (view.whole) {
        SDL_UpdateWindowSurface(view.window);
    } else {
        SDL_UpdateWindowSurfaceRects(view.window, &blocks, 1);
    }
    view.whole = false;
}

// A renderer keeps no picture between frames: every frame is drawn whole.
void ShowThroughRenderer(WindowView& view) {
    if (view.texture == nullptr) {
        SetFormat(view, SDL_PIXELFORMAT_ARGB8888);
        // With room for MaxScreenHeight rows, the texture survives a change of screen height; the
        // source rectangle picks the rows in use.
        view.texture = SDL_CreateTexture(view.renderer, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, ScreenWidth, MaxScreenHeight);
        view.whole = true;
    }
    const Area area = AreaToShow(view);
    // The picture itself persists between frames, so painting just the changed area leaves it
    // complete for the upload below.
    if (!area.Empty()) Paint(view, area);
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(view.renderer, &width, &height);
    const FrameRect f = PictureFrame(width, height);
    const SDL_Rect source{0, 0, ScreenWidth, view.pictureHeight};
    const SDL_Rect target{f.x, f.y, f.w, f.h};
    SDL_UpdateTexture(view.texture, &source, view.picture.data(), ScreenWidth * 4);
    SDL_SetRenderDrawColor(view.renderer, 0, 0, 0, 255);
    SDL_RenderClear(view.renderer);
    SDL_RenderCopy(view.renderer, view.texture, &source, &target);
    SDL_RenderPresent(view.renderer);
    view.whole = false;
}

bool UserChoseRenderer() {
    const char* hint = std::getenv("SDL_RENDER_DRIVER");
    // A variable that is set but empty counts as no choice.
    return hint != nullptr && *hint != '\0';
}

} // namespace

bool OpenView(WindowView& view, SDL_Window* window, std::string& reason) {
    // The view must be new or closed: this assignment drops its old pointers without freeing what
    // they refer to.
    view = WindowView{};
    view.window = window;
    SDL_Surface* surface = UserChoseRenderer() ? nullptr : SDL_GetWindowSurface(window);
    if (surface != nullptr && surface->format->BytesPerPixel == 4) return true;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software"); // the user's own choice takes precedence
    view.renderer = SDL_CreateRenderer(window, -1, 0);
    if (view.renderer == nullptr) {
        reason = SDL_GetError();
        return false;
    }
    return true;
}

void CloseView(WindowView& view) {
    // The texture belongs to the renderer and has to go before it. The window is merely forgotten,
    // as its owner destroys it.
    ResetView(view);
    if (view.renderer != nullptr) SDL_DestroyRenderer(view.renderer);
    if (view.format != nullptr) SDL_FreeFormat(view.format);
    view.renderer = nullptr;
    view.format = nullptr;
    view.window = nullptr;
}

void ResetView(WindowView& view) {
    if (view.texture != nullptr) SDL_DestroyTexture(view.texture);
    // The null pointer makes ShowThroughRenderer create a new texture at the next showing.
    view.texture = nullptr;
    view.whole = true;
}

bool ViewBehind(const WindowView& view) {
    if (Screen.dirty || view.whole || view.pointerShown != Mouse.shown) return true;
    // Moves of a hidden pointer change nothing in the window and call for no redraw.
    return Mouse.shown && (view.pointerX != Mouse.x || view.pointerY != Mouse.y);
}

void ShowView(WindowView& view) {
    const int height = ScreenHeight();
    if (height != view.pictureHeight) {
        view.pictureHeight = height;
        view.whole = true;
    }
    if (view.renderer != nullptr) {
        ShowThroughRenderer(view);
    } else {
        ShowOnSurface(view);
    }
    // This bookkeeping must follow the drawing, since AreaToShow needs the dirty mark and the
    // pointer's previous place.
    Screen.dirty = false;
    view.pointerShown = Mouse.shown;
    view.pointerX = Mouse.x;
    view.pointerY = Mouse.y;
}

} // namespace kleckso
