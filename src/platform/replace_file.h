#pragma once
// Putting a new file in place of another: written under a temporary name beside the target,
// flushed to disk and renamed over it only when complete, so that a failure, or the process
// being killed, leaves no partial output and an earlier file of that name whole. A picture save,
// a shot, a report and the converter's output all go this one way, with the save's rules.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kleckso {

struct Replacement {
    int fd = -1;        // the temporary file, open for writing
    std::string temp;   // its path
    std::string target; // the file it will replace: a link's target rather than the link
    int slot = -1;      // its entry in the list that the end of the process empties
};

// Refuses (5, with the cause in reason) a target that may not be replaced: one that is not a
// regular file, whose owner's write bit is clear (root included) or that this user may not
// write; a link that leads nowhere; a link owned by another user in a directory that others may
// write. A link the user owns is followed. The temporary file gets the replaced file's
// permissions, or those of a new file. Other failures give their I/O result and the system's
// reason.
int16_t BeginReplacement(const std::string& target, Replacement& file, std::string& reason);
// For a file written in place rather than replaced (a recording): the target as
// BeginReplacement takes it, and also refused, an existing file of another user's in a directory
// that others may write. target becomes the file a link leads to; exists tells whether it is
// there.
int16_t CheckInPlaceTarget(std::string& target, bool& exists, std::string& reason);
// Flushes the data to disk, closes, renames over the target and syncs the directory. The file
// is closed afterwards; on a failure the temporary file is gone.
int16_t CommitReplacement(Replacement& file, std::string& reason);
// Closes and removes the temporary file; an earlier file stays as it was.
void DiscardReplacement(Replacement& file);

// A replay that may be someone else's keeps what it writes in the directory (and below it)
// within these: files it adds and the bytes they hold together. A replacement beyond either
// fails as on a full disk. An empty directory lifts the limit.
void LimitWritesWithin(const std::string& directory, int newFiles, int64_t bytes);

// Removes every temporary file not yet committed or discarded. Safe in a signal handler.
void RemoveTemporaryFilesNow();
// For a program without signal handlers of its own: SIGINT, SIGTERM and SIGHUP remove the
// temporary files and then end the process as the signal would have.
void RemoveTemporaryFilesOnTermination();

// Removes the temporary files that a replacement in the directory left when its program was
// killed outright: those of this user that are older than a minute and whose program no longer
// runs. A file whose program cannot be told is left alone.
void RemoveLeftoverTemporaryFiles(const std::string& directory);

// write fills the file through the descriptor it is given, never by a name that another user
// could have replaced in between; false with the reason in error.
using FileWriter = std::function<bool(int fd, std::string& error)>;

// Whether a pipe or a character device (a terminal, /dev/null) may be the target: it is then
// written in place, as a stream that holds nothing to lose, and write gets its descriptor.
enum class Streams { Refused, WrittenInPlace };

// A whole file written through a replacement. False with "cannot be written: REASON" in error.
bool WriteFileReplacing(const std::string& target, const FileWriter& write, std::string& error,
                        Streams streams = Streams::Refused);
// The bytes as the whole file, written that way.
bool WriteBytesReplacing(const std::string& target, std::string_view bytes, std::string& error,
                         Streams streams = Streams::Refused);

} // namespace kleckso
