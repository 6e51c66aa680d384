#include "platform/services/record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/core/key_buffer.h"
#include "platform/devices/poll.h"
#include "platform/host_files.h"
#include "platform/mouse.h"
#include "platform/services/script.h"
#include "platform/services/script_commands.h"
#include "platform/services/seeds.h"

namespace kleckso {

namespace {

// ---- The file: whole lines in a buffer, written at every idle and at the end ----

// A signal handler writes what the buffer holds, so it is plain memory that never moves.
constexpr std::size_t BufferSize = 1 << 16;
char Buffer[BufferSize];
volatile std::sig_atomic_t Committed = 0; // bytes of complete lines in Buffer
int Fd = -1;
bool WriteFailed = false;
std::string FilePath;

// Signals that write the buffer themselves wait while the program writes it.
struct EndingSignalsHeld {
    sigset_t before;
    EndingSignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        sigaddset(&ending, SIGTERM);
        sigaddset(&ending, SIGHUP);
        sigprocmask(SIG_BLOCK, &ending, &before);
    }
    ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

void WriteOut(const char* data, std::size_t size) {
    if (Fd < 0 || WriteFailed || size == 0) return;
    if (!WriteAllTo(Fd, data, size)) {
        WriteFailed = true;
        std::fprintf(stderr, "KLECKSO_RECORD %s: %s; the recording stops here\n", FilePath.c_str(),
                     std::strerror(errno != 0 ? errno : ENOSPC));
    }
}

void Flush() {
    if (Committed == 0) return;
    const EndingSignalsHeld held;
    WriteOut(Buffer, static_cast<std::size_t>(Committed));
    Committed = 0;
}

void WriteLine(std::string_view line) {
    const std::size_t size = line.size() + 1;
    if (static_cast<std::size_t>(Committed) + size > BufferSize) Flush();
    if (size > BufferSize) {
        const std::string whole = std::string(line) + "\n";
        const EndingSignalsHeld held;
        WriteOut(whole.data(), whole.size());
        return;
    }
    char* end = Buffer + Committed;
    std::memcpy(end, line.data(), line.size());
    end[line.size()] = '\n';
    // Only now is the line whole, so a signal never writes half of it.
    Committed = static_cast<std::sig_atomic_t>(Committed + static_cast<std::sig_atomic_t>(size));
}

// ---- What the replay will see ----

// A change of the mouse that the program has not been shown yet.
struct MouseItem {
    bool isButtons = false;
    uint16_t buttons = 0;
    int16_t x = 0, y = 0;
};

// A program that stops reading the mouse keeps at most this many changes.
constexpr std::size_t MouseQueueCapacity = 256;

struct MouseGate {
    int16_t x = 319, y = 239; // what MouseStatus answers
    uint16_t buttons = 0;
    int16_t fedX = 319, fedY = 239; // the mouse core as the gate last took it in
    uint16_t fedButtons = 0;
    std::array<MouseItem, MouseQueueCapacity> ring{};
    std::size_t head = 0, count = 0;

    MouseItem& Back() { return ring[(head + count - 1) % MouseQueueCapacity]; }
    void Push(const MouseItem& item) {
        ring[(head + count) % MouseQueueCapacity] = item;
        ++count;
    }
    void Pop() {
        head = (head + 1) % MouseQueueCapacity;
        --count;
    }
};

MouseGate Gate;

constexpr int CommentIntervalSeconds = 5;
constexpr int FlushIntervalSeconds = 1;

struct Writer {
    uint64_t poll = 0;  // polls seen, the first is 1
    uint64_t reach = 1; // the poll at which a replay reaches the next command written
    bool idleWritten = false;
    std::string keys; // the keys of this poll, as words of a `key` command
    int shots = 0;
    std::time_t lastComment = 0;
    std::time_t lastFlush = 0;
};

Writer Out;

// The clock is read only when a line is written, never in a poll that brings nothing.
void NoteTheTime() {
    timespec now{};
    // The coarse clock is the cheap one where there is one; the browser knows only the plain.
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) clock_gettime(CLOCK_REALTIME, &now);
    // While a button is held the program never waits, so a long stroke is written as it goes.
    if (now.tv_sec - Out.lastFlush >= FlushIntervalSeconds) {
        Flush();
        Out.lastFlush = now.tv_sec;
    }
    if (Out.lastComment != 0 && now.tv_sec - Out.lastComment < CommentIntervalSeconds) return;
    Out.lastComment = now.tv_sec;
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char line[16];
    std::snprintf(line, sizeof line, "# %02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    WriteLine(line);
}

// A command is about to be written for the current poll: the polls since the replay reached
// this point are held first, so that the command runs at this very poll.
void BeginCommand() {
    NoteTheTime();
    uint64_t wait = Out.poll - Out.reach;
    while (wait > 0) {
        const uint64_t part = std::min<uint64_t>(wait, UINT32_MAX);
        WriteLine(ScriptLine(ScriptOp::Polls, std::to_string(part)));
        wait -= part;
    }
    Out.reach = Out.poll;
    Out.idleWritten = false;
}

void WriteKeys() {
    if (Out.keys.empty()) return;
    BeginCommand();
    WriteLine(ScriptLine(ScriptOp::Keys, Out.keys));
    Out.keys.clear();
}

// Takes in what the display and the script made of the mouse core since the last poll; the
// position comes before the buttons, as a press arrives where the pointer went.
void TakeInMouse() {
    if (Mouse.x != Gate.fedX || Mouse.y != Gate.fedY) {
        const MouseItem item{false, 0, Mouse.x, Mouse.y};
        // With no button held only the latest position matters.
        if (Gate.count > 0 && !Gate.Back().isButtons &&
            (Gate.fedButtons == 0 || Gate.count == MouseQueueCapacity)) {
            Gate.Back() = item;
        } else if (Gate.count < MouseQueueCapacity) {
            Gate.Push(item);
        }
        Gate.fedX = Mouse.x;
        Gate.fedY = Mouse.y;
    }
    if (Mouse.buttons != Gate.fedButtons) {
        const MouseItem item{true, Mouse.buttons, 0, 0};
        if (Gate.count < MouseQueueCapacity) {
            Gate.Push(item);
        } else if (Gate.Back().isButtons) {
            Gate.Back() = item;
        }
        Gate.fedButtons = Mouse.buttons;
    }
}

// Shows the program the next change, as the command that gives it; empty when none waits.
// Buttons that go up and others that go down at once take two answers, up first.
std::string NextMouseAnswer() {
    while (Gate.count > 0) {
        const MouseItem item = Gate.ring[Gate.head];
        if (!item.isButtons) {
            Gate.Pop();
            const int16_t x = std::clamp(item.x, Mouse.xMin, Mouse.xMax);
            const int16_t y = std::clamp(item.y, Mouse.yMin, Mouse.yMax);
            if (x == Gate.x && y == Gate.y) continue;
            Gate.x = x;
            Gate.y = y;
            return ScriptLine(ScriptOp::Move, std::to_string(x) + " " + std::to_string(y));
        }
        const auto released = static_cast<uint16_t>(Gate.buttons & ~item.buttons);
        const auto pressed = static_cast<uint16_t>(item.buttons & ~Gate.buttons);
        if (released != 0) {
            Gate.buttons = static_cast<uint16_t>(Gate.buttons & ~released);
            if (pressed == 0) Gate.Pop();
            return ScriptLine(ScriptOp::Release, ScriptButtonWord(released));
        }
        Gate.Pop();
        if (pressed == 0) continue;
        Gate.buttons = static_cast<uint16_t>(Gate.buttons | pressed);
        return ScriptLine(ScriptOp::Press, ScriptButtonWord(pressed));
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
        NoteTheTime();
        WriteLine(ScriptLine(ScriptOp::Idle));
        Out.reach = Out.poll;
        Out.idleWritten = true;
        Flush();
    }
}

void RecordPollEnds(PollKind kind) {
    WriteKeys();
    TakeInMouse();
    if (Gate.count == 0) return;
    if (kind == PollKind::MouseStatus) {
        const std::string command = NextMouseAnswer();
        if (!command.empty()) {
            BeginCommand();
            WriteLine(command);
            // A mouse command takes its poll; the next command is reached at the next one.
            Out.reach = Out.poll + 1;
        }
    }
    // A change still held back must not wait for the next host input: the display may sleep
    // only when the program repeats itself.
    if (Gate.count > 0) NoteWork();
}

void RecordKey(uint8_t code, bool extended) {
    if (!Out.keys.empty()) Out.keys += ' ';
    Out.keys += ScriptKeyWord(code, extended);
}

void RecordShotKey() {
    WriteKeys();
    const std::string path = ShotFileName(FilePath, ++Out.shots);
    std::string error;
    if (!WriteScreenShot(path, error)) {
        std::fprintf(stderr, "KLECKSO_RECORD shot %s: %s\n", path.c_str(), error.c_str());
    }
    BeginCommand();
    // The file alone: a replay writes its shots in the directory it starts in.
    WriteLine(ScriptLine(ScriptOp::Shot, std::filesystem::path(path).filename().string()));
}

// The program waits for the person: what has been written so far goes to the file.
void RecordSleep() {
    Flush();
}

constexpr PollWatcher Watcher{RecordPollBegins, RecordPollEnds, RecordShotKey, RecordSleep};

// ---- A crash still leaves the lines written so far ----

constexpr std::array<int, 5> CrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction CrashActionsBefore[CrashSignals.size()];

extern "C" void OnCrash(int signal, siginfo_t* info, void*) {
    FlushRecordingFromSignal();
    for (std::size_t i = 0; i < CrashSignals.size(); ++i) {
        if (CrashSignals[i] == signal) sigaction(signal, &CrashActionsBefore[i], nullptr);
    }
    // A fault happens again when the handler returns, now reaching the handler from before; a
    // signal sent by someone has to be sent again.
    if (info == nullptr || info->si_code <= 0) raise(signal);
}

void FlushAtCrash() {
    for (std::size_t i = 0; i < CrashSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_sigaction = OnCrash;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        sigaction(CrashSignals[i], &action, &CrashActionsBefore[i]);
    }
}

void StopAtExit() {
    StopRecording();
}

} // namespace

bool RecordingOn = false;

std::string ShotFileName(const std::string& recordingPath, int number) {
    const std::filesystem::path path(recordingPath);
    const std::string name = path.stem().string() + "-" + std::to_string(number) + ".png";
    return (path.parent_path() / name).string();
}

bool StartRecording(const std::string& path, std::string& error) {
    StopRecording();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::string("cannot be created: ") + std::strerror(errno);
        return false;
    }
    Fd = fd;
    // Shots go beside the recording even after the program has changed directories.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    FilePath = ec ? path : absolute.string();
    WriteFailed = false;
    Committed = 0;
    Out = Writer{};
    Gate = MouseGate{};
    Gate.x = Gate.fedX = Mouse.x;
    Gate.y = Gate.fedY = Mouse.y;
    Gate.buttons = Gate.fedButtons = Mouse.buttons;

    // The seed is fixed now, so the replay's first command gives the seeding the same number.
    const uint32_t seed = PendingSeed().value_or(FreshSeed());
    SetNextSeed(seed);
    WriteLine(ScriptLine(ScriptOp::Seed, std::to_string(seed)));
    NoteTheTime();
    Flush();

    static bool stopsAtExit = false;
    if (!stopsAtExit) {
        std::atexit(StopAtExit);
        FlushAtCrash();
        stopsAtExit = true;
    }
    SetPollWatcher(&Watcher);
    SetKeyWatcher(RecordKey);
    RecordingOn = true;
    return true;
}

void StopRecording() {
    if (Fd < 0) return;
    SetPollWatcher(nullptr);
    SetKeyWatcher(nullptr);
    WriteKeys();
    Flush();
    close(Fd);
    Fd = -1;
    RecordingOn = false;
}

void RecordScriptCommand(std::string_view line) {
    WriteKeys();
    BeginCommand();
    WriteLine(line);
}

void RecordProgramMove() {
    Gate.x = Gate.fedX = Mouse.x;
    Gate.y = Gate.fedY = Mouse.y;
    // Positions the host gave before the move are gone, as the pointer is somewhere else now.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < Gate.count; ++i) {
        const MouseItem item = Gate.ring[(Gate.head + i) % MouseQueueCapacity];
        if (item.isButtons) Gate.ring[(Gate.head + kept++) % MouseQueueCapacity] = item;
    }
    Gate.count = kept;
}

void RecordRangeChange() {
    Gate.x = std::clamp(Gate.x, Mouse.xMin, Mouse.xMax);
    Gate.y = std::clamp(Gate.y, Mouse.yMin, Mouse.yMax);
    Gate.fedX = Mouse.x;
    Gate.fedY = Mouse.y;
}

void RecordedMouseStatus(uint16_t& buttons, int16_t& x, int16_t& y) {
    buttons = Gate.buttons;
    x = Gate.x;
    y = Gate.y;
}

void FlushRecordingFromSignal() {
    if (Fd < 0 || WriteFailed) return;
    const std::size_t size = static_cast<std::size_t>(Committed);
    if (WriteAllTo(Fd, Buffer, size)) Committed = 0;
}

} // namespace kleckso
