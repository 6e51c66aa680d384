// One program a folder: a record lock on the folder's lock file, which names its holder.
#include "platform/services/folder_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "platform/core/input_state.h"
#include "platform/core/signals.h"
#include "platform/numbers.h"

namespace kleckso {

namespace {

// Lives as long as the program: closing it would let go of the lock.
int LockFd = -1;
constexpr char LockFileName[] = ".kleckso.lock";
// A lock file found open to others is replaced; a replacement that others keep taking away ends
// after so many tries.
constexpr int MaxAttempts = 4;

extern "C" void OnComeToFront(int) {
    ComeToFront = 1;
    WakeFromSignal();
}

std::string CurrentFolder() {
    char folder[PATH_MAX] = ".";
    if (getcwd(folder, sizeof folder) == nullptr) std::strcpy(folder, ".");
    return folder;
}

// The first line of what fd holds from its start, at most a short line's worth.
std::string FirstLine(int fd) {
    char text[64];
    const ssize_t got = pread(fd, text, sizeof text, 0);
    const std::string read(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    return read.substr(0, read.find('\n'));
}

std::string FirstLine(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string line = FirstLine(fd);
    close(fd);
    return line;
}

// The process number the lock file names; 0 when it names none.
pid_t NamedIn(int fd) {
    return ReadNumber<pid_t>(FirstLine(fd), 1, std::numeric_limits<pid_t>::max()).value_or(0);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same program as this one: its executable, or where that cannot be read, its name.
bool IsKleckso(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat theirs {
    }, ours{};
    if (stat((proc + "/exe").c_str(), &theirs) == 0 && stat("/proc/self/exe", &ours) == 0 &&
        SameFile(theirs, ours))
        return true;
    const std::string name = FirstLine(proc + "/comm");
    return !name.empty() && name == FirstLine("/proc/self/comm");
}

// Who holds the lock, as far as this start may act on it.
enum class Holder { Gone, OurProgram, OtherUser, Unknown };

// The kernel's report of the holder alone is not enough to send it a signal: a lock of an open
// file description reports -1, a holder in another process namespace 0, and either given to
// kill() reaches whole groups of processes. Only a process this system names, that the lock file
// names too, and that is this user's own program, is ours.
Holder WhoHolds(const struct flock& lock, int fd, std::string& who) {
    if (lock.l_type == F_UNLCK) return Holder::Gone;
    if (lock.l_pid <= 0) {
        who = "ein Prozess, den dieses System nicht nennt,";
        return Holder::Unknown;
    }
    struct stat process {};
    if (stat(("/proc/" + std::to_string(lock.l_pid)).c_str(), &process) != 0) {
        who = "Prozess " + std::to_string(lock.l_pid);
        return Holder::Unknown;
    }
    if (process.st_uid != geteuid()) return Holder::OtherUser;
    who = "Prozess " + std::to_string(lock.l_pid) + ", kein KLECKSO,";
    if (!IsKleckso(lock.l_pid)) return Holder::Unknown;
    who = "Prozess " + std::to_string(lock.l_pid) + ", den die Sperrdatei nicht nennt,";
    if (NamedIn(fd) != lock.l_pid) return Holder::Unknown;
    return Holder::OurProgram;
}

// A file that another user made or may open can carry that user's lock: it gives way to one
// that only this user can open.
bool OpenToOthers(const struct stat& file) {
    return file.st_uid != geteuid() || (file.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

// Only the file that was looked at is removed, not one that another start has put in its place
// meanwhile.
void RemoveIfStill(const struct stat& file) {
    struct stat now {};
    if (lstat(LockFileName, &now) == 0 && SameFile(now, file)) unlink(LockFileName);
}

// The lock is ours once the file still stands under its name; the holder's number goes in it.
bool Keep(int fd, const struct stat& file) {
    struct stat now {};
    if (lstat(LockFileName, &now) != 0 || !SameFile(now, file)) return false;
    if (OpenToOthers(file)) fchmod(fd, S_IRUSR | S_IWUSR);
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = pwrite(fd, pid.data(), pid.size(), 0);
    }
    LockFd = fd;
    return true;
}

std::string Reason(const char* what) {
    return std::string("einmal: die Sperre ") + LockFileName + " " + what + ": " +
           std::strerror(errno);
}

// No lock file could be opened.
FolderLock Unopened(std::string& message) {
    const int failure = errno;
    // Where nothing can be saved, a second program can do no harm.
    if (access(".", W_OK) != 0) return FolderLock::NotNeeded;
    errno = failure;
    message = Reason("kann hier nicht angelegt werden");
    return FolderLock::Failed;
}

// What the holder of the lock means for this start; nothing when it should try again.
std::optional<FolderLock> Answer(const struct flock& lock, int fd, const struct stat& file,
                                 const std::string& folder, std::string& message) {
    std::string who;
    switch (WhoHolds(lock, fd, who)) {
    case Holder::Gone:
        return std::nullopt;
    case Holder::OurProgram:
        message = "einmal: KLECKSO l\xC3\xA4uft schon in " + folder + " (Prozess " +
                  std::to_string(lock.l_pid) + ")";
        message +=
            kill(lock.l_pid, SIGUSR1) == 0
                ? ": nach vorn geholt"
                : std::string(": kann nicht nach vorn geholt werden: ") + std::strerror(errno);
        return FolderLock::HeldByAnother;
    case Holder::OtherUser:
        RemoveIfStill(file);
        return std::nullopt;
    case Holder::Unknown:
        if (OpenToOthers(file)) {
            RemoveIfStill(file);
            return std::nullopt;
        }
        break;
    }
    message = "einmal: der Ordner " + folder + " ist belegt: " + who + " sperrt " + LockFileName;
    return FolderLock::Busy;
}

// One try at the lock; nothing when the file gave way to a new one or its holder has ended.
std::optional<FolderLock> TryLock(const std::string& folder, std::string& message) {
    const int fd = open(LockFileName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int failure = errno;
        // Another user's file in this user's folder gives way to this user's own.
        if (failure == EACCES && access(".", W_OK) == 0 && unlink(LockFileName) == 0)
            return std::nullopt;
        errno = failure;
        return Unopened(message);
    }
    struct stat file {};
    // A record lock ends with its process, however that ends: a crash leaves no lock behind.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool known = fstat(fd, &file) == 0;
    if (known && fcntl(fd, F_SETLK, &lock) == 0) {
        if (Keep(fd, file)) return FolderLock::Taken;
        close(fd);
        return std::nullopt;
    }
    std::optional<FolderLock> outcome = FolderLock::Failed;
    if (known && (errno == EACCES || errno == EAGAIN) && fcntl(fd, F_GETLK, &lock) == 0)
        outcome = Answer(lock, fd, file, folder, message);
    else
        message = Reason("kann nicht gesetzt werden");
    close(fd);
    return outcome;
}

} // namespace

FolderLock TakeFolderLock(std::string& message) {
    // The signal is answered before a second start can find the lock and send it.
    AnswerSignal(SIGUSR1, OnComeToFront);

    const std::string folder = CurrentFolder();
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        if (const std::optional<FolderLock> outcome = TryLock(folder, message)) return *outcome;
    }
    errno = EAGAIN;
    message = Reason("kann nicht gesetzt werden");
    return FolderLock::Failed;
}

} // namespace kleckso
