#pragma once
// Code page 437 inside the program, UTF-8 outside it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kleckso {

// One to one with the table of Cp437ToUtf8: the control bytes 0x00-0x1F and 0x7F stand for the
// same control characters.
std::optional<uint8_t> UnicodeToCp437(char32_t code);

std::string Cp437ToUtf8(std::string_view cp437);
// False when a character has no code page 437 form or the UTF-8 is malformed.
bool Utf8ToCp437(std::string_view utf8, std::string& cp437);

// One character from utf8[i], i moved past it. Nothing for a malformed sequence (an overlong
// form, a surrogate, a code point above U+10FFFF, a stray or cut sequence); i then moves past a
// well-formed but refused sequence, or past the first byte of a broken one.
std::optional<char32_t> DecodeUtf8(std::string_view utf8, std::size_t& i);

// The letters of the code page that utf8 writes as a letter and its combining mark (the
// decomposed form some editors save) as the one character they stand for; everything else as it
// is. For the names of settings and the like, which are compared in the composed form.
std::string ComposedUtf8(std::string_view utf8);

// Case folding for names: a-z, and the letters whose other case the code page holds as well
// (ü Ü, é É, ä Ä, å Å, ç Ç, æ Æ, ö Ö, ñ Ñ). Every other byte stays as it is.
uint8_t Cp437UpperCase(uint8_t byte);
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

} // namespace kleckso
