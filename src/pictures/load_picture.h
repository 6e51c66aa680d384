#pragma once
#include <string_view>

namespace kleckso {

// Draws the picture file name + ".KL!" over the screen. DialogAnswer is "J" afterwards when the
// load failed or was stopped.
void LoadPictureFile(std::string_view name, bool ShowMouseAfterError);
// The same for a file named whole, extension and all (a file the desktop handed over).
void LoadPictureFromFile(std::string_view fileName, bool ShowMouseAfterError);

} // namespace kleckso
