#pragma once
// A recorded session replayed through the program, headless, into an animated GIF of what the
// screen showed: each frame the screen at one poll of the replay, timed by the recording.
//
// The replay may be someone else's: it runs in a scratch directory of its own, which the load
// dialog cannot leave, with a copy of the pictures it may load; its shots and reports are not
// taken, so it writes nothing outside that directory. The film goes through the one file
// replacement and is there only when the replay ended as a recording ends.
#include <cstddef>
#include <string>
#include <string_view>

namespace kleckso {

struct FilmOptions {
    double tempo = 30;         // times faster than painted
    bool withoutBoxes = false; // the frames while a dialog box is open left out, and their time
    double holdSeconds = 3;    // how long the last frame stays
    int scale = 1;             // each screen pixel scale x scale, in a 4:3 frame
    double fromSeconds = 0;    // the part of the session filmed, from its first command
    double toSeconds = -1;     // negative: to its end
};

struct FilmRequest {
    std::string recording;             // the input script
    std::string film;                  // the GIF to write
    std::string picturesFrom;          // the pictures the replay may load are copied from here
    std::string_view pictureExtension; // what names a picture file, in any case
    std::size_t largestPicture = 0;    // a larger file there is no picture and is not copied
    FilmOptions options;
};

struct FilmCamera; // what the film's display tells the film

// Reads the recording, makes the scratch directory and enters it: the replay, for the start-up
// (PlatformStartFilm) to show through the film's display; the program's start-up then runs it,
// and the process ends when the film is written (0) or the replay went wrong (1, with its
// message on standard error). nullptr with a message (the script parser's "line N: reason" for
// a recording that is no script) when the replay cannot begin; nothing is written then.
FilmCamera* StartFilm(const FilmRequest& request, std::string& error);

// The film's frames closer together than this are one frame, in hundredths of a second: many
// viewers show a shorter frame for a tenth of a second.
constexpr int ShortestFrame = 2;

} // namespace kleckso
