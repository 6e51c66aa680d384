#include "platform/services/recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/core/io_result.h"
#include "platform/core/signals.h"
#include "platform/host_files.h"
#include "platform/replace_file.h"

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
        for (const int signal : SystemEndingSignals) sigaddset(&ending, signal);
        sigprocmask(SIG_BLOCK, &ending, &before);
    }
    ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

off_t Written = 0; // bytes in the file, all of them whole lines

// A device that takes only part of the data (a full disk) leaves the file at the end of the last
// whole line it took, so that a replay never reads half a command. Safe in a signal handler.
bool WriteWholeLines(const char* data, std::size_t size) {
    if (WriteAllTo(Fd, data, size)) {
        Written += static_cast<off_t>(size);
        return true;
    }
    const int error = errno;
    const off_t reached = lseek(Fd, 0, SEEK_CUR);
    std::size_t taken = reached > Written ? static_cast<std::size_t>(reached - Written) : 0;
    taken = std::min(taken, size);
    while (taken > 0 && data[taken - 1] != '\n') --taken;
    Written += static_cast<off_t>(taken);
    [[maybe_unused]] const int cut = ftruncate(Fd, Written);
    errno = error;
    return false;
}

void WriteOut(const char* data, std::size_t size) {
    if (Fd < 0 || WriteFailed || size == 0) return;
    if (!WriteWholeLines(data, size)) {
        WriteFailed = true;
        std::fprintf(stderr, "KLECKSO_RECORD %s: %s; the recording stops here\n", FilePath.c_str(),
                     std::strerror(errno != 0 ? errno : ENOSPC));
    }
}

// ---- A crash still leaves the lines written so far ----

struct sigaction CrashActionsBefore[CrashSignals.size()];

extern "C" void OnCrash(int signal, siginfo_t* info, void*) {
    FlushRecordingFromSignal();
    for (std::size_t i = 0; i < CrashSignals.size(); ++i) {
        if (CrashSignals[i] == signal) AnswerAsBefore(signal, CrashActionsBefore[i]);
    }
    // A fault happens again when the handler returns, now reaching the handler from before; a
    // signal sent by someone has to be sent again.
    if (info == nullptr || info->si_code <= 0) raise(signal);
}

void FlushAtCrash() {
    for (std::size_t i = 0; i < CrashSignals.size(); ++i)
        AnswerFault(CrashSignals[i], OnCrash, CrashActionsBefore[i]);
}

} // namespace

// What a save may replace, a recording may write; a pipe or a device it may not, as it is
// flushed, cut back and replayed as a file.
bool OpenRecordingFile(const std::string& path, std::string& error) {
    std::string target = path, reason;
    bool exists = false;
    if (CheckInPlaceTarget(target, exists, reason) != ioOk) {
        error = "cannot be created: " + reason;
        return false;
    }
    // No link is followed past the check, a file made meanwhile is not taken for a new one, and
    // a pipe put in its place cannot hold the start up.
    const int flags =
        O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | (exists ? 0 : O_CREAT | O_EXCL);
    const int fd = open(target.c_str(), flags, 0666);
    if (fd < 0) {
        error = std::string("cannot be created: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
        const int failure = errno;
        error = std::string("cannot be created: ") +
                (S_ISREG(st.st_mode) ? std::strerror(failure) : "it is not a regular file");
        close(fd);
        return false;
    }
    Fd = fd;
    Written = 0;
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
    if (WriteWholeLines(Buffer, size)) {
        Committed = 0;
    } else {
        WriteFailed = true;
    }
}

} // namespace kleckso
