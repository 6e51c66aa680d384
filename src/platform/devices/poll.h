#pragma once
// Inside the platform: the poll through which the program gives the display and the script a
// chance to run. Every MouseStatus and KeyPressed calls it first.
#include "platform/core/input_state.h"

namespace kleckso {

void Poll(PollKind kind);

// A loaded script runs at every poll; while one is installed, the host's mouse and keys do not
// feed the input state. The script installs itself (nullptr: none), so that nothing below it
// needs to know it.
using ScriptRunner = void (*)(PollKind kind);
void SetScriptRunner(ScriptRunner runner);
bool ScriptDrivesInput();

} // namespace kleckso
