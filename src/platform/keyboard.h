#pragma once
// The keyboard service: a buffer of code page 437 bytes; an extended key is 0 then its scan code.
#include <cstdint>

#include "platform/core/key_codes.h"

namespace kleckso {

bool KeyPressed();          // never waits
uint8_t ReadKey();          // waits for a key
uint8_t UpCase(uint8_t ch); // a..z only

} // namespace kleckso
