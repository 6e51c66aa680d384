#pragma once
// What a recording leaves beside it besides its own lines: the shots taken with the shot key.
#include <string>

namespace kleckso {

// The name a shot taken with the shot key gets: beside the recording, "NAME-1.png" and so on
// for a recording "NAME.script".
std::string ShotFileName(const std::string& recordingPath, int number);

} // namespace kleckso
