#pragma once
// Sets the platform up before the program's own start-up runs: settings, script, display,
// signals, parameters. Ends the process with 125 on a bad setting or script.

namespace kleckso {

void PlatformStart(int argc, char** argv);

// Back to the state before PlatformStart, for tests that run the program many times in one
// process: no recording, graphics closed, the headless display, no script and the default end of
// one, no close request, the mouse, the keys, the settings, the parameters, no seed waiting and
// GraphResult as at the start, and the heap no longer exhausted. The heap's count of bytes in use
// stays: it counts blocks still held.
void ResetPlatformState();

} // namespace kleckso
