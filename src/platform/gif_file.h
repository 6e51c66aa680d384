#pragma once
// Animated GIF films of whole screens, written a frame at a time as a film is made, so that
// however long the film, only the screen it shows is held. Each frame is given as the screen
// it shows and written as the smallest exact frame that turns the one before into it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen_format.h"

namespace kleckso {

// The film's pixels are the screen's scaled: each column xScale times, screen row y as the
// film's rows rowStart[y] to rowStart[y + 1] - 1.
struct GifFilmShape {
    int screenWidth = 0, screenHeight = 0;
    int xScale = 1;
    std::vector<int> rowStart; // screenHeight + 1 of them
};

struct GifFilmState; // the platform's own
struct GifFilm {
    std::unique_ptr<GifFilmState> state;
    GifFilm();
    ~GifFilm(); // discards a film not committed
    GifFilm(GifFilm&&) noexcept;
    GifFilm& operator=(GifFilm&&) noexcept;
};

// A GIF frame shows a delay of at most this many hundredths; a longer one takes more frames.
constexpr int LongestGifDelay = 65535;

// Begins a looping animation of screenWidth * xScale x rowStart.back() pixels in the sixteen
// colours, written through the one file replacement: nothing is at the path until
// CommitGifFilm. False with "cannot be written: REASON".
bool BeginGifFilm(GifFilm& film, const std::string& path, const GifFilmShape& shape,
                  const Palette& palette, std::string& error);
// The screen (screenWidth x screenHeight indices), shown for delay hundredths; only its rows
// top to bottom may differ from the frame before. The first frame is the whole screen.
bool AddGifScreen(GifFilm& film, const uint8_t* screen, int top, int bottom, int64_t delay,
                  std::string& error);
// Ends the file and puts it in place.
bool CommitGifFilm(GifFilm& film, std::string& error);
// Leaves any earlier file of that name as it was.
void DiscardGifFilm(GifFilm& film);

} // namespace kleckso
