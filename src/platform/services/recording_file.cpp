#include "platform/services/recording_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/host_files.h"
#include "platform/services/record.h"

namespace kleckso {

namespace {

// ---- Whole lines in a buffer, written at every idle and at the end ----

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

} // namespace

bool OpenRecordingFile(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::string("cannot be created: ") + std::strerror(errno);
        return false;
    }
    Fd = fd;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    FilePath = ec ? path : absolute.string();
    WriteFailed = false;
    Committed = 0;
    static bool flushesAtCrash = false;
    if (!flushesAtCrash) {
        FlushAtCrash();
        flushesAtCrash = true;
    }
    return true;
}

void CloseRecordingFile() {
    if (Fd < 0) return;
    FlushRecordingFile();
    close(Fd);
    Fd = -1;
}

bool RecordingFileOpen() {
    return Fd >= 0;
}

const std::string& RecordingFilePath() {
    return FilePath;
}

void FlushRecordingFile() {
    if (Committed == 0) return;
    const EndingSignalsHeld held;
    WriteOut(Buffer, static_cast<std::size_t>(Committed));
    Committed = 0;
}

void WriteRecordingLine(std::string_view line) {
    const std::size_t size = line.size() + 1;
    if (static_cast<std::size_t>(Committed) + size > BufferSize) FlushRecordingFile();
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

void FlushRecordingFromSignal() {
    if (Fd < 0 || WriteFailed) return;
    const std::size_t size = static_cast<std::size_t>(Committed);
    if (WriteAllTo(Fd, Buffer, size)) Committed = 0;
}

} // namespace kleckso
