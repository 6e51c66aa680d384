#pragma once
// Inside the platform's file services: names on their way to the disk.
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace kleckso {

// The disk path (UTF-8) of a code page 437 name relative to the current directory ('/'
// separates components, a leading '/' starts at the root). Every component is matched without
// regard to case, an exact match first; a last component that matches nothing keeps the name as
// given, so that it can be created. Gives ioOk, 3 when a directory on the way is missing or not a
// directory, or the result of the failure met on the way.
int16_t ResolveName(std::string_view cp437Name, std::string& diskPath);

// The disk name of the entry of directory dir (a disk path, empty for the current one) whose
// code page 437 form matches name without regard to case; empty when none does. Of several
// matches the one first in byte order is taken.
std::string FindEntryIgnoringCase(const std::string& dir, std::string_view name);

// Owner's write bit set and writable for this user (the bit matters as root too).
bool MayWrite(const std::string& diskPath, unsigned mode);

// The permission bits of a newly created file: 0666 less the umask.
mode_t NewFileMode();

} // namespace kleckso
