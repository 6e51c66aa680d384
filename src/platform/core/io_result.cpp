#include "platform/core/io_result.h"

#include <cerrno>

namespace kleckso {

// I/O results beyond those of io_result.h:
//     6  the system refused a file handle (EBADF)
//     8  not enough memory (ENOMEM)
//   103  the file is not open; 104 it is not open for reading; 105 not open for writing
//   152  the device is not ready (ENXIO, ENODEV), or the storage gone
//   160  a write fault of the device (EIO while writing); 161 a read fault (EIO otherwise)
//   162  any other failure of the system
// The system's errors and the results they give:
namespace {

struct ErrnoResult {
    int error;
    int16_t result;
};

constexpr ErrnoResult ErrnoResults[] = {
    {ENOENT, ioFileNotFound},
    {ENOTDIR, ioPathNotFound},
    {ENAMETOOLONG, ioPathNotFound},
    {ELOOP, ioPathNotFound},
    {EINVAL, ioPathNotFound}, // a name the file system refuses
    {EMFILE, ioTooManyOpenFiles},
    {ENFILE, ioTooManyOpenFiles},
    {EACCES, ioAccessDenied},
    {EPERM, ioAccessDenied},
    {EISDIR, ioAccessDenied}, // DOS refuses to open a directory as a file
    {ETXTBSY, ioAccessDenied},
    {EEXIST, ioAccessDenied},
    {EBUSY, ioAccessDenied},
    {EBADF, 6},
    {ENOMEM, 8},
    {ENOSPC, ioWritePartly},
    {EDQUOT, ioWritePartly},
    {EFBIG, ioWritePartly},
    {EROFS, ioReadOnlyFileSystem},
    {ENXIO, ioStorageGone},
    {ENODEV, ioStorageGone},
    {EIO, 161}, // 160 when writing, below
};

constexpr int16_t ioWriteFault = 160;
constexpr int16_t ioOtherFailure = 162;

} // namespace

int16_t IoResultFromErrno(int error, IoDirection direction) {
    if (error == EIO && direction == IoDirection::Writing) return ioWriteFault;
    for (const ErrnoResult& entry : ErrnoResults) {
        if (entry.error == error) return entry.result;
    }
    return ioOtherFailure;
}

} // namespace kleckso
