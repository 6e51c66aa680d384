#include "platform/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/core/io_result.h"
#include "platform/core/signals.h"
#include "platform/files/file_names.h"
#include "platform/host_files.h"

namespace kleckso {

namespace {

// The temporary files being written, where a signal handler can reach them: a path is in place
// before its file is created and is given up only once the file is gone or renamed.
struct PendingTemp {
    volatile std::sig_atomic_t armed = 0;
    char path[PATH_MAX] = "";
};
// A save, a shot and a report can be under way at once.
PendingTemp Pending[4];

int Remember(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < static_cast<int>(std::size(Pending)); ++i) {
        if (Pending[i].armed) continue;
        std::memcpy(Pending[i].path, path.c_str(), path.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst); // the path before the flag
        Pending[i].armed = 1;
        return i;
    }
    return -1;
}

void Forget(int& slot) {
    if (slot >= 0) Pending[slot].armed = 0;
    slot = -1;
}

// errno is left at the error, for callers that tell it in the system's words.
int16_t Failure(int error, std::string& reason) {
    reason = std::strerror(error);
    errno = error;
    return IoResultFromErrno(error, IoDirection::Writing);
}

// A refusal of the save's own, with the error that comes closest for those who read errno.
int16_t Refusal(const char* why, int error, std::string& reason) {
    reason = why;
    errno = error;
    return ioAccessDenied;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Whether an entry of that owner in that directory may have been put there by someone else.
bool PlantedByAnother(uid_t owner, const std::string& directory) {
    struct stat dir {};
    return owner != geteuid() && stat(directory.c_str(), &dir) == 0 &&
           (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A link planted by someone else must not make the user's file land elsewhere: a link is
// followed only when the user owns it or no other user may write its directory.
int16_t FollowLinks(std::string& target, std::string& reason) {
    constexpr int MaxLinks = 40; // as many as the system follows in one path
    for (int links = 0; links < MaxLinks; ++links) {
        struct stat link {};
        if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return ioOk;
        const std::string directory = DirectoryOf(target);
        if (PlantedByAnother(link.st_uid, directory)) {
            return Refusal("it is a link of another user's in a directory that others may write",
                           EACCES, reason);
        }
        char next[PATH_MAX];
        const ssize_t length = readlink(target.c_str(), next, sizeof next - 1);
        if (length <= 0) return Failure(length < 0 ? errno : ENOENT, reason);
        const std::string to(next, static_cast<std::size_t>(length));
        target = to.front() == '/' ? to : directory + "/" + to;
    }
    return Failure(ELOOP, reason);
}

// What a save may replace, and the permissions the new file gets.
int16_t CheckTarget(std::string& target, mode_t& mode, std::string& reason) {
    const std::string named = target;
    if (const int16_t result = FollowLinks(target, reason); result != ioOk) return result;
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) return Failure(errno, reason);
        if (target != named) {
            return Refusal("it is a link to a file that does not exist", ENOENT, reason);
        }
        mode = NewFileMode();
        return ioOk;
    }
    if (S_ISDIR(st.st_mode)) return Refusal(std::strerror(EISDIR), EISDIR, reason);
    if (!S_ISREG(st.st_mode)) return Refusal("it is not a regular file", EACCES, reason);
    // The owner's write bit decides even for root, whom access() always lets write.
    if ((st.st_mode & S_IWUSR) == 0) return Refusal("it is read-only", EACCES, reason);
    if (access(target.c_str(), W_OK) != 0) return Failure(errno, reason);
    mode = st.st_mode & 0777;
    return ioOk;
}

// A temporary name is this, the number of the program writing it, "-" and the letters.
constexpr std::string_view TempPrefix = ".kleckso-";
constexpr std::size_t TempLetters = 6;
constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A save killed outright leaves its file; one untouched this long has been given up, unless its
// program still runs (a save that waits at its question whether to stop).
constexpr time_t LeftoverAge = 60;

// A hidden name longer than 12 characters: the directory search never lists it. It names its
// program, so that a later start can tell whether the file is still being written.
std::string TempName(const std::string& directory) {
    static uint64_t state = 0;
    if (state == 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        state = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
                static_cast<uint64_t>(now.tv_sec) ^ 0x9E3779B97F4A7C15u;
    }
    std::string name = directory + "/" + std::string(TempPrefix) + std::to_string(getpid()) + "-";
    for (std::size_t i = 0; i < TempLetters; ++i) {
        state ^= state << 13; // xorshift: names need only differ, not be secret
        state ^= state >> 7;
        state ^= state << 17;
        name += Letters[state % (sizeof Letters - 1)];
    }
    return name;
}

int16_t CreateTemp(Replacement& file, mode_t mode, std::string& reason) {
    constexpr int Attempts = 100;
    const std::string directory = DirectoryOf(file.target);
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        file.temp = TempName(directory);
        file.slot = Remember(file.temp);
        file.fd = open(file.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       S_IRUSR | S_IWUSR);
        if (file.fd >= 0) {
            fchmod(file.fd, mode); // a file system without modes may refuse
            return ioOk;
        }
        const int error = errno;
        Forget(file.slot);
        file.temp.clear();
        if (error != EEXIST) return Failure(error, reason);
    }
    return Failure(EEXIST, reason);
}

void SyncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd); // best effort: not every file system syncs a directory
    close(fd);
}

// The program that wrote a temporary file of that name, or 0 for a name of another kind.
pid_t WriterOf(std::string_view name) {
    if (!name.starts_with(TempPrefix)) return 0;
    name.remove_prefix(TempPrefix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || name.size() - dash - 1 != TempLetters) {
        return 0;
    }
    pid_t pid = 0;
    for (const char digit : name.substr(0, dash)) {
        if (digit < '0' || digit > '9' || pid > (INT_MAX - 9) / 10) return 0;
        pid = pid * 10 + (digit - '0');
    }
    const std::string_view letters = name.substr(dash + 1);
    const auto isLetter = [](char c) { return std::strchr(Letters, c) != nullptr && c != '\0'; };
    return std::all_of(letters.begin(), letters.end(), isLetter) ? pid : 0;
}

// Only when the system says there is no such process: a program of another user, or one the
// system will not tell of, may still be writing.
bool NoLongerRuns(pid_t pid) {
    return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH;
}

extern "C" void OnEndingSignal(int signal) {
    RemoveTemporaryFilesNow();
    AnswerSignal(signal, SIG_DFL);
    raise(signal);
}

// Whether the temporary name still names the file being written: in a directory that others
// may write, it could have been swapped for a link or a file of theirs, which the rename would
// then put in the target's place.
bool StillOurs(const Replacement& file) {
    struct stat written {};
    struct stat named {};
    return fstat(file.fd, &written) == 0 && lstat(file.temp.c_str(), &named) == 0 &&
           written.st_dev == named.st_dev && written.st_ino == named.st_ino;
}

} // namespace

int16_t BeginReplacement(const std::string& target, Replacement& file, std::string& reason) {
    DiscardReplacement(file);
    file.target = target;
    mode_t mode = 0;
    if (const int16_t result = CheckTarget(file.target, mode, reason); result != ioOk) {
        return result;
    }
    return CreateTemp(file, mode, reason);
}

namespace {

struct WriteLimit {
    std::string directory; // with a slash at its end; empty: no limit
    int newFiles = 0;
    int64_t bytes = 0;
};
WriteLimit Limit;

// Whether the file may take the target's place within the limit; if so, it is counted.
bool WithinLimit(const Replacement& file) {
    if (Limit.directory.empty()) return true;
    std::error_code ec;
    const std::string target = std::filesystem::absolute(file.target, ec).lexically_normal();
    if (!target.starts_with(Limit.directory)) return true;
    struct stat written {
    }, replaced{};
    if (fstat(file.fd, &written) != 0) return false;
    const bool exists = stat(file.target.c_str(), &replaced) == 0;
    const int64_t bytes = Limit.bytes - written.st_size + (exists ? replaced.st_size : 0);
    const int newFiles = Limit.newFiles - (exists ? 0 : 1);
    if (bytes < 0 || newFiles < 0) return false;
    Limit.bytes = bytes;
    Limit.newFiles = newFiles;
    return true;
}

} // namespace

void LimitWritesWithin(const std::string& directory, int newFiles, int64_t bytes) {
    Limit = WriteLimit{};
    if (directory.empty()) return;
    // The replay's own paths are taken from the current directory, as the system names it.
    std::error_code ec;
    std::string real = std::filesystem::weakly_canonical(directory, ec).string();
    if (ec) real = directory;
    Limit.directory = real.ends_with('/') ? real : real + "/";
    Limit.newFiles = newFiles;
    Limit.bytes = bytes;
}

int16_t CommitReplacement(Replacement& file, std::string& reason) {
    int16_t result = ioOk;
    if (!WithinLimit(file)) result = Failure(ENOSPC, reason);
    if (result == ioOk && fsync(file.fd) != 0) result = Failure(errno, reason);
    if (result == ioOk && !StillOurs(file)) {
        result = Refusal("its temporary file was replaced by someone else", EACCES, reason);
        file.temp.clear(); // what now has that name is not ours to remove
    }
    const int closed = close(file.fd);
    const int closeError = errno;
    file.fd = -1;
    if (result == ioOk && closed != 0 && closeError != EINTR) result = Failure(closeError, reason);
    if (result == ioOk && rename(file.temp.c_str(), file.target.c_str()) != 0) {
        result = Failure(errno, reason);
    }
    if (result != ioOk) {
        DiscardReplacement(file);
        return result;
    }
    Forget(file.slot);
    file.temp.clear();
    SyncDirectory(DirectoryOf(file.target));
    return ioOk;
}

void DiscardReplacement(Replacement& file) {
    const int error = errno; // the failure that led here, not the clean-up's
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    if (!file.temp.empty()) unlink(file.temp.c_str());
    file.temp.clear();
    Forget(file.slot);
    errno = error;
}

void RemoveTemporaryFilesNow() {
    for (PendingTemp& temp : Pending) {
        if (temp.armed) unlink(temp.path);
    }
}

void RemoveTemporaryFilesOnTermination() {
    for (const int signal : EndingSignals)
        AnswerSignal(signal, OnEndingSignal, InterruptedCalls::Fail);
}

void RemoveLeftoverTemporaryFiles(const std::string& directory) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return;
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        const pid_t writer = WriterOf(entry->d_name);
        struct stat st {};
        if (writer <= 0 || fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != geteuid() || now - st.st_mtime < LeftoverAge ||
            !NoLongerRuns(writer)) {
            continue;
        }
        unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

int16_t CheckInPlaceTarget(std::string& target, bool& exists, std::string& reason) {
    mode_t mode = 0;
    if (const int16_t result = CheckTarget(target, mode, reason); result != ioOk) return result;
    struct stat st {};
    exists = stat(target.c_str(), &st) == 0;
    // Its owner would read what is written into it, and could have made it for that.
    if (exists && PlantedByAnother(st.st_uid, DirectoryOf(target))) {
        return Refusal("it is another user's file in a directory that others may write", EACCES,
                       reason);
    }
    return ioOk;
}

bool WriteFileReplacing(const std::string& target, const FileWriter& write, std::string& error,
                        Streams streams) {
    std::string reason;
    struct stat st {};
    const auto isStream = [&] { return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode); };
    if (streams == Streams::WrittenInPlace && stat(target.c_str(), &st) == 0 && isStream()) {
        // Opened without truncating, and written only when what was opened is still a stream:
        // a file put in its place in between is replaced the usual way.
        const int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot be written: " + std::string(std::strerror(errno));
            return false;
        }
        if (fstat(fd, &st) == 0 && isStream()) {
            const bool written = write(fd, reason);
            close(fd);
            if (written) return true;
            error = "cannot be written: " + reason;
            return false;
        }
        close(fd);
    }
    Replacement file;
    if (BeginReplacement(target, file, reason) == ioOk) {
        if (!write(file.fd, reason)) {
            DiscardReplacement(file);
        } else if (CommitReplacement(file, reason) == ioOk) {
            return true;
        }
    }
    error = "cannot be written: " + reason;
    return false;
}

bool WriteBytesReplacing(const std::string& target, std::string_view bytes, std::string& error,
                         Streams streams) {
    const auto write = [&](int fd, std::string& writeError) {
        if (WriteAllTo(fd, bytes.data(), bytes.size())) return true;
        writeError = std::strerror(errno != 0 ? errno : ENOSPC);
        return false;
    };
    return WriteFileReplacing(target, write, error, streams);
}

} // namespace kleckso
