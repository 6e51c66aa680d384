#pragma once
// Inside the platform: the display of a film made by replaying a recording. It shows nothing;
// the script is its mouse and keyboard, and the film looks at the screen at every poll.
#include <memory>

#include "platform/display.h"

namespace kleckso {

// What the film does at the display's moments.
struct FilmCamera {
    virtual ~FilmCamera() = default;
    // Graphics are on: the mode, and with it the screen's height, is known. False with a
    // reason when the film cannot be begun.
    virtual bool Opened(std::string& reason) = 0;
    virtual void Polled() = 0;
    // The program's own end: the farewell was the last the screen showed.
    virtual void Closed() = 0;
};

std::unique_ptr<Display> MakeFilmDisplay(FilmCamera& camera);

} // namespace kleckso
