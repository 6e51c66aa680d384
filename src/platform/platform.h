#pragma once
// Sets the platform up before the program's own start-up runs: settings, script, display,
// signals, parameters. Ends the process with 125 on a bad setting or script.

namespace kleckso {

void PlatformStart(int argc, char** argv);

} // namespace kleckso
