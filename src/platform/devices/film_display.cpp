/*
 * Passes a display's opening, polls and closing on to a FilmCamera, and has a mouse only while a
 * script drives the input.
 */
#include "platform/devices/film_display.h"

#include "platform/devices/poll.h"

namespace kleckso {

namespace {

struct FilmDisplay final : Display {
    explicit FilmDisplay(FilmCamera& c) : camera(c) {}
    bool Open(std::string& reason) override { return camera.Opened(reason); }
    void Close() override { camera.Closed(); }
    bool HasMouse() override { return ScriptDrivesInput(); }
    void Poll(PollKind, bool, bool) override { camera.Polled(); }
    // Borrowed, not owned: the camera must outlive the display.
    FilmCamera& camera;
};

} // namespace

std::unique_ptr<Display> MakeFilmDisplay(FilmCamera& camera) {
    return std::make_unique<FilmDisplay>(camera);
}

} // namespace kleckso
