#pragma once
// The program's entry and its end.
#include <string>
#include <string_view>

// Runs the program from the mouse check to the exit; never returns.
[[noreturn]] void RunKleckso();

// A picture name from the command line: upper-cased, a trailing ".KL!" removed.
std::string PictureNameFromParameter(std::string_view parameter);
