#pragma once
// The numeric I/O results of the file services, and how the system's errors map onto them.
#include <cstdint>

namespace kleckso {

constexpr int16_t ioOk = 0;
constexpr int16_t ioFileNotFound = 2;
constexpr int16_t ioPathNotFound = 3;
constexpr int16_t ioTooManyOpenFiles = 4;
constexpr int16_t ioAccessDenied = 5;
constexpr int16_t ioReadPartly = 100;  // a record read only in part
constexpr int16_t ioWritePartly = 101; // a record written only in part, or the disk full
constexpr int16_t ioReadOnlyFileSystem = 150;
// A new file whose name the storage gave to another meanwhile (another tab of the page): the
// other's file stays, and now stands in the folder.
constexpr int16_t ioFileExists = 80;
// The storage that held the folder is gone (the browser's, cleared while the page ran), and
// none could be opened again.
constexpr int16_t ioStorageGone = 152;
// The other results, and how the system's errors map onto them, are listed in io_result.cpp.

// The results of using a record file the wrong way.
constexpr int16_t ioFileNotOpen = 103;
constexpr int16_t ioNotOpenForReading = 104;
constexpr int16_t ioNotOpenForWriting = 105;

enum class IoDirection : uint8_t { Reading, Writing };

// The I/O result for a failed system call's errno.
int16_t IoResultFromErrno(int error, IoDirection direction);

} // namespace kleckso
