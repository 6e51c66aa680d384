#pragma once
// Animated GIF files of palette indices, written a frame at a time as a film is made, so that
// however long the film, only the frame at hand is held.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/screen_format.h"

namespace kleckso {

// One frame: a rectangle of the film's area, its palette indices row by row, and how long it is
// shown, in hundredths of a second.
struct GifFrame {
    int x = 0, y = 0, width = 0, height = 0;
    const uint8_t* indices = nullptr;
    int delay = 0;
};

struct GifFileState; // the platform's own
struct GifFile {
    std::unique_ptr<GifFileState> state;
    GifFile();
    ~GifFile(); // discards a film not committed
    GifFile(GifFile&&) noexcept;
    GifFile& operator=(GifFile&&) noexcept;
};

// Begins a looping animation of width x height pixels in the sixteen colours, written through
// the one file replacement: nothing is at the path until CommitGif. False with "cannot be
// written: REASON".
bool BeginGif(GifFile& file, const std::string& path, int width, int height, const Palette& palette,
              std::string& error);
// The frame goes out at once, LZW-compressed.
bool AddGifFrame(GifFile& file, const GifFrame& frame, std::string& error);
// Ends the file and puts it in place.
bool CommitGif(GifFile& file, std::string& error);
// Leaves any earlier file of that name as it was.
void DiscardGif(GifFile& file);

} // namespace kleckso
