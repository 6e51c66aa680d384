#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/core/file_fault.h"
#include "platform/core/input_state.h"
#include "platform/core/io_result.h"
#include "platform/cp437.h"
#include "platform/files/file_names.h"
#include "platform/files/storage.h"
#include "platform/host_files.h"
#include "platform/replace_file.h"

namespace kleckso {

// Records travel in batches of this size, so that a record costs no system call.
constexpr std::size_t ReadChunkSize = std::size_t{64} * 1024;
constexpr std::size_t WriteBufferSize = (std::size_t{64} * 1024 / RecordSize) * RecordSize;

struct RecordFileState {
    bool writing = false;
    int fd = -1;
    std::unique_ptr<uint8_t[]> buffer;
    std::size_t fill = 0; // bytes in the buffer
    std::size_t next = 0; // reading: the next byte of the buffer to hand out
    // Reading: the length at open, the bytes handed out and the bytes taken from the file.
    uint64_t length = 0, position = 0, taken = 0;
    // Writing: the first failure, which every later write repeats; the file being replaced,
    // whose descriptor fd is.
    int16_t failure = ioOk;
    Replacement replacement;
    std::string shownPath; // the file as a failure names it on standard error

    ~RecordFileState() {
        if (writing) {
            DiscardReplacement(replacement);
        } else if (fd >= 0) {
            close(fd);
        }
    }
};

RecordFile::RecordFile() = default;
RecordFile::~RecordFile() = default;
RecordFile::RecordFile(RecordFile&&) noexcept = default;
RecordFile& RecordFile::operator=(RecordFile&&) noexcept = default;

namespace {

// Reads the next chunk; gives false at the length taken at open or when the file has shrunk.
bool Refill(RecordFileState& s, int16_t& result) {
    s.fill = s.next = 0;
    const uint64_t wanted = std::min<uint64_t>(ReadChunkSize, s.length - s.taken);
    if (wanted == 0) return false;
    ssize_t got;
    do {
        got = read(s.fd, s.buffer.get(), static_cast<std::size_t>(wanted));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        result = IoResultFromErrno(errno, IoDirection::Reading);
        return false;
    }
    s.fill = static_cast<std::size_t>(got);
    s.taken += static_cast<uint64_t>(got);
    return got > 0;
}

// Writes out the buffer; a write that stops short without an error counts as a full disk.
int16_t Flush(RecordFileState& s) {
    if (!WriteAllTo(s.fd, s.buffer.get(), s.fill)) {
        s.failure = errno != 0 ? IoResultFromErrno(errno, IoDirection::Writing) : ioWritePartly;
        return s.failure;
    }
    s.fill = 0;
    return ioOk;
}

// The absolute form of a name's disk path, resolved once by its open; a name that could not be
// resolved is shown as given.
std::string ShownPath(std::string_view name, const std::string& diskPath) {
    std::string path = diskPath.empty() ? Cp437ToUtf8(name) : diskPath;
    if (!path.empty() && path.front() == '/') return path;
    std::error_code ec;
    const std::filesystem::path current = std::filesystem::current_path(ec);
    return ec ? path : (current / path).string();
}

// The system's own words for a result: those of the error behind it, or of the error that the
// result stands for when no system call failed (a refused file, a record cut short).
std::string Reason(int16_t result, int error) {
    if (error != 0 && IoResultFromErrno(error, IoDirection::Reading) == result) {
        return std::strerror(error);
    }
    if (error != 0 && IoResultFromErrno(error, IoDirection::Writing) == result) {
        return std::strerror(error);
    }
    switch (result) {
    case ioFileNotFound:
    case ioPathNotFound:
        return std::strerror(ENOENT);
    case ioTooManyOpenFiles:
        return std::strerror(EMFILE);
    case ioAccessDenied:
        return std::strerror(EACCES);
    case ioReadPartly:
        return "The file ends within a record";
    case ioWritePartly:
        return std::strerror(ENOSPC);
    case ioReadOnlyFileSystem:
        return std::strerror(EROFS);
    default:
        return "I/O result " + std::to_string(result);
    }
}

void Tell(const std::string& path, std::string_view reason) {
    const std::string line = "kleckso: " + path + ": " + std::string(reason) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void ReportFailure(const std::string& path, int16_t result, int error) {
    Tell(path, Reason(result, error));
    NoteFileFault(path, result, error);
}

} // namespace

// The name's disk path is left in path, as far as it could be resolved.
int16_t OpenForReading(RecordFile& file, std::string_view name, std::string& path) {
    CloseRecordFile(file);
    if (const int16_t result = ResolveName(name, path); result != ioOk) return result;
    BringInStoredFile(path);
    // Non-blocking, so that a pipe named like a picture cannot hang the open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return IoResultFromErrno(errno, IoDirection::Reading);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ioAccessDenied;
    }
    auto s = std::make_unique<RecordFileState>();
    s->fd = fd;
    s->length = static_cast<uint64_t>(st.st_size);
    s->buffer = std::make_unique<uint8_t[]>(ReadChunkSize);
    file.state = std::move(s);
    return ioOk;
}

bool AtEnd(const RecordFile& file) {
    NoteWork();
    const RecordFileState* s = file.state.get();
    return s == nullptr || s->writing || s->position >= s->length;
}

int16_t ReadNext(RecordFile& file, RecordBytes& record) {
    RecordFileState* s = file.state.get();
    if (s == nullptr) return ioFileNotOpen;
    if (s->writing) return ioNotOpenForReading;
    if (s->position >= s->length) return ioReadPartly;
    if (s->fill - s->next >= RecordSize) {
        std::memcpy(record, s->buffer.get() + s->next, RecordSize);
        s->next += RecordSize;
        s->position += RecordSize;
        return ioOk;
    }
    // A record that crosses a chunk boundary, or the short one at the end.
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<uint64_t>(RecordSize, s->length - s->position));
    std::size_t got = 0;
    int16_t result = ioOk;
    while (got < wanted) {
        if (s->next == s->fill && !Refill(*s, result)) break;
        record[got++] = s->buffer[s->next++];
    }
    if (result != ioOk) return result;
    s->position += got;
    if (got < RecordSize) {
        std::memset(record + got, 0, RecordSize - got);
        s->position = s->length; // the file ends here, also when it shrank after the open
        return ioReadPartly;
    }
    return ioOk;
}

int16_t CreateForWriting(RecordFile& file, std::string_view name, std::string& target) {
    CloseRecordFile(file);
    if (const int16_t result = ResolveName(name, target); result != ioOk) return result;
    auto s = std::make_unique<RecordFileState>();
    std::string reason;
    if (const int16_t result = BeginReplacement(target, s->replacement, reason); result != ioOk) {
        return result;
    }
    s->writing = true;
    s->fd = s->replacement.fd;
    s->buffer = std::make_unique<uint8_t[]>(WriteBufferSize);
    file.state = std::move(s);
    return ioOk;
}

int16_t WriteNext(RecordFile& file, const RecordBytes& record) {
    RecordFileState* s = file.state.get();
    if (s == nullptr) return ioFileNotOpen;
    if (!s->writing) return ioNotOpenForWriting;
    if (s->failure != ioOk) return s->failure;
    std::memcpy(s->buffer.get() + s->fill, record, RecordSize);
    s->fill += RecordSize;
    return s->fill == WriteBufferSize ? Flush(*s) : ioOk;
}

int16_t Commit(RecordFile& file) {
    RecordFileState* s = file.state.get();
    if (s == nullptr) return ioFileNotOpen;
    if (!s->writing) return ioNotOpenForWriting;
    int16_t result = s->failure != ioOk ? s->failure : Flush(*s);
    std::string reason;
    if (result == ioOk) result = CommitReplacement(s->replacement, reason);
    // Storage that keeps only what it is told to keep (the browser's, whose file sync kept the
    // new file before it replaced the earlier picture) is told of the rename.
    if (result == ioOk) result = PersistStorage();
    const int error = errno; // the failure's reason, which removing the temporary file may change
    file.state.reset();      // on a failure this removes the temporary file
    errno = error;
    return result;
}

// ---- What the error box shows, told on standard error with the system's reason

namespace {

// An open or a create, given the disk path it resolved: its failure told, the name kept for the
// failures of the file after it.
int16_t Opened(RecordFile& file, std::string_view name, const std::string& diskPath,
               int16_t result) {
    const int error = errno;
    const std::string shown = ShownPath(name, diskPath);
    if (result != ioOk) ReportFailure(shown, result, error);
    if (file.state) file.state->shownPath = shown;
    return result;
}

} // namespace

int16_t OpenRecordFile(RecordFile& file, std::string_view name) {
    NoteWork();
    errno = 0;
    std::string path;
    const int16_t opened = OpenForReading(file, name, path);
    const int16_t result = Opened(file, name, path, opened);
    return result;
}

int16_t ReadRecord(RecordFile& file, RecordBytes& record) {
    NoteWork();
    errno = 0;
    const int16_t result = ReadNext(file, record);
    const int error = errno;
    if (result != ioOk && file.state) ReportFailure(file.state->shownPath, result, error);
    return result;
}

void ReportFileFault(const RecordFile& file, std::string_view reason) {
    if (!file.state) return;
    Tell(file.state->shownPath, reason);
    NoteFileFault(file.state->shownPath, 0, 0);
}

int16_t CreateRecordFile(RecordFile& file, std::string_view name) {
    NoteWork();
    errno = 0;
    std::string target;
    const int16_t result = CreateForWriting(file, name, target);
    return Opened(file, name, target, result);
}

// A failure is told once, when it happens; the writes after it only repeat it.
int16_t WriteRecord(RecordFile& file, const RecordBytes& record) {
    NoteWork();
    const bool failedBefore = file.state && file.state->failure != ioOk;
    errno = 0;
    const int16_t result = WriteNext(file, record);
    const int error = errno;
    if (result != ioOk && !failedBefore && file.state) {
        ReportFailure(file.state->shownPath, result, error);
    }
    return result;
}

int16_t CommitRecordFile(RecordFile& file) {
    NoteWork();
    const bool failedBefore = file.state && file.state->failure != ioOk;
    const std::string path = file.state ? file.state->shownPath : std::string();
    errno = 0;
    const int16_t result = Commit(file);
    const int error = errno;
    if (result != ioOk && !failedBefore) ReportFailure(path, result, error);
    return result;
}

void CloseRecordFile(RecordFile& file) {
    NoteWork();
    file.state.reset();
}

} // namespace kleckso
