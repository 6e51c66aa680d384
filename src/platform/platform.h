#pragma once
// Sets the platform up before the program's own start-up runs: settings, script, display,
// signals, parameters. Ends the process with 125 on a bad platform setting or script, then
// answers --help and --version as form has them (and ends with 0), then ends with 1 on a bad
// classroom setting; gives the call as the command line makes it.
#include "platform/process.h"

namespace kleckso {

CommandLine PlatformStart(int argc, char** argv, const CommandLineForm& form);

struct FilmRequest;
// The same start-up for the film tool, which replays a recording into a film (film.h) in place
// of a person's session: of the settings the adapter alone (the recording's own setting lines
// decide what input does), no classroom, the program's parameters as a painter's session has
// them, and the film's display. False with a message where the replay cannot begin.
bool PlatformStartFilm(const FilmRequest& request, std::string& error);

// Back to the state before PlatformStart, for tests that run the program many times in one
// process: no recording, graphics closed, the headless display, no script and the default end of
// one, no close request, the mouse, the keys, the settings, the parameters, no seed waiting and
// GraphResult as at the start, and the heap no longer exhausted. The heap's count of bytes in use
// stays: it counts blocks still held.
void ResetPlatformState();

} // namespace kleckso
