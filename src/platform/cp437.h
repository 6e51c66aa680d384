#pragma once
// Code page 437 inside the program, UTF-8 outside it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

char32_t Cp437ToUnicode(uint8_t byte);
std::optional<uint8_t> UnicodeToCp437(char32_t code);

std::string Cp437ToUtf8(std::string_view cp437);
// False when a character has no code page 437 form or the UTF-8 is malformed.
bool Utf8ToCp437(std::string_view utf8, std::string& cp437);
