#pragma once
// Input scripts: a text file that stands in for the person at the mouse and the keyboard.
#include <string>
#include <string_view>

#include "input.h"

// False with "line N: what is wrong" in error.
bool LoadScriptText(std::string_view text, std::string& error);
bool LoadScriptFile(const std::string& path, std::string& error);
void UnloadScript();

bool ScriptActive();
// Runs the script from where it stands, as far as this poll lets it.
void ScriptPoll(PollKind kind);

// What happens when the script has ended (or is stuck) and the program waits: by default the
// message goes to standard error and the process ends with 124. Tests replace it.
using ScriptEndAction = void (*)(const std::string& message);
void SetScriptEndAction(ScriptEndAction action);
