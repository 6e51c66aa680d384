/*
 * Reads whole files up to a size limit, writes whole buffers to a descriptor, and tells whether a
 * path opens as a regular file. Both path functions go through OpenForReading, which returns an
 * open descriptor for them to close, or -1 with the reason in error.
 */
#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/storage.h"

namespace kleckso {

namespace {

std::string CannotRead(const std::string& why) {
    return "cannot be read: " + why;
}

// Non-blocking for a regular file only, so that a pipe named as one cannot hang the open.
int OpenForReading(const std::string& path, FileKinds kinds, std::string& error) {
    const int flags =
        O_RDONLY | O_CLOEXEC | O_NOCTTY | (kinds == FileKinds::RegularOnly ? O_NONBLOCK : 0);
    BringInStoredFile(path);
    const int fd = open(path.c_str(), flags);
    if (fd < 0) {
        error = CannotRead(std::strerror(errno));
        return -1;
    }
    // Asked of the descriptor, not the path, so the kind checked is that of the file that will be
    // read. A directory opens read-only without an error and has to be refused here.
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = CannotRead(std::strerror(errno));
    } else if (S_ISDIR(st.st_mode)) {
        error = CannotRead("it is a directory");
    } else if (kinds == FileKinds::RegularOnly && !S_ISREG(st.st_mode)) {
        error = CannotRead("it is not a regular file");
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

} // namespace

ReadOutcome ReadHostFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                         std::string& error, FileKinds kinds) {
    bytes.clear();
    const int fd = OpenForReading(path, kinds, error);
    if (fd < 0) return ReadOutcome::Unreadable;
    char buffer[64 * 1024];
    ReadOutcome outcome = ReadOutcome::Read;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = CannotRead(std::strerror(errno));
            outcome = ReadOutcome::Unreadable;
            break;
        }
        if (got == 0) break;
        // Tested before appending, so bytes never outgrows maxBytes, which itself is allowed: for
        // 100000, reads of 65536 and then 34464 pass, and one byte more gives TooLarge.
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            error = "it is larger than " + std::to_string(maxBytes) + " bytes";
            outcome = ReadOutcome::TooLarge;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    // A failed read hands back no partial content.
    if (outcome != ReadOutcome::Read) bytes.clear();
    return outcome;
}

bool WriteAllTo(int fd, const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = write(fd, at, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write that takes nothing sets no errno, so a stale one is cleared; callers take 0
            // as the sign to report ENOSPC.
            if (put == 0) errno = 0;
            return false;
        }
        at += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool IsReadableRegularFile(const std::string& path, std::string& error) {
    const int fd = OpenForReading(path, FileKinds::RegularOnly, error);
    if (fd < 0) return false;
    close(fd);
    return true;
}

} // namespace kleckso
