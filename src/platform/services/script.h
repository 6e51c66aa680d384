#pragma once
// Input scripts: a text file that stands in for the person at the mouse and the keyboard.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/input_state.h"

namespace kleckso {

// False with "line N: what is wrong" in error. Relative paths of the script are taken from the
// directory current when it is loaded.
bool LoadScriptText(std::string_view text, std::string& error);
bool LoadScriptFile(const std::string& path, std::string& error);
void UnloadScript();

bool ScriptActive();
// Runs the script from where it stands, as far as this poll lets it.
void ScriptPoll(PollKind kind);

// What happens when the script has ended (or is stuck) and the program waits: by default the
// message goes to standard error and the process ends with 124. Tests replace it; nullptr
// restores the default.
using ScriptEndAction = void (*)(const std::string& message);
void SetScriptEndAction(ScriptEndAction action);
// The message of a script that ended as a recording ends: the program waits after its last
// command.
constexpr std::string_view ScriptEndedMessage = "script ended";

// Where the replay stands, for a display that follows the script's timing: the command it
// stands at (the number done; all of them after the last) and the polls a hold there has held.
struct ScriptPlace {
    std::size_t command = 0;
    uint64_t held = 0;
    std::size_t commands = 0; // all of them
};
ScriptPlace ScriptStandsAt();

// The screen as a shot: an 8-bit palette PNG of its indices. False with a reason.
bool WriteScreenShot(const std::string& path, std::string& error);

// An idle that has held this many polls means the program never waits; so does a script whose
// end the program has not waited at for as many polls. A load of a 500 MB picture takes about a
// fifth of it.
constexpr uint64_t StuckPolls = 1'000'000'000;

// A larger script (or an endless one) is refused.
constexpr std::size_t MaxScriptSize = 64 << 20;

} // namespace kleckso
