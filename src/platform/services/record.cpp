#include "platform/services/record.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/core/close_request.h"
#include "platform/core/key_buffer.h"
#include "platform/core/key_codes.h"
#include "platform/core/settings.h"
#include "platform/devices/mouse_queue.h"
#include "platform/devices/poll.h"
#include "platform/mouse.h"
#include "platform/services/recording_file.h"
#include "platform/services/script.h"
#include "platform/services/script_commands.h"
#include "platform/services/seeds.h"

namespace kleckso {

namespace {

// ---- What the replay will see ----

// The mouse core's changes that the program has not been shown yet, and what MouseStatus
// answers meanwhile.
MouseQueue Changes;
HostMouse Answer;

// The recording carries the session's time as clock marks, "# HH:MM:SS.cc", so that a film of
// it shows each change when it happened: where the program began to wait, at the change that
// ended a wait, and while it is busy (a stroke) every half second, in hundredths.
constexpr int64_t MarkIntervalHundredths = 50;
constexpr int FlushIntervalSeconds = 1;

struct Writer {
    uint64_t poll = 0;  // polls seen, the first is 1
    uint64_t reach = 1; // the poll at which a replay reaches the next command written
    bool idleWritten = false;
    std::string keys; // the keys of this poll, as words of a `key` command
    int shots = 0;
    int64_t lastMark = -1; // hundredths of a second since the epoch
    bool markDue = false;  // the next line follows a wait (or the display's sleep)
    std::time_t lastFlush = 0;
};

Writer Out;

void SystemClock(timespec& now) {
    // The coarse clock is the cheap one where there is one; the browser knows only the plain.
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) clock_gettime(CLOCK_REALTIME, &now);
}
RecordingClock Clock = SystemClock;

// The clock is read only when a line is written, never in a poll that brings nothing. A mark
// is written where the time moved: at once where asked (a wait begins) or due (one ended),
// otherwise after the interval.
void NoteTheTime(bool waitBegins = false) {
    timespec now{};
    Clock(now);
    // While a button is held the program never waits, so a long stroke is written as it goes.
    if (now.tv_sec - Out.lastFlush >= FlushIntervalSeconds) {
        FlushRecordingFile();
        Out.lastFlush = now.tv_sec;
    }
    const int64_t hundredths = int64_t{now.tv_sec} * 100 + now.tv_nsec / 10'000'000;
    if (hundredths == Out.lastMark) return;
    if (Out.lastMark >= 0 && !waitBegins && !Out.markDue &&
        hundredths - Out.lastMark < MarkIntervalHundredths) {
        return;
    }
    Out.lastMark = hundredths;
    Out.markDue = false;
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char line[20];
    std::snprintf(line, sizeof line, "# %02d:%02d:%02d.%02d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(hundredths % 100));
    WriteRecordingLine(line);
}

// A command is about to be written for the current poll: the polls since the replay reached
// this point are held first, so that the command runs at this very poll.
void BeginCommand() {
    NoteTheTime();
    uint64_t wait = Out.poll - Out.reach;
    while (wait > 0) {
        const uint64_t part = std::min<uint64_t>(wait, UINT32_MAX);
        WriteRecordingLine(ScriptLine(ScriptOp::Polls, std::to_string(part)));
        wait -= part;
    }
    Out.reach = Out.poll;
    Out.idleWritten = false;
}

void WriteKeys() {
    if (Out.keys.empty()) return;
    BeginCommand();
    WriteRecordingLine(ScriptLine(ScriptOp::QueueKeys, Out.keys));
    Out.keys.clear();
}

// Takes in what the display and the script made of the mouse core since the last poll; the
// position comes before the buttons, as a press arrives where the pointer went. So no change
// taken in both moves and changes the buttons.
void TakeInMouse() {
    const HostMouse before = Changes.Latest();
    if (Mouse.x == before.x && Mouse.y == before.y && Mouse.buttons == before.buttons) return;
    Changes.Moved(Mouse.x, Mouse.y);
    if (Mouse.buttons == before.buttons) return;
    // Buttons that go up and others that go down at once take two answers, up first.
    const auto kept = static_cast<uint16_t>(before.buttons & Mouse.buttons);
    if (kept != before.buttons && kept != Mouse.buttons)
        Changes.ButtonsChanged(kept, Mouse.x, Mouse.y);
    Changes.ButtonsChanged(Mouse.buttons, Mouse.x, Mouse.y);
}

// Shows the program the next change, as the command that gives it; empty when none waits.
std::string NextMouseAnswer() {
    MouseQueue::Change change;
    while (Changes.Take(change)) {
        if (!change.changesButtons) {
            const int16_t x = std::clamp(change.state.x, Mouse.xMin, Mouse.xMax);
            const int16_t y = std::clamp(change.state.y, Mouse.yMin, Mouse.yMax);
            if (x == Answer.x && y == Answer.y) continue;
            Answer.x = x;
            Answer.y = y;
            return ScriptLine(ScriptOp::Move, std::to_string(x) + " " + std::to_string(y));
        }
        const auto released = static_cast<uint16_t>(Answer.buttons & ~change.state.buttons);
        const auto pressed = static_cast<uint16_t>(change.state.buttons & ~Answer.buttons);
        Answer.buttons = change.state.buttons;
        if (released != 0) return ScriptLine(ScriptOp::Release, ScriptButtonWord(released));
        if (pressed != 0) return ScriptLine(ScriptOp::Press, ScriptButtonWord(pressed));
    }
    return {};
}

// ---- The hooks in the poll and the keyboard buffer ----

void RecordPollBegins() {
    ++Out.poll;
    // The replay's idle ends at the first poll that finds the program waiting: written there,
    // it stands for the same number of polls, and the file is complete up to this pause.
    if (!Out.idleWritten && Out.poll - Out.reach >= QuietPollsForWaiting &&
        Quiet.polls >= QuietPollsForWaiting) {
        NoteTheTime(true);
        WriteRecordingLine(ScriptLine(ScriptOp::Idle));
        Out.reach = Out.poll;
        Out.idleWritten = true;
        Out.markDue = true;
        FlushRecordingFile();
    }
}

void RecordPollEnds(PollKind kind) {
    WriteKeys();
    TakeInMouse();
    if (Changes.Empty()) return;
    if (kind == PollKind::MouseStatus) {
        const std::string command = NextMouseAnswer();
        if (!command.empty()) {
            BeginCommand();
            WriteRecordingLine(command);
            // A mouse command takes its poll; the next command is reached at the next one.
            Out.reach = Out.poll + 1;
        }
    }
    // A change still held back must not wait for the next host input: the display may sleep
    // only when the program repeats itself.
    if (!Changes.Empty()) NoteWork();
}

void RecordKey(uint8_t code, bool extended) {
    // The Esc that the teacher's key combination sends may end the program, which the
    // replay's own settings do not allow: the recording allows it here, until it is used.
    if (code == KeyEsc && !extended && TeacherAsksToQuit && !Config.mayQuit) {
        WriteKeys();
        BeginCommand();
        WriteRecordingLine(ScriptLine(ScriptOp::Setting, TeacherQuitSetting));
    }
    if (!Out.keys.empty()) Out.keys += ' ';
    Out.keys += ScriptKeyWord(code, extended);
}

void RecordShotKey() {
    WriteKeys();
    const std::string path = ShotFileName(RecordingFilePath(), ++Out.shots);
    std::string error;
    if (!WriteScreenShot(path, error)) {
        std::fprintf(stderr, "KLECKSO_RECORD shot %s: %s\n", path.c_str(), error.c_str());
    }
    BeginCommand();
    // The file alone: a replay writes its shots in the directory it starts in.
    WriteRecordingLine(ScriptLine(ScriptOp::Shot, std::filesystem::path(path).filename().string()));
}

// The program waits for the person: what has been written so far goes to the file.
void RecordSleep() {
    Out.markDue = true;
    FlushRecordingFile();
}

constexpr PollWatcher Watcher{RecordPollBegins, RecordPollEnds, RecordShotKey, RecordSleep};

void StopAtExit() {
    StopRecording();
}

} // namespace

bool RecordingOn = false;

void SetRecordingClock(RecordingClock clock) {
    Clock = clock != nullptr ? clock : SystemClock;
}

std::string ShotFileName(const std::string& recordingPath, int number) {
    const std::filesystem::path path(recordingPath);
    const std::string name = path.stem().string() + "-" + std::to_string(number) + ".png";
    return (path.parent_path() / name).string();
}

bool StartRecording(const std::string& path, std::string& error) {
    StopRecording();
    if (!OpenRecordingFile(path, error)) return false;
    Out = Writer{};
    Answer = {Mouse.x, Mouse.y, Mouse.buttons};
    Changes.Reset(Answer);

    // The seed is fixed now, so the replay's first command gives the seeding the same number.
    const uint32_t seed = PendingSeed().value_or(FreshSeed());
    SetNextSeed(seed);
    WriteRecordingLine(ScriptLine(ScriptOp::Seed, std::to_string(seed)));
    // The settings that change what input does, so that the replay takes them too.
    const std::string lines = ReplaySettingLines(Config);
    std::string_view settings = lines;
    while (!settings.empty()) {
        const std::size_t end = settings.find('\n');
        WriteRecordingLine(ScriptLine(ScriptOp::Setting, settings.substr(0, end)));
        settings.remove_prefix(end + 1);
    }
    NoteTheTime();
    FlushRecordingFile();

    static bool stopsAtExit = false;
    if (!stopsAtExit) {
        std::atexit(StopAtExit);
        stopsAtExit = true;
    }
    SetPollWatcher(&Watcher);
    SetKeyWatcher(RecordKey);
    RecordingOn = true;
    return true;
}

void StopRecording() {
    if (!RecordingFileOpen()) return;
    SetPollWatcher(nullptr);
    SetKeyWatcher(nullptr);
    WriteKeys();
    CloseRecordingFile();
    RecordingOn = false;
}

void RecordScriptCommand(std::string_view line) {
    WriteKeys();
    BeginCommand();
    WriteRecordingLine(line);
}

void RecordCommandForNextPoll(std::string_view line) {
    WriteKeys();
    ++Out.poll;
    BeginCommand();
    --Out.poll;
    WriteRecordingLine(line);
}

// Positions the host gave before the move are gone, as the pointer is somewhere else now.
void RecordProgramMove() {
    Answer.x = Mouse.x;
    Answer.y = Mouse.y;
    Changes.PointerMovedTo(Mouse.x, Mouse.y);
}

void RecordRangeChange() {
    Answer.x = std::clamp(Answer.x, Mouse.xMin, Mouse.xMax);
    Answer.y = std::clamp(Answer.y, Mouse.yMin, Mouse.yMax);
    Changes.KeptInRanges(Mouse.x, Mouse.y);
}

void RecordedMouseStatus(uint16_t& buttons, int16_t& x, int16_t& y) {
    buttons = Answer.buttons;
    x = Answer.x;
    y = Answer.y;
}

} // namespace kleckso
