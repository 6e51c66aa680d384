#pragma once
// Animated GIF files of palette indices, written a frame at a time as a film is made, so that
// however long the film, only the frame at hand is held.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// A film of whole screens: each frame is given as the screen it shows, and written as what
// turns the frame before into it. The film's pixels are the screen's scaled: each column
// xScale times, screen row y as the film's rows rowStart[y] to rowStart[y + 1] - 1.
struct GifFilmShape {
    int screenWidth = 0, screenHeight = 0;
    int xScale = 1;
    std::vector<int> rowStart; // screenHeight + 1 of them
};

struct GifFilm {
    GifFile file;
    GifFilmShape shape;
    std::vector<uint8_t> shown; // the screen as the frames written so far show it
    bool anyWritten = false;
    std::vector<uint8_t> pixels; // the frame at hand, scaled
};

// A GIF frame shows a delay of at most this many hundredths; a longer one takes more frames.
constexpr int LongestGifDelay = 65535;

// Begins the film, of screenWidth * xScale x rowStart.back() pixels, as BeginGif does.
bool BeginGifFilm(GifFilm& film, const std::string& path, const GifFilmShape& shape,
                  const Palette& palette, std::string& error);
// The screen (screenWidth x screenHeight indices), shown for delay hundredths; only its rows
// top to bottom may differ from the frame before. A delay longer than a frame holds takes more
// frames.
bool AddGifScreen(GifFilm& film, const uint8_t* screen, int top, int bottom, int64_t delay,
                  std::string& error);

} // namespace kleckso
