#include "platform/film.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/core/close_request.h"
#include "platform/core/input_state.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/core/signals.h"
#include "platform/cp437.h"
#include "platform/devices/film_display.h"
#include "platform/devices/film_progress.h"
#include "platform/devices/window_frame.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/gif_file.h"
#include "platform/host_files.h"
#include "platform/replace_file.h"
#include "platform/services/film_scratch.h"
#include "platform/services/film_timetable.h"
#include "platform/services/script.h"
#include "platform/services/script_commands.h"
#include "platform/services/service_state.h"

namespace kleckso {

namespace {

// ---- The film ----

struct Film final : FilmCamera {
    FilmOptions options;
    std::string recording, path;
    explicit Film(const ScriptText& text) : clock(text) {}
    FilmClock clock;
    GifFilm gif;
    int screenHeight = MaxScreenHeight;
    // The screen of the frame that waits for its length, with the rows in which it may differ
    // from what the film shows.
    std::vector<uint8_t> waiting;
    bool frameWaiting = false;
    int waitingTop = 0, waitingBottom = -1;
    int64_t waitingSince = 0; // hundredths of the film
    double leftOut = 0;       // seconds of the session not filmed (boxes)
    double leftOutSince = -1; // when the frames began to be left out, or -1
    int percentShown = 0;     // of the commands replayed
    // The command at which the progress shown next is reached: the replay polls many times a
    // command, and the percentage is worked out only when a command reaches it.
    std::size_t nextPercentAt = 0;
    bool ended = false;

    bool Opened(std::string& reason) override;
    void Polled() override;
    void Closed() override;
};

std::unique_ptr<Film> Current;

// What the replay may write into its scratch directory beyond the copies it began with: the
// pictures of a busy session, not a disk's worth.
constexpr int ReplayNewFiles = 48;
constexpr int64_t ReplayBytes = 64 << 20;

// A signal that ends the process ends the film at the next poll (the replay polls all the
// time), where the temporary film and the scratch directory can go with it.
volatile std::sig_atomic_t EndingSignal = 0;
extern "C" void OnSignalEndingTheFilm(int signal) {
    EndingSignal = signal;
}

double SessionSeconds() {
    const ScriptPlace place = ScriptStandsAt();
    return Current->clock.SecondsAt(place.command, place.held);
}

int64_t FilmHundredths(double session) {
    const Film& f = *Current;
    const double filmed = std::max(session - f.options.fromSeconds - f.leftOut, 0.0);
    return std::llround(filmed / f.options.tempo * 100);
}

bool WriteWaitingFrame(int64_t delay, std::string& error) {
    Film& f = *Current;
    if (!AddGifScreen(f.gif, f.waiting.data(), f.waitingTop, f.waitingBottom, delay, error)) {
        return false;
    }
    f.frameWaiting = false;
    f.waitingTop = 0;
    f.waitingBottom = -1;
    return true;
}

// The rows the program changed since the film last looked go into the frame waiting.
void TakeChangedRows() {
    Film& f = *Current;
    const int top = std::max(Screen.changedTop, 0);
    const int bottom = std::min(Screen.changedBottom, f.screenHeight - 1);
    for (int y = top; y <= bottom; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * ScreenWidth;
        std::copy_n(Screen.pixels.data() + at, ScreenWidth, f.waiting.data() + at);
    }
    if (f.waitingBottom < f.waitingTop) {
        f.waitingTop = top;
        f.waitingBottom = bottom;
    } else {
        f.waitingTop = std::min(f.waitingTop, top);
        f.waitingBottom = std::max(f.waitingBottom, bottom);
    }
    Screen.dirty = false;
}

[[noreturn]] void EndFilm(const std::string& failure, int exitCode = 1) {
    Current->ended = true;
    if (failure.empty()) {
        std::fflush(stdout);
        std::fflush(stderr);
        RemoveScratchDirectory();
        std::_Exit(0);
    }
    DiscardGifFilm(Current->gif);
    std::fprintf(stderr, "kleckso-timelapse: %s\n", failure.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    RemoveScratchDirectory();
    std::_Exit(exitCode);
}

// The time since the frames began to be left out is not filmed.
void EndLeavingOut(double session) {
    Film& f = *Current;
    if (f.leftOutSince < 0) return;
    f.leftOut += session - f.leftOutSince;
    f.leftOutSince = -1;
}

// The last screen stays for the time asked, and the file is put in place. At the program's own
// end graphics are off already, and the screen is what it last drew.
[[noreturn]] void FinishFilm(double session) {
    Film& f = *Current;
    std::string error;
    EndLeavingOut(session);
    if (Screen.dirty && !(f.options.withoutBoxes && BoxOnScreen())) {
        if (!f.frameWaiting) f.waitingSince = FilmHundredths(session);
        f.frameWaiting = true;
        TakeChangedRows();
    }
    if (!f.frameWaiting) {
        // Nothing changed since the last frame written: it gets the time, as a frame of its own.
        f.waitingSince = FilmHundredths(session);
        f.frameWaiting = true;
    }
    const int64_t hold =
        std::max<int64_t>(std::llround(f.options.holdSeconds * 100), ShortestFrame);
    const int64_t delay = FilmHundredths(session) - f.waitingSince + hold;
    if (!WriteWaitingFrame(delay, error) || !CommitGifFilm(f.gif, error)) {
        EndFilm(f.path + ": " + error);
    }
    EndFilm("");
}

bool Film::Opened(std::string& reason) {
    screenHeight = Screen.maxY + 1;
    GifFilmShape shape;
    shape.screenWidth = ScreenWidth;
    shape.screenHeight = screenHeight;
    shape.xScale = options.scale;
    const int height = MaxScreenHeight * options.scale;
    for (int y = 0; y <= screenHeight; ++y) {
        shape.rowStart.push_back(BlockStart(y, height, screenHeight));
    }
    if (BeginGifFilm(gif, path, shape, Screen.palette, reason)) return true;
    EndFilm(path + ": " + reason);
}

void Film::Closed() {
    if (!ended) FinishFilm(SessionSeconds());
}

void Film::Polled() {
    Film& f = *this;
    if (EndingSignal != 0) {
        EndFilm(f.path + ": not written: " + strsignal(EndingSignal), 128 + EndingSignal);
    }
    if (f.ended || !Screen.on) return;
    const ScriptPlace place = ScriptStandsAt();
    const std::size_t done = place.command, all = place.commands;
    if (done >= f.nextPercentAt) {
        if (const auto percent = static_cast<int>(all > 0 ? done * 100 / all : 100);
            percent > f.percentShown) {
            f.percentShown = percent;
            ShowFilmProgress(percent);
        }
        // The first command at which the percentage passes the one shown.
        f.nextPercentAt =
            all > 0 ? (static_cast<std::size_t>(f.percentShown + 1) * all + 99) / 100 : SIZE_MAX;
    }
    // The program never waits while a button is held, so such a replay would only end as stuck.
    if (Mouse.buttons != 0 && done >= all) {
        EndFilm(f.recording + ": ends in the middle of a stroke, with a button held");
    }
    const bool toEnd = f.options.toSeconds >= 0;
    if (!Screen.dirty && !toEnd && f.leftOutSince < 0) return;
    const double session = SessionSeconds();
    if (toEnd && session > f.options.toSeconds) FinishFilm(f.options.toSeconds);
    if (f.options.withoutBoxes && BoxOnScreen()) {
        if (f.leftOutSince < 0) f.leftOutSince = session;
        return;
    }
    EndLeavingOut(session);
    if (!Screen.dirty) return;
    const int64_t now = FilmHundredths(session);
    std::string error;
    if (f.frameWaiting && now - f.waitingSince >= ShortestFrame &&
        !WriteWaitingFrame(now - f.waitingSince, error)) {
        EndFilm(f.path + ": " + error);
    }
    if (!f.frameWaiting) {
        f.frameWaiting = true;
        f.waitingSince = now;
    }
    TakeChangedRows();
}

void ScriptEnded(const std::string& message) {
    if (message == ScriptEndedMessage) FinishFilm(SessionSeconds());
    EndFilm(Current->recording + ": " + message);
}

// The film replaces a GIF (or an empty file) or makes a new one: never the recording, nor a
// file of the user's that is something else. What is no regular file is left to the
// replacement's own rules.
bool MayBecomeFilm(const FilmRequest& request, std::string& error) {
    struct stat film {
    }, recording{};
    if (stat(request.film.c_str(), &film) != 0) return true;
    if (stat(request.recording.c_str(), &recording) == 0 && film.st_dev == recording.st_dev &&
        film.st_ino == recording.st_ino) {
        error = request.film + ": is the recording";
        return false;
    }
    if (!S_ISREG(film.st_mode) || film.st_size == 0) return true;
    char start[6] = {};
    const int fd = open(request.film.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const bool read = fd >= 0 && pread(fd, start, sizeof start, 0) == sizeof start;
    if (fd >= 0) close(fd);
    const std::string_view signature(start, sizeof start);
    const bool gif = read && (signature == "GIF87a" || signature == "GIF89a");
    if (!gif) error = request.film + ": is there and is no GIF film";
    return gif;
}

} // namespace

FilmCamera* StartFilm(const FilmRequest& request, std::string& error) {
    if (!MayBecomeFilm(request, error)) return nullptr;
    // The recording is read as the replay goes (a file), by the runner and by the film's clock;
    // shots and reports are left out of the replay, so that it writes nothing outside.
    ScriptText text;
    if (!text.Open(request.recording, error) || !LoadScript(text, FileCommands::LeftOut, error)) {
        error = request.recording + ": " + error;
        return nullptr;
    }
    std::error_code ec;
    auto film = std::make_unique<Film>(text);
    film->options = request.options;
    film->recording = request.recording;
    film->path = std::filesystem::absolute(request.film, ec).string();
    film->waiting.assign(ScreenPixels, 0);
    // From the moment there is a scratch directory, an ending signal ends the film at the next
    // poll, which removes the directory; before, it ends a process that left nothing behind.
    for (const int signal : EndingSignals) AnswerSignal(signal, OnSignalEndingTheFilm);
    if (!MakeScratchDirectory(error)) return nullptr;
    if (!CopyPictures(request.picturesFrom, request.pictureExtension, request.largestPicture,
                      error)) {
        return nullptr;
    }
    if (chdir(ScratchDirectory().c_str()) != 0) {
        error = ScratchDirectory() + ": " + std::strerror(errno);
        return nullptr;
    }
    KeepDirectoryChangesWithin(ScratchDirectory());
    LimitWritesWithin(ScratchDirectory(), ReplayNewFiles, ReplayBytes);
    Current = std::move(film);
    SetScriptEndAction(ScriptEnded);
    return Current.get();
}

} // namespace kleckso
