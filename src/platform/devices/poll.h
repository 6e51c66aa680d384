#pragma once
// Inside the platform: the poll through which the program gives the display and the script a
// chance to run. Every MouseStatus and KeyPressed calls it first.
#include "platform/core/input_state.h"

namespace kleckso {

void FullPoll(PollKind kind);
inline void Poll(PollKind kind) {
    if (!TakeShortWay(kind)) FullPoll(kind);
}

// A loaded script runs at every poll; while one is installed, the host's mouse and keys do not
// feed the input state. The script installs itself (nullptr: none), so that nothing below it
// needs to know it.
using ScriptRunner = void (*)(PollKind kind);
void SetScriptRunner(ScriptRunner runner);
bool ScriptDrivesInput();

// A recording watches every poll, before the display and after the script (installed the
// same way; nullptr: none), and takes the shot key.
struct PollWatcher {
    void (*begins)();
    void (*ends)(PollKind kind);
    void (*shotKey)();
    void (*sleeps)();
};
void SetPollWatcher(const PollWatcher* watcher);
// A display calls this for the key that marks a shot in the recording; nothing happens
// without one.
void ShotKeyPressed();
// With printing on, the print service takes the print key as a recording takes the shot key
// (installed the same way; nullptr: none, and the key is the program's). The taker only notes
// the print: whatever waits for a printer runs off the poll.
using PrintTaker = void (*)();
void SetPrintTaker(PrintTaker taker);
bool PrintKeyTaken();
void PrintKeyPressed();
// A display calls this before it sleeps until the host sends something.
void InputWaitBegins();

// Done once, when the program first waits for input with its first picture shown: work of the
// start that the person need not wait for before seeing the program (nullptr: none).
using FirstWaitTask = void (*)();
void WhenFirstWaiting(FirstWaitTask task);

} // namespace kleckso
