#pragma once
// The program's entry and its end.
#include <string>
#include <string_view>

#include "platform/process.h"
#include "platform/version.h"

namespace kleckso {

// The notice of the console messages and the help box: at most 46 characters, code page 437,
// shown there in two halves of 23 (so the first half ends where a line may break).
constexpr std::string_view NoticeLineText =
    "Version " KLECKSO_VERSION " (" KLECKSO_RELEASE ") - Malen in 16 Farben";

// The program's command line: its usage, its version line and its switches.
const CommandLineForm& KlecksoCommandLine();

// Runs the program from the mouse check to the exit, with the call as the platform read it;
// never returns.
[[noreturn]] void RunKleckso(const CommandLine& call);

// A picture name from the command line: upper-cased, a trailing ".KL!" removed.
std::string PictureNameFromParameter(std::string_view parameter);

} // namespace kleckso
