#pragma once
// The program's entry and its end.
#include <string>
#include <string_view>

namespace kleckso {

// The notice of the console messages and the help box: at most 46 characters, code page 437,
// shown there in two halves of 23 (so the first half ends where a line may break).
constexpr std::string_view NoticeLineText = "Version 1.0 (Dez. 2026) - Malen in 16 Farben";

// Runs the program from the mouse check to the exit; never returns.
[[noreturn]] void RunKleckso();

// A picture name from the command line: upper-cased, a trailing ".KL!" removed.
std::string PictureNameFromParameter(std::string_view parameter);

} // namespace kleckso
