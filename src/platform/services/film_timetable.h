#pragma once
// Inside the film: the session's clock, from the recording. When the replay reaches each
// command, in seconds of the session, and how long each poll of a `polls` hold there lasts.
#include <string_view>
#include <vector>

#include "platform/services/script_commands.h"

namespace kleckso {

struct Timetable {
    std::vector<double> start; // one more than the commands: the end
    std::vector<double> perPoll;
};

// The commands as the recording's text gives them.
Timetable MakeTimetable(std::string_view text, const std::vector<ScriptCommand>& commands);

} // namespace kleckso
