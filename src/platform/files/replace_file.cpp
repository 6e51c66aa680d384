#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "platform/core/io_result.h"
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

// A hidden name longer than 12 characters: the directory search never lists it.
std::string TempName(const std::string& directory) {
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t state = 0;
    if (state == 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        state = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
                static_cast<uint64_t>(now.tv_sec) ^ 0x9E3779B97F4A7C15u;
    }
    std::string name = directory + "/.kleckso-";
    for (int i = 0; i < 6; ++i) {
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

extern "C" void OnEndingSignal(int signal) {
    RemoveTemporaryFilesNow();
    std::signal(signal, SIG_DFL);
    raise(signal);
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

int16_t CommitReplacement(Replacement& file, std::string& reason) {
    int16_t result = ioOk;
    if (fsync(file.fd) != 0) result = Failure(errno, reason);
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
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = OnEndingSignal;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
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
    struct stat st {};
    if (streams == Streams::WrittenInPlace && stat(target.c_str(), &st) == 0 &&
        (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        if (write(target, error)) return true;
        error = "cannot be written: " + error;
        return false;
    }
    Replacement file;
    std::string reason;
    if (BeginReplacement(target, file, reason) == ioOk) {
        if (!write(file.temp, reason)) {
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
    const auto write = [&](const std::string& path, std::string& writeError) {
        const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        const bool written = fd >= 0 && WriteAllTo(fd, bytes.data(), bytes.size());
        const int failure = written ? 0 : (errno != 0 ? errno : ENOSPC);
        if (fd >= 0) close(fd);
        if (failure == 0) return true;
        writeError = std::strerror(failure);
        return false;
    };
    return WriteFileReplacing(target, write, error, streams);
}

} // namespace kleckso
