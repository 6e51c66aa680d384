#include "platform/services/film_timetable.h"

#include <algorithm>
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

// Two digits at the front of the text, no more than the largest.
bool TwoDigits(std::string_view& text, int largest, int& value) {
    if (text.size() < 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') {
        return false;
    }
    value = (text[0] - '0') * 10 + (text[1] - '0');
    text.remove_prefix(2);
    return value <= largest;
}

// The recorder's clock mark, "# HH:MM:SS.cc" (earlier versions wrote "# HH:MM:SS"): the
// seconds of the day, or -1.
double ClockComment(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos) return -1;
    line.remove_prefix(at);
    if (!line.starts_with("# ")) return -1;
    line.remove_prefix(2);
    int h = 0, m = 0, s = 0, c = 0;
    if (!TwoDigits(line, 23, h) || !line.starts_with(':')) return -1;
    line.remove_prefix(1);
    if (!TwoDigits(line, 59, m) || !line.starts_with(':')) return -1;
    line.remove_prefix(1);
    if (!TwoDigits(line, 59, s)) return -1;
    if (line.starts_with('.')) {
        line.remove_prefix(1);
        if (!TwoDigits(line, 99, c)) return -1;
    }
    if (!line.empty()) return -1;
    return h * 3600.0 + m * 60.0 + s + c / 100.0;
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
    double previous = -1, days = 0; // a clock that went back passed midnight, once each time
    for (std::size_t begin = 0; begin <= text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        ++lineNumber;
        while (next < cmds.size() && cmds[next].line <= lineNumber) ++next;
        double seconds = ClockComment(text.substr(begin, end - begin));
        if (seconds >= 0) {
            std::size_t command = next;
            while (command < cmds.size() && cmds[command].op == ScriptOp::Polls) ++command;
            if (previous >= 0 && seconds < previous) days += SecondsPerDay;
            previous = seconds;
            seconds += days;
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
