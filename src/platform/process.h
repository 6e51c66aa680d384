#pragma once
// Process services: parameters, console, exit, random numbers.
#include <cstdint>
#include <string>
#include <string_view>

namespace kleckso {

uint16_t ParamCount();
std::string ParamStr(uint16_t index); // code page 437, at most 255 characters

void Write(std::string_view text); // to standard output, code page 437
void WriteLn(std::string_view text = {});
[[noreturn]] void Halt(uint8_t exitCode);

void Randomize();                // seed from the clock
uint16_t Random(uint16_t bound); // 0 .. bound - 1, uniform

} // namespace kleckso
