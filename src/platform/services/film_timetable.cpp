/*
 * Turns a position in the replay into seconds of the session. Two readings of the same recording
 * run side by side: one looks ahead for clock marks, the other adds up nominal lengths as far as
 * the command asked for. The marks on either side of that command then stretch or shift its
 * nominal time. Both readings only move forward, so positions must be asked for in rising order.
 */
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
    // The digits are gone from the text even when the value is too large; the caller then gives up
    // the line.
    return value <= largest;
}

} // namespace

double ClockMarkSeconds(std::string_view line) {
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
    // "# 01:02:03.50" gives 3600 + 120 + 3 + 0.5 = 3723.5.
    return h * 3600.0 + m * 60.0 + s + c / 100.0;
}

FilmClock::FilmClock(const ScriptText& recording) : markLines(recording), commandLines(recording) {
    std::string error;
    commandLeft = ReadScriptCommand(commandLines, command, error) == ScriptRead::Command;
    // Subtracted from later results so that the session starts at 0, even when the first mark
    // comes some commands later.
    origin = Raw(0);
}

// A mark is written with the command that follows the polls after it; of several before the
// same command the last counts.
std::optional<FilmClock::Mark> FilmClock::NextMark() {
    std::optional<double> pending;
    const auto comment = [&](std::string_view line) {
        const double seconds = ClockMarkSeconds(line);
        if (seconds < 0) return;
        // A mark earlier in the day than the last one means midnight has passed: 23:59:59 (86399)
        // followed by 00:00:01 gives 86401.
        if (previousMark >= 0 && seconds < previousMark) days += SecondsPerDay;
        previousMark = seconds;
        pending = seconds + days;
    };
    ScriptCommand c;
    std::string error;
    while (ReadScriptCommand(markLines, c, error, comment) == ScriptRead::Command) {
        const std::size_t at = markCommand++;
        // Taken before the command's own length is added, so the mark stands at the command's
        // start.
        const double nominal = markNominal;
        markNominal += NominalLength(c);
        if (pending && c.op != ScriptOp::Polls) return Mark{at, *pending, nominal};
    }
    // A mark after the last command stands for the end.
    if (pending) return Mark{markCommand, *pending, markNominal};
    return std::nullopt;
}

double FilmClock::Raw(std::size_t at) {
    if (!marksFound) {
        marksFound = true;
        before = NextMark();
        if (before) after = NextMark();
    }
    while (after && after->command <= at) {
        before = after;
        after = NextMark();
    }
    std::string error;
    while (reached < at && commandLeft) {
        reachedNominal += NominalLength(command);
        ++reached;
        commandLeft = ReadScriptCommand(commandLines, command, error) == ScriptRead::Command;
    }
    const double nominal = reachedNominal;
    if (!before) return nominal;
    // Outside the marks there is nothing to stretch between, so nominal time runs on unscaled from
    // the nearest one.
    if (at < before->command || !after) return before->seconds + nominal - before->nominal;
    const double span = after->nominal - before->nominal;
    // Marks at nominal 2 and 4 with seconds 100 and 110 stretch by 5, so nominal 3 becomes 105.
    // Without nominal time between them the earlier mark's time stands.
    const double stretch = span > 0 ? (after->seconds - before->seconds) / span : 0;
    return before->seconds + (nominal - before->nominal) * stretch;
}

double FilmClock::SecondsAt(std::size_t at, uint64_t held) {
    if (at != cachedCommand) {
        cachedCommand = at;
        cachedStart = std::max(Raw(at) - origin, latest);
        // Has to be looked up before Raw(at + 1) below, which moves the command reading on to the
        // next command.
        const bool holds =
            commandLeft && reached == at && command.op == ScriptOp::Polls && command.count > 0;
        const uint64_t count = holds ? command.count : 0;
        cachedEnd = std::max(Raw(at + 1) - origin, cachedStart);
        // 30 polls over 6 seconds pass at 0.2 each, so 10 held add 2 seconds. For other commands
        // this is 0 and held has no effect.
        cachedPerPoll = count > 0 ? (cachedEnd - cachedStart) / static_cast<double>(count) : 0;
        latest = cachedStart;
    }
    return std::min(cachedStart + static_cast<double>(held) * cachedPerPoll, cachedEnd);
}

} // namespace kleckso
