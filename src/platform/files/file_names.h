#pragma once
// Inside the platform's file services: names on their way to the disk.
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace kleckso {

// The disk path (UTF-8) of a code page 437 name relative to the current directory ('/'
// separates components, a leading '/' starts at the root). Every component is matched without
// regard to case, of several matches the one FindEntryIgnoringCase takes; a last component that
// matches nothing keeps the name as given, so that it can be created. A handed path
// (HandOverFile) is its file as it is on disk. Gives ioOk, 3 when a directory on the way is missing
// or not a directory, or the result of the failure met on the way.
int16_t ResolveName(std::string_view cp437Name, std::string& diskPath);

// The disk name of the entry of directory dir (a disk path, empty for the current one) whose
// code page 437 form matches name without regard to case; empty when none does. Of several
// matches: the name as written, else the one whose part before the extension is as written,
// else the one first in byte order.
std::string FindEntryIgnoringCase(const std::string& dir, std::string_view name);

// A path the desktop hands over: absolute (a "/" and a second one) and naming an existing file
// that is not a directory, as it is written (a UTF-8 disk path).
bool IsHandedFile(const std::string& diskPath);

// The real path of the picture folder once the program works in it, which no pupil may climb
// out of; empty without one.
extern std::string PicturesRoot;
// From now on cp437Path, the code page 437 form of a handed path, resolves to exactly that file:
// its name may have no code page 437 form, no picture extension or the case of another file.
void HandOverFile(const std::string& cp437Path, const std::string& diskPath);
void ForgetHandedFiles();

// Owner's write bit set and writable for this user (the bit matters as root too).
bool MayWrite(const std::string& diskPath, unsigned mode);

// The permission bits of a newly created file: 0666 less the umask.
mode_t NewFileMode();

} // namespace kleckso
