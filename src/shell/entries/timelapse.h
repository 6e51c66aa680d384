#pragma once
// kleckso-timelapse [OPTIONS] AUFNAHME FILM.gif: a recorded session replayed through the program,
// headless, into an animated GIF of how the picture was painted. The desktop's program and the
// web page's film both run it.

namespace kleckso {

// The options and names as on the command line (argv[0] the program). Returns only for a call
// that is wrong (2), asks for help or the version (0), or a replay that cannot begin (1);
// otherwise the process ends when the film is written or the replay went wrong.
int RunTimelapse(int argc, char** argv);

} // namespace kleckso
