/*
 * Reads whole files into memory under a size limit, writes whole buffers to a descriptor and tests
 * whether a path can be read. Reading and testing share one opening step, which hands back either
 * an open descriptor that its caller must close or -1 with a finished message in English or
 * German.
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

// Split in two because a hex escape takes in every hex digit after it: unsplit, the e of "er"
// would join \x9F.
constexpr char LargerThan[] = "ist gr\xC3\xB6\xC3\x9F"
                              "er als ";

std::string CannotRead(const std::string& why, Wording words = Wording::English) {
    return (words == Wording::German ? "kann nicht gelesen werden: " : "cannot be read: ") + why;
}

// Non-blocking for a regular file only, so that a pipe named as one cannot hang the open.
int OpenForReading(const std::string& path, FileKinds kinds, std::string& error,
                   Wording words = Wording::English) {
    const bool german = words == Wording::German;
    const int flags =
        O_RDONLY | O_CLOEXEC | O_NOCTTY | (kinds == FileKinds::RegularOnly ? O_NONBLOCK : 0);
    // Comes before the open, which sees the path as this call leaves it.
    BringInStoredFile(path);
    const int fd = open(path.c_str(), flags);
    if (fd < 0) {
        error = CannotRead(std::strerror(errno), words);
        return -1;
    }
    // Asks the descriptor, not the path, so the kind tested belongs to the very file that will be
    // read. A directory needs its own test because opening one read-only succeeds.
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = CannotRead(std::strerror(errno), words);
    } else if (S_ISDIR(st.st_mode)) {
        error = CannotRead(german ? "es ist ein Ordner" : "it is a directory", words);
    } else if (kinds == FileKinds::RegularOnly && !S_ISREG(st.st_mode)) {
        error = CannotRead(
            german ? "es ist keine gew\xC3\xB6hnliche Datei" : "it is not a regular file", words);
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

} // namespace

ReadOutcome ReadHostFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                         std::string& error, FileKinds kinds, Wording words) {
    bytes.clear();
    const int fd = OpenForReading(path, kinds, error, words);
    if (fd < 0) return ReadOutcome::Unreadable;
    char buffer[64 * 1024];
    ReadOutcome outcome = ReadOutcome::Read;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = CannotRead(std::strerror(errno), words);
            outcome = ReadOutcome::Unreadable;
            break;
        }
        if (got == 0) break;
        // Tested before appending, so bytes never outgrows maxBytes, and a file of exactly that
        // size passes. With a limit of 100000, a first read of 65536 fits; a second of 34465 would
        // make 100001 and ends as TooLarge.
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            const std::string bound = std::to_string(maxBytes);
            error = words == Wording::German ? LargerThan + bound + " Bytes"
                                             : "it is larger than " + bound + " bytes";
            outcome = ReadOutcome::TooLarge;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    // A failure midway must not leave the caller with part of a file.
    if (outcome != ReadOutcome::Read) bytes.clear();
    return outcome;
}

// Loops because write may take only part of the data. On false, some bytes may already be written
// and errno holds the cause.
bool WriteAllTo(int fd, const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = write(fd, at, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write of nothing sets no error, so an older errno must not pass for its cause.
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
