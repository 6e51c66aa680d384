#pragma once
// Inside the film: the session's clock, read from the recording as the replay goes. Until the
// recording's clock marks say otherwise, a poll passes as a frame of the window does and the
// program waiting (`idle`) as a short pause; between two marks that nominal time is stretched
// to the time that passed between them. The recording is read alongside the replay, never held.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/services/script_commands.h"

namespace kleckso {

// The seconds of the day of a clock mark, "# HH:MM:SS.cc" (or "# HH:MM:SS" as earlier
// versions wrote it), or -1 for a line that is none.
double ClockMarkSeconds(std::string_view line);

class FilmClock {
  public:
    explicit FilmClock(const ScriptText& recording);
    // The session's seconds since its start when the replay stands at the command (the number
    // done) and a `polls` hold there has held that many polls. Asked in the replay's order:
    // the command never goes back.
    double SecondsAt(std::size_t command, uint64_t held);

  private:
    struct Mark {
        std::size_t command; // the first command after the mark that is no `polls`
        double seconds;      // running on past midnight
        double nominal;      // the nominal time at that command
    };
    // The clock without the origin, at a command not before any asked for so far.
    double Raw(std::size_t command);
    std::optional<Mark> NextMark();

    // The marks are found by one reading of the recording, the nominal time of the commands
    // the replay reaches by another.
    ScriptLines markLines, commandLines;
    std::size_t markCommand = 0; // commands the mark reading has passed
    double markNominal = 0;
    double previousMark = -1, days = 0;
    std::optional<Mark> before, after; // the marks around the command asked for
    bool marksFound = false;

    std::size_t reached = 0; // commands the command reading has passed
    double reachedNominal = 0;
    ScriptCommand command; // the one at `reached`, if any
    bool commandLeft = false;

    double origin = 0, latest = 0;
    std::size_t cachedCommand = SIZE_MAX;
    double cachedStart = 0, cachedEnd = 0, cachedPerPoll = 0;
};

} // namespace kleckso
