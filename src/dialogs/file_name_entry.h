#pragma once
// A one-line field for a picture name of at most eight characters.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace kleckso {

constexpr std::size_t MaxNameLength = 8;

// How an entry ended (State.EntryResult): the codes of the keys that end it, whether the key or
// the mark for it ended it.
constexpr int16_t ResultConfirm = KeyEnter;
constexpr int16_t ResultCancel = KeyEsc;

// Which characters a picture name holds, the same wherever a name comes from: a typed character
// becomes its capital, and only a capital the name may hold is taken.
uint8_t NameCapital(uint8_t ch);
bool NameMayHold(uint8_t ch);

// The marks that end an entry, as the save dialog draws them: where each is drawn and the columns
// where a release on it counts, in the band of the marks (pop_up_box.h).
struct EntryMark {
    int16_t x, y;
    std::string_view text; // code page 437
    int16_t left, right;   // both included
    int16_t result;
};
constexpr std::array<EntryMark, 2> EntryMarks = {{
    {240, 30, "\xFB", 239, 248, ResultConfirm},
    {250, 31, "X", 249, 258, ResultCancel},
}};

void EditFileName(int16_t x, int16_t y, std::string& text, int16_t& result, uint8_t colour);

} // namespace kleckso
