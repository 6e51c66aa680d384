#pragma once
// A one-line field for a picture name of at most eight characters.
#include <cstdint>
#include <string>

namespace kleckso {

void EditFileName(int16_t x, int16_t y, std::string& text, int16_t& result, uint8_t colour);

} // namespace kleckso
