#pragma once
// Inside the platform: where the picture folder lives in storage that must be told to keep a
// finished write (the browser's), and nowhere else.
#include <cstdint>
#include <string>

namespace kleckso {

// Before a name is looked up in the picture folder or the folder is searched (path: where, as
// the program names it): where the folder's names are still on their way from the storage that
// holds them (the browser's, which the program does not wait for to start), waits for them.
// Nothing on a local disk.
void AwaitStoredNames(const std::string& path);

// Before a file is opened for reading: its bytes are brought in from the storage that holds
// them, where only its name stood in the folder (the browser's). Nothing on a local disk.
void BringInStoredFile(const std::string& path);

// Makes what was written to the picture folder permanent: ioOk, ioWritePartly when the storage
// refused (its quota used up), ioFileExists when a new file's name was meanwhile given to
// another file there, ioStorageGone when the storage is gone. Always ioOk where the file system
// keeps writes by itself.
int16_t PersistStorage();

} // namespace kleckso
