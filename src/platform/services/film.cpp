#include "platform/film.h"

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
#include "platform/cp437.h"
#include "platform/devices/film_progress.h"
#include "platform/devices/poll.h"
#include "platform/devices/window_frame.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/gif_file.h"
#include "platform/host_files.h"
#include "platform/replace_file.h"
#include "platform/services/script.h"
#include "platform/services/script_commands.h"
#include "platform/services/service_state.h"

namespace kleckso {

namespace {

// ---- The session's clock, from the recording ----

// Until the recording's clock says otherwise, a poll passes as a frame of the window does, and
// the program waiting (`idle`) as a short pause of the painter's.
constexpr double PollSeconds = 1.0 / 60;
constexpr double IdleSeconds = 0.5;
constexpr double SecondsPerDay = 24 * 60 * 60;

// When the replay reaches each command, in seconds of the session, and how long each poll of
// a `polls` hold there lasts.
struct Timetable {
    std::vector<double> start; // one more than the commands: the end
    std::vector<double> perPoll;
};

double NominalLength(const ScriptCommand& c) {
    switch (c.op) {
    case ScriptOp::Move:
    case ScriptOp::Press:
    case ScriptOp::Release:
        return PollSeconds;
    case ScriptOp::Click:
        return 3 * PollSeconds;
    case ScriptOp::Polls:
        return static_cast<double>(c.count) * PollSeconds;
    case ScriptOp::Idle:
        return IdleSeconds;
    default:
        return 0;
    }
}

// The recorder's clock comment, "# HH:MM:SS": the seconds of the day, or -1.
double ClockComment(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos) return -1;
    line.remove_prefix(at);
    int h = 0, m = 0, s = 0;
    char tail = 0;
    const std::string text(line);
    if (std::sscanf(text.c_str(), "# %2d:%2d:%2d%c", &h, &m, &s, &tail) != 3 || h > 23 || m > 59 ||
        s > 59 || text.size() != 10) {
        return -1;
    }
    return h * 3600.0 + m * 60.0 + s;
}

struct ClockMark {
    std::size_t command; // the first command after the comment that is no `polls`
    double seconds;      // running on past midnight
};

// A clock comment is written with the command that follows the polls after it.
std::vector<ClockMark> ClockMarks(std::string_view text, const std::vector<ScriptCommand>& cmds) {
    std::vector<ClockMark> marks;
    std::size_t next = 0; // the first command on a later line
    int lineNumber = 0;
    double previous = -1;
    for (std::size_t begin = 0; begin <= text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        ++lineNumber;
        while (next < cmds.size() && cmds[next].line <= lineNumber) ++next;
        double seconds = ClockComment(text.substr(begin, end - begin));
        if (seconds >= 0) {
            std::size_t command = next;
            while (command < cmds.size() && cmds[command].op == ScriptOp::Polls) ++command;
            while (previous >= 0 && seconds < previous) seconds += SecondsPerDay;
            previous = seconds;
            if (!marks.empty() && marks.back().command == command) marks.pop_back();
            marks.push_back({command, seconds});
        }
        begin = end + 1;
    }
    return marks;
}

// The nominal lengths, stretched between two clock marks to the time that passed between them.
Timetable MakeTimetable(std::string_view text, const std::vector<ScriptCommand>& commands) {
    std::vector<double> nominal(commands.size() + 1, 0);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        nominal[i + 1] = nominal[i] + NominalLength(commands[i]);
    }
    const std::vector<ClockMark> marks = ClockMarks(text, commands);
    Timetable table;
    table.start.resize(nominal.size());
    std::size_t k = 0; // the mark at or before the command
    for (std::size_t i = 0; i < nominal.size(); ++i) {
        while (k + 1 < marks.size() && marks[k + 1].command <= i) ++k;
        if (marks.empty()) {
            table.start[i] = nominal[i];
        } else if (i < marks[0].command || k + 1 == marks.size()) {
            const ClockMark& m = marks[i < marks[0].command ? 0 : k];
            table.start[i] = m.seconds + nominal[i] - nominal[m.command];
        } else {
            const ClockMark &a = marks[k], &b = marks[k + 1];
            const double span = nominal[b.command] - nominal[a.command];
            const double stretch = span > 0 ? (b.seconds - a.seconds) / span : 0;
            table.start[i] = a.seconds + (nominal[i] - nominal[a.command]) * stretch;
        }
    }
    const double origin = table.start[0];
    for (double& t : table.start) t = std::max(t - origin, 0.0);
    for (std::size_t i = 1; i < table.start.size(); ++i) {
        table.start[i] = std::max(table.start[i], table.start[i - 1]);
    }
    table.perPoll.assign(commands.size(), 0);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].op == ScriptOp::Polls && commands[i].count > 0) {
            table.perPoll[i] =
                (table.start[i + 1] - table.start[i]) / static_cast<double>(commands[i].count);
        }
    }
    return table;
}

// ---- The film ----

// A GIF frame shows a delay of at most this many hundredths; a longer one takes more frames.
constexpr int LongestDelay = 65535;

struct Film {
    FilmOptions options;
    std::string recording, path;
    Timetable times;
    GifFile gif;
    int width = 0, height = 0; // of the film
    int screenHeight = MaxScreenHeight;
    // The screen as the film shows it after the frames written, and the screen of the frame
    // that waits for its length, with the rows in which the two may differ.
    std::vector<uint8_t> shown, waiting;
    bool frameWaiting = false, anyWritten = false;
    int waitingTop = 0, waitingBottom = -1;
    int64_t waitingSince = 0;    // hundredths of the film
    double leftOut = 0;          // seconds of the session not filmed (boxes)
    double leftOutSince = -1;    // when the frames began to be left out, or -1
    int percentShown = 0;        // of the commands replayed
    std::vector<uint8_t> pixels; // the frame at hand, scaled
    bool ended = false;
};

std::unique_ptr<Film> Current;
std::string ScratchDirectory;

// A signal that ends the process ends the film at the next poll (the replay polls all the
// time), where the temporary film and the scratch directory can go with it.
volatile std::sig_atomic_t EndingSignal = 0;
extern "C" void OnSignalEndingTheFilm(int signal) {
    EndingSignal = signal;
}

double SessionSeconds() {
    const ScriptPlace place = ScriptStandsAt();
    const Timetable& t = Current->times;
    if (place.command >= t.perPoll.size()) return t.start.back();
    const double at =
        t.start[place.command] + static_cast<double>(place.held) * t.perPoll[place.command];
    return std::min(at, t.start[place.command + 1]);
}

int64_t FilmHundredths(double session) {
    const Film& f = *Current;
    const double filmed = std::max(session - f.options.fromSeconds - f.leftOut, 0.0);
    return std::llround(filmed / f.options.tempo * 100);
}

// The screen rows y0..y1 and columns x0..x1 of the frame waiting, as the film's pixels.
void ScaleRect(int x0, int y0, int x1, int y1, GifFrame& frame) {
    Film& f = *Current;
    const int k = f.options.scale;
    frame.x = x0 * k;
    frame.width = (x1 - x0 + 1) * k;
    frame.y = BlockStart(y0, f.height, f.screenHeight);
    frame.height = BlockStart(y1 + 1, f.height, f.screenHeight) - frame.y;
    f.pixels.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
    uint8_t* out = f.pixels.data();
    for (int y = y0; y <= y1; ++y) {
        const uint8_t* row = f.waiting.data() + static_cast<std::size_t>(y) * ScreenWidth;
        uint8_t* first = out;
        for (int x = x0; x <= x1; ++x) out = std::fill_n(out, k, row[x]);
        const int repeats =
            BlockStart(y + 1, f.height, f.screenHeight) - BlockStart(y, f.height, f.screenHeight);
        for (int r = 1; r < repeats; ++r) out = std::copy(first, first + frame.width, out);
    }
    frame.indices = f.pixels.data();
}

// Where the frame waiting differs from what the film shows; the whole screen for the first.
void ChangedRect(int& x0, int& y0, int& x1, int& y1) {
    const Film& f = *Current;
    x0 = ScreenWidth;
    y0 = f.screenHeight;
    x1 = y1 = -1;
    if (!f.anyWritten) {
        x0 = y0 = 0;
        x1 = ScreenWidth - 1;
        y1 = f.screenHeight - 1;
        return;
    }
    for (int y = std::max(f.waitingTop, 0); y <= std::min(f.waitingBottom, f.screenHeight - 1);
         ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * ScreenWidth;
        const uint8_t* a = f.shown.data() + at;
        const uint8_t* b = f.waiting.data() + at;
        if (std::equal(a, a + ScreenWidth, b)) continue;
        int left = 0, right = ScreenWidth - 1;
        while (a[left] == b[left]) ++left;
        while (a[right] == b[right]) --right;
        x0 = std::min(x0, left);
        x1 = std::max(x1, right);
        y0 = std::min(y0, y);
        y1 = y;
    }
    // Nothing changed in the end: the frame still holds its time, with one pixel as it was.
    if (x1 < 0) x0 = x1 = y0 = y1 = 0;
}

bool WriteWaitingFrame(int64_t delay, std::string& error) {
    Film& f = *Current;
    int x0, y0, x1, y1;
    ChangedRect(x0, y0, x1, y1);
    GifFrame frame;
    ScaleRect(x0, y0, x1, y1, frame);
    frame.delay = static_cast<int>(std::min<int64_t>(delay, LongestDelay));
    if (!AddGifFrame(f.gif, frame, error)) return false;
    for (int64_t left = delay - LongestDelay; left > 0; left -= LongestDelay) {
        ScaleRect(0, 0, 0, 0, frame);
        frame.delay = static_cast<int>(std::min<int64_t>(left, LongestDelay));
        if (!AddGifFrame(f.gif, frame, error)) return false;
    }
    for (int y = std::max(f.waitingTop, 0); y <= std::min(f.waitingBottom, f.screenHeight - 1);
         ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * ScreenWidth;
        std::copy_n(f.waiting.data() + at, ScreenWidth, f.shown.data() + at);
    }
    f.anyWritten = true;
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

void RemoveScratchDirectory() {
    if (ScratchDirectory.empty()) return;
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(ScratchDirectory, ec);
    ScratchDirectory.clear();
}

[[noreturn]] void EndFilm(const std::string& failure, int exitCode = 1) {
    Current->ended = true;
    if (failure.empty()) {
        std::fflush(stdout);
        std::fflush(stderr);
        RemoveScratchDirectory();
        std::_Exit(0);
    }
    DiscardGif(Current->gif);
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
    if (!WriteWaitingFrame(delay, error) || !CommitGif(f.gif, error)) {
        EndFilm(f.path + ": " + error);
    }
    EndFilm("");
}

void FilmPoll() {
    Film& f = *Current;
    if (EndingSignal != 0) {
        EndFilm(f.path + ": not written: " + strsignal(EndingSignal), 128 + EndingSignal);
    }
    if (f.ended || !Screen.on) return;
    const std::size_t done = ScriptStandsAt().command, all = f.times.perPoll.size();
    if (const auto percent = static_cast<int>(all > 0 ? done * 100 / all : 100);
        percent > f.percentShown) {
        f.percentShown = percent;
        ShowFilmProgress(percent);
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

// Shows nothing; the script is its mouse and keyboard, and every poll may add a frame.
struct FilmDisplay final : Display {
    bool Open(std::string& reason) override {
        Film& f = *Current;
        f.screenHeight = Screen.maxY + 1;
        if (BeginGif(f.gif, f.path, f.width, f.height, Screen.palette, reason)) return true;
        EndFilm(f.path + ": " + reason);
    }
    // The program's own end: the farewell was the last the screen showed.
    void Close() override {
        if (!Current->ended) FinishFilm(SessionSeconds());
    }
    bool HasMouse() override { return ScriptDrivesInput(); }
    void Poll(PollKind, bool, bool) override { FilmPoll(); }
};

void ScriptEnded(const std::string& message) {
    if (message == ScriptEndedMessage) FinishFilm(SessionSeconds());
    EndFilm(Current->recording + ": " + message);
}

// ---- The scratch directory ----

bool MakeScratchDirectory(std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kleckso-timelapse-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "no scratch directory " + pattern + ": " + std::strerror(errno);
        return false;
    }
    ScratchDirectory = pattern;
    std::atexit(RemoveScratchDirectory);
    return true;
}

bool EndsWithNoCase(std::string_view name, std::string_view end) {
    return name.size() > end.size() &&
           SameNameIgnoringCase(name.substr(name.size() - end.size()), end);
}

// The load dialog lists what it lists where the session ran: every picture, copied, and every
// directory, empty, so that a step through the list lands where the painter's did.
bool CopyPictures(const FilmRequest& request, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(request.picturesFrom, ec);
    if (ec) {
        error = request.picturesFrom + ": " + ec.message();
        return false;
    }
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const fs::path copy = fs::path(ScratchDirectory) / name;
        std::error_code kind;
        if (it->is_directory(kind)) {
            fs::create_directory(copy, kind);
            continue;
        }
        if (!EndsWithNoCase(name, request.pictureExtension)) continue;
        std::string bytes, why;
        if (ReadHostFile(it->path().string(), request.largestPicture, bytes, why) !=
                ReadOutcome::Read ||
            !WriteBytesReplacing(copy.string(), bytes, why)) {
            std::fprintf(stderr, "kleckso-timelapse: %s: %s; the replay goes without it\n",
                         it->path().c_str(), why.c_str());
        }
    }
    return true;
}

// Shots and reports are left out of the replay, each line kept as a blank one so that every
// message still names the line of the recording.
std::string WithoutFileCommands(std::string_view text, std::vector<ScriptCommand>& commands) {
    std::vector<int> blanked;
    for (const ScriptCommand& c : commands) {
        if (c.op == ScriptOp::Shot || c.op == ScriptOp::Report) blanked.push_back(c.line);
    }
    std::erase_if(commands, [](const ScriptCommand& c) {
        return c.op == ScriptOp::Shot || c.op == ScriptOp::Report;
    });
    std::string out;
    out.reserve(text.size());
    int lineNumber = 0;
    std::size_t next = 0;
    for (std::size_t begin = 0; begin <= text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        ++lineNumber;
        if (next < blanked.size() && blanked[next] == lineNumber) {
            ++next;
        } else {
            out.append(text.substr(begin, end - begin));
        }
        if (end < text.size()) out += '\n';
        begin = end + 1;
    }
    return out;
}

} // namespace

bool StartFilm(const FilmRequest& request, std::string& error) {
    // The adapter is the one thing of the session's setting that the replay takes over.
    if (!ReadSettings(nullptr, nullptr, std::getenv("KLECKSO_ADAPTER"), nullptr, error)) {
        return false;
    }
    std::string text;
    if (ReadHostFile(request.recording, MaxScriptSize, text, error, FileKinds::AnyReadable) !=
        ReadOutcome::Read) {
        error = request.recording + ": " + error;
        return false;
    }
    std::vector<ScriptCommand> commands;
    if (!ParseScript(text, commands, error)) {
        error = request.recording + ": " + error;
        return false;
    }
    const std::string replay = WithoutFileCommands(text, commands);
    std::error_code ec;
    auto film = std::make_unique<Film>();
    film->options = request.options;
    film->recording = request.recording;
    film->path = std::filesystem::absolute(request.film, ec).string();
    film->times = MakeTimetable(text, commands);
    film->width = ScreenWidth * request.options.scale;
    film->height = MaxScreenHeight * request.options.scale;
    film->shown.assign(ScreenPixels, 0);
    film->waiting = film->shown;
    // The runner parses the recording again; this parse need not be held beside it.
    std::vector<ScriptCommand>().swap(commands);
    std::string().swap(text);
    // From the moment there is a scratch directory, an ending signal ends the film at the next
    // poll, which removes the directory; before, it ends a process that left nothing behind.
    struct sigaction action {};
    action.sa_handler = OnSignalEndingTheFilm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    if (!MakeScratchDirectory(error)) return false;
    if (!CopyPictures(request, error)) return false;
    if (chdir(ScratchDirectory.c_str()) != 0) {
        error = ScratchDirectory + ": " + std::strerror(errno);
        return false;
    }
    KeepDirectoryChangesWithin(ScratchDirectory);
    if (!LoadScriptText(replay, error)) {
        error = request.recording + ": " + error;
        return false;
    }
    // The program sees no parameters of its own: it starts as a painter's session starts.
    static char programName[] = "kleckso";
    char* parameters[] = {programName};
    SetParameters(1, parameters);
    Current = std::move(film);
    SetScriptEndAction(ScriptEnded);
    SetDisplay(std::make_unique<FilmDisplay>());
    return true;
}

} // namespace kleckso
