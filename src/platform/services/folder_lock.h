#pragma once
// Inside the platform: with "einmal = ja" one program a folder. The folder's lock file, which
// only its user can open, names the program that holds it.
#include <string>

namespace kleckso {

// Taken when this is the only program in the current folder, which it keeps locked while it
// runs. HeldByAnother when this user's KLECKSO holds it, which has been asked to come to the
// front; Busy when a process that is not such a program holds it, which is left alone (a holder
// of another user counts as none). NotNeeded when the folder can neither be locked nor written:
// nothing could be saved anyway. Failed with the reason. message says the last three.
enum class FolderLock { Taken, NotNeeded, HeldByAnother, Busy, Failed };
FolderLock TakeFolderLock(std::string& message);

} // namespace kleckso
