#pragma once
// Process services: parameters, console, exit, random numbers.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kleckso {

uint16_t ParamCount();
std::string ParamStr(uint16_t index); // code page 437, as long as it was given
// A parameter that is the absolute path of an existing file, as the desktop hands a file to the
// program it opens with: the file services open that name as it is on disk, so it is a file's
// name and not a picture name to build one from.
bool ParamIsHandedFile(uint16_t index);

// How a program is called: its usage and version line, its switches (each with the value it
// stands for), and the request to show the settings in force.
struct CommandSwitch {
    std::string_view word; // as written, in either case
    int16_t value;
};
struct CommandLineForm {
    std::string_view usage;       // UTF-8, what --help and -h print
    std::string_view versionLine; // UTF-8, with its line end
    std::span<const CommandSwitch> switches;
    std::string_view settingsRequest; // empty: none
    // A tool's requests count only as the whole call, so that a file of such a name is still
    // a file; the program's count anywhere.
    bool requestsAlone = false;
};

enum class CommandRequest { Run, Usage, Version, Settings };
// What a call gives: a request (the usage or the version before the settings), the switches'
// values in their order, the picture's parameter (the last one that is neither a switch nor a
// request; 0: none), and the first parameter that is no switch although it looks like one: a
// "/" without a second "/", which would be a path (0: none).
struct CommandLine {
    CommandRequest request = CommandRequest::Run;
    std::vector<int16_t> switches;
    int picture = 0;
    int wrong = 0;
};
CommandLine ReadCommandLine(int argc, char** argv, const CommandLineForm& form);
// The usage or the version line on standard output, for a call that asks for one; false for
// any other call.
bool AnswerInformationRequest(const CommandLine& call, const CommandLineForm& form);
// A tool's --help, -h or --version, read and answered as above with the tool's requests alone;
// false for any other call, which the tool reads itself.
bool AnswerToolInformation(int argc, char** argv, std::string_view usage,
                           std::string_view versionLine);

void Write(std::string_view text); // to standard output, code page 437
void WriteLn(std::string_view text = {});
[[noreturn]] void Halt(uint8_t exitCode);

void Randomize();                // seed from the clock
uint16_t Random(uint16_t bound); // 0 .. bound - 1, uniform

} // namespace kleckso
