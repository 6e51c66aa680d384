#include "platform/services/film_timetable.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kleckso {

namespace {

// Until the recording's clock says otherwise, a poll passes as a frame of the window does, and
// the program waiting (`idle`) as a short pause of the painter's.
constexpr double PollSeconds = 1.0 / 60;
constexpr double IdleSeconds = 0.5;
constexpr double SecondsPerDay = 24 * 60 * 60;

double NominalLength(const ScriptCommand& c) {
    switch (c.op) {
    case ScriptOp::Move:
    case ScriptOp::Press:
    case ScriptOp::Release:
        return PollSeconds;
    case ScriptOp::Click:
        return 3 * PollSeconds;
    case ScriptOp::Polls:
        return static_cast<double>(c.count) * PollSeconds;
    case ScriptOp::Idle:
        return IdleSeconds;
    default:
        return 0;
    }
}

// The recorder's clock comment, "# HH:MM:SS": the seconds of the day, or -1.
double ClockComment(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos) return -1;
    line.remove_prefix(at);
    int h = 0, m = 0, s = 0;
    char tail = 0;
    const std::string text(line);
    if (std::sscanf(text.c_str(), "# %2d:%2d:%2d%c", &h, &m, &s, &tail) != 3 || h > 23 || m > 59 ||
        s > 59 || text.size() != 10) {
        return -1;
    }
    return h * 3600.0 + m * 60.0 + s;
}

struct ClockMark {
    std::size_t command; // the first command after the comment that is no `polls`
    double seconds;      // running on past midnight
};

// A clock comment is written with the command that follows the polls after it.
std::vector<ClockMark> ClockMarks(std::string_view text, const std::vector<ScriptCommand>& cmds) {
    std::vector<ClockMark> marks;
    std::size_t next = 0; // the first command on a later line
    int lineNumber = 0;
    double previous = -1;
    for (std::size_t begin = 0; begin <= text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        ++lineNumber;
        while (next < cmds.size() && cmds[next].line <= lineNumber) ++next;
        double seconds = ClockComment(text.substr(begin, end - begin));
        if (seconds >= 0) {
            std::size_t command = next;
            while (command < cmds.size() && cmds[command].op == ScriptOp::Polls) ++command;
            while (previous >= 0 && seconds < previous) seconds += SecondsPerDay;
            previous = seconds;
            if (!marks.empty() && marks.back().command == command) marks.pop_back();
            marks.push_back({command, seconds});
        }
        begin = end + 1;
    }
    return marks;
}

} // namespace

// The nominal lengths, stretched between two clock marks to the time that passed between them.
Timetable MakeTimetable(std::string_view text, const std::vector<ScriptCommand>& commands) {
    std::vector<double> nominal(commands.size() + 1, 0);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        nominal[i + 1] = nominal[i] + NominalLength(commands[i]);
    }
    const std::vector<ClockMark> marks = ClockMarks(text, commands);
    Timetable table;
    table.start.resize(nominal.size());
    std::size_t k = 0; // the mark at or before the command
    for (std::size_t i = 0; i < nominal.size(); ++i) {
        while (k + 1 < marks.size() && marks[k + 1].command <= i) ++k;
        if (marks.empty()) {
            table.start[i] = nominal[i];
        } else if (i < marks[0].command || k + 1 == marks.size()) {
            const ClockMark& m = marks[i < marks[0].command ? 0 : k];
            table.start[i] = m.seconds + nominal[i] - nominal[m.command];
        } else {
            const ClockMark &a = marks[k], &b = marks[k + 1];
            const double span = nominal[b.command] - nominal[a.command];
            const double stretch = span > 0 ? (b.seconds - a.seconds) / span : 0;
            table.start[i] = a.seconds + (nominal[i] - nominal[a.command]) * stretch;
        }
    }
    const double origin = table.start[0];
    for (double& t : table.start) t = std::max(t - origin, 0.0);
    for (std::size_t i = 1; i < table.start.size(); ++i) {
        table.start[i] = std::max(table.start[i], table.start[i - 1]);
    }
    table.perPoll.assign(commands.size(), 0);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].op == ScriptOp::Polls && commands[i].count > 0) {
            table.perPoll[i] =
                (table.start[i + 1] - table.start[i]) / static_cast<double>(commands[i].count);
        }
    }
    return table;
}

} // namespace kleckso
