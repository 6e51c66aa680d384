/*
 * Fits the picture into a window or page and turns positions in that area into screen pixels and
 * back. A caller first gets a frame and then passes it with the screen's height to the
 * conversions; nothing is stored here. Both directions rest on the same rounding, so a block's
 * middle leads back to its own pixel as long as the block is not empty.
 */
#include "platform/devices/window_frame.h"

#include <algorithm>

#include "platform/screen_format.h"

namespace kleckso {

namespace {

int16_t ToScreen(int offset, int frameSize, int screenSize) {
    if (offset < 0 || frameSize <= 0) return 0;
    // A point past the edge lands on the last pixel: offset 1280 in a 1280 frame gives 640, held
    // at 639.
    const int pixel = static_cast<int>(static_cast<int64_t>(offset) * screenSize / frameSize);
    return static_cast<int16_t>(std::min(pixel, screenSize - 1));
}

int BlockMiddle(int pixel, int frameSize, int screenSize) {
    const int start = BlockStart(pixel, frameSize, screenSize);
    const int end = BlockStart(pixel + 1, frameSize, screenSize);
    // Pixel 10 of 640 in a 1280 frame has its block from 20 up to 22 and gives 21. In a frame
    // smaller than the screen a block can be empty; then its start is returned.
    return start + (end - start) / 2;
}

} // namespace

// Area pixel d shows screen pixel floor(d * screenSize / frameSize): a block begins at the
// first d whose pixel is p, ceil(p * frameSize / screenSize).
int BlockStart(int pixel, int frameSize, int screenSize) {
    return static_cast<int>((static_cast<int64_t>(pixel) * frameSize + screenSize - 1) /
                            screenSize);
}

FrameRect PictureFrame(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // 1920 x 1080 gives scale 2, a frame of 1280 x 960 at (320, 60); 600 x 480 gives scale 0 and
    // falls back to 600 x 450.
    const int scale = std::min(width / ScreenWidth, height / MaxScreenHeight);
    FrameRect frame;
    if (scale >= 1) {
        frame.w = ScreenWidth * scale;
        frame.h = MaxScreenHeight * scale;
    } else {
        const int unit = std::min(width / 4, height / 3);
        frame.w = 4 * unit;
        frame.h = 3 * unit;
    }
    frame.x = (width - frame.w) / 2;
    frame.y = (height - frame.h) / 2;
    return frame;
}

FrameRect PageFrame(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const FrameRect whole = PictureFrame(width, height);
    const int unit = std::min(width / 4, height / 3);
    FrameRect frame{0, 0, 4 * unit, 3 * unit};
    // Whole multiples are kept while they lose at most 15 % of the room, in per cent of areas.
    const int64_t wholeArea = int64_t{whole.w} * whole.h;
    const int64_t largestArea = int64_t{frame.w} * frame.h;
    // For 1920 x 1080, 1280 x 960 is 79 % of 1440 x 1080, so the larger frame is taken.
    if (wholeArea * 100 >= largestArea * 85) return whole;
    frame.x = (width - frame.w) / 2;
    frame.y = (height - frame.h) / 2;
    return frame;
}

void AreaToScreen(const FrameRect& frame, int screenHeight, int px, int py, int16_t& x,
                  int16_t& y) {
    x = ToScreen(px - frame.x, frame.w, ScreenWidth);
    y = ToScreen(py - frame.y, frame.h, screenHeight);
}

void ScreenToArea(const FrameRect& frame, int screenHeight, int16_t x, int16_t y, int& px,
                  int& py) {
    px = frame.x + BlockMiddle(x, frame.w, ScreenWidth);
    py = frame.y + BlockMiddle(y, frame.h, screenHeight);
}

} // namespace kleckso
