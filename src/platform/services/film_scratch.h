#pragma once
// Inside the film: the scratch directory a replay runs in, which may be someone else's
// recording: it holds a copy of the pictures the replay may load, and goes with the film.
#include <cstddef>
#include <string>
#include <string_view>

namespace kleckso {

// A new directory below TMPDIR (or /tmp), removed at exit. False with a reason.
bool MakeScratchDirectory(std::string& error);
const std::string& ScratchDirectory();
void RemoveScratchDirectory();

// The load dialog lists what it lists where the session ran: every picture of the folder
// (a name ending in the extension, in any case, no larger than `largest`), copied, and every
// directory, empty, so that a step through the list lands where the painter's did. A picture
// that cannot be copied is told on standard error and left out. False when the folder cannot
// be read.
bool CopyPictures(const std::string& from, std::string_view extension, std::size_t largest,
                  std::string& error);

} // namespace kleckso
