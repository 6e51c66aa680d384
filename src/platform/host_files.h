#pragma once
// Whole files of the host's (UTF-8 paths, not picture names), read with a bound on their size,
// so that no file, however large or endless, can make the program grow without end.
#include <cstddef>
#include <string>

namespace kleckso {

enum class FileKinds { RegularOnly, AnyReadable };

enum class ReadOutcome { Read, Unreadable, TooLarge };

// The words of the error: English for the developers' files (scripts, the driver file), German
// for the teacher's (the classroom's settings files); the system's reason stays its own.
enum class Wording { English, German };

// Reads the whole file. RegularOnly refuses anything but a regular file without waiting for it
// (a pipe, a device); AnyReadable also takes a pipe, as a script given as one. Otherwise error
// holds "cannot be read: REASON" or "it is larger than N bytes" ("kann nicht gelesen werden:
// REASON", "ist größer als N Bytes"), and bytes nothing.
ReadOutcome ReadHostFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                         std::string& error, FileKinds kinds = FileKinds::RegularOnly,
                         Wording words = Wording::English);

// Writes all size bytes to fd, going on after an interrupted write. False when a write fails
// (errno tells why) or stops short without a reason (errno 0, as a full device does). Safe in
// a signal handler.
bool WriteAllTo(int fd, const void* data, std::size_t size);

// True for a regular file that can be opened for reading; opened without waiting, so that a
// pipe cannot hang the check. False with "cannot be read: REASON" in error.
bool IsReadableRegularFile(const std::string& path, std::string& error);

} // namespace kleckso
