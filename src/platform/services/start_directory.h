#pragma once
// Inside the platform: opened from a file manager with a picture, the program works in the
// picture's own directory, so the load dialog shows its neighbours and a save lands beside it.
#include <string>

namespace kleckso {

// Changes to the directory of the picture's parameter where it has one, and leaves the
// parameter the picture's name alone (a handed file keeps its whole path). A directory that
// cannot be entered changes nothing: the load then reports the name as given.
void EnterPictureDirectory(std::string& picture);

} // namespace kleckso
