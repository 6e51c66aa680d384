#pragma once
// A one-line field for a picture name of at most eight characters.
#include <cstddef>
#include <cstdint>
#include <string>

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

void EditFileName(int16_t x, int16_t y, std::string& text, int16_t& result, uint8_t colour);

} // namespace kleckso
