#pragma once
#include <cstdint>
#include <vector>

namespace kleckso {

void PickColour();

// The picker's strip: the sixteen colours at positions 0 to 15, then the cancel field.
constexpr uint8_t PickerCancelField = 16;

// A key as the keyboard service gives it: a byte, or an extended key's scan code.
struct TypedKey {
    bool extended;
    uint8_t code;
};
// The keys that take the colour in the open picker, as a person at the keyboard would type them:
// the nearer end of the strip (Pos1 or Ende), the arrows to the colour, Enter. None for a
// colour that is not one.
std::vector<TypedKey> KeysTakingColour(uint8_t colour);

} // namespace kleckso
