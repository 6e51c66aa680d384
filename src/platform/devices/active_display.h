#pragma once
// Inside the platform: the display in use, kept where the poll reaches it without a call, and
// the picture it shows.

#include <string>

namespace kleckso {

struct Display;

// Never null: the headless display until one is set.
extern Display* DisplayInUse;

// The picture the screen shows, as NotePictureKept named it (code page 437, with its
// extension); empty when it shows none.
const std::string& PictureShown();

} // namespace kleckso
