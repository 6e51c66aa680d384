#pragma once
#include <string_view>

namespace kleckso {

// Draws the picture file name + ".KL!" over the screen. DialogAnswer is "J" afterwards when the
// load failed or was stopped.
void LoadPictureFile(std::string_view name, bool ShowMouseAfterError);

} // namespace kleckso
