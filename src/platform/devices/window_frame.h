#pragma once
// Where the picture lies in the window: a centred 4:3 frame, scaled by whole numbers.
#include <cstdint>

namespace kleckso {

struct FrameRect {
    int x = 0, y = 0, w = 640, h = 480;
    bool operator==(const FrameRect&) const = default;
};

// The frame in an area of width x height pixels: 640s x 480s for the largest whole s that fits,
// or the largest 4:3 frame when not even 640x480 fits.
FrameRect PictureFrame(int width, int height);

// The web page's frame, which must fill a phone as well as a desktop: the whole-number frame
// where it covers at least 85 % of the largest 4:3 frame's area, or else that largest frame, in
// which the browser repeats screen pixels unevenly (nearest-neighbour) rather than blurring them.
FrameRect PageFrame(int width, int height);

// The screen pixel whose block holds the area's pixel (px, py); a pixel outside the frame
// maps to the nearest edge. screenHeight: 480, 350 or 200.
void AreaToScreen(const FrameRect& frame, int screenHeight, int px, int py, int16_t& x, int16_t& y);

// The first area pixel (counted from the frame's edge) of a screen pixel's block; the block of
// pixel p ends where that of p + 1 begins.
int BlockStart(int pixel, int frameSize, int screenSize);

// The area's pixel in the middle of screen pixel (x, y)'s block.
void ScreenToArea(const FrameRect& frame, int screenHeight, int16_t x, int16_t y, int& px, int& py);

} // namespace kleckso
