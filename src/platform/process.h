#pragma once
// Process services: parameters, console, exit, random numbers.
#include <cstdint>
#include <string>
#include <string_view>

namespace kleckso {

uint16_t ParamCount();
std::string ParamStr(uint16_t index); // code page 437, as long as it was given
// A parameter that is the absolute path of an existing file, as the desktop hands a file to the
// program it opens with: the file services open that name as it is on disk, so it is a file's
// name and not a picture name to build one from.
bool ParamIsHandedFile(uint16_t index);

// A tool's --help, -h or --version, only as the whole call, so that a file of such a name is
// still a file: the usage or the version line on standard output (UTF-8). False for any other
// call, which the tool reads itself.
bool AnswerToolInformation(int argc, char** argv, std::string_view usage,
                           std::string_view versionLine);

void Write(std::string_view text); // to standard output, code page 437
void WriteLn(std::string_view text = {});
[[noreturn]] void Halt(uint8_t exitCode);

void Randomize();                // seed from the clock
uint16_t Random(uint16_t bound); // 0 .. bound - 1, uniform

} // namespace kleckso
