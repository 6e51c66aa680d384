#include "platform/services/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/cp437.h"
#include "platform/devices/poll.h"
#include "platform/host_files.h"
#include "platform/png_file.h"
#include "platform/process.h"
#include "platform/replace_file.h"
#include "platform/services/record.h"
#include "platform/services/script_commands.h"
#include "platform/services/seeds.h"

namespace kleckso {

namespace {

void DefaultEndAction(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    Halt(124);
}

// The runner holds the command that runs next and reads the one after it from the script's
// text when that is done, so a script costs what its text costs, or nothing for a file.
struct Runner {
    std::optional<ScriptLines> lines;
    ScriptCommand current; // the command that runs next, while one is left
    bool commandLeft = false;
    std::size_t total = 0; // the script's commands
    bool fileCommandsLeftOut = false;
    std::filesystem::path startDirectory;
    std::size_t next = 0; // the number of commands done
    int clickStep = 0;    // 0 move, 1 press, 2 release
    uint64_t polls = 0;   // polls seen, the first is 1
    bool holding = false;
    uint64_t holdStart = 0;     // the poll at which the hold was reached
    uint64_t lastCommandAt = 0; // the poll at which the last command was done
    uint64_t wakeAt = 0;        // no poll before this one can move the script on
};

Runner Script;
ScriptEndAction EndAction = DefaultEndAction;

constexpr uint32_t ClickSteps = 3;

void Finish(const std::string& message) {
    Script.wakeAt = UINT64_MAX;
    EndAction(message);
}

// The next command read, if one is left. The text was read through when the script was
// loaded; a file changed since ends the run with what is wrong now.
void ReadNextCommand() {
    std::string error;
    switch (ReadScriptCommand(*Script.lines, Script.current, error)) {
    case ScriptRead::Command:
        Script.commandLeft = true;
        return;
    case ScriptRead::End:
        break;
    case ScriptRead::Fault:
        Script.commandLeft = false;
        Finish(error);
        return;
    }
    Script.commandLeft = false;
    Script.lastCommandAt = Script.polls;
}

void Advance() {
    if (Script.current.op == ScriptOp::Click && ++Script.clickStep < int{ClickSteps}) {
        return;
    }
    Script.clickStep = 0;
    Script.holding = false;
    Script.wakeAt = 0;
    ++Script.next;
    ReadNextCommand();
}

// Waiting for input: QuietPollsForWaiting polls in a row, all after the given poll.
bool WaitingSince(uint64_t poll) {
    return Script.polls - poll >= QuietPollsForWaiting && Quiet.polls >= QuietPollsForWaiting;
}

// The quiet count grows by one a poll at most, so no poll before this one can be waiting.
uint64_t EarliestWaitingSince(uint64_t poll) {
    const uint64_t quiet = std::min<uint64_t>(Quiet.polls, QuietPollsForWaiting);
    return std::max(poll + QuietPollsForWaiting, Script.polls + QuietPollsForWaiting - quiet);
}

void Press(uint16_t buttons) {
    Mouse.buttons |= buttons;
}
// Releasing buttons that are up changes nothing, yet the command still takes its poll.
void Release(uint16_t buttons) {
    Mouse.buttons &= static_cast<uint16_t>(~buttons);
}

void ApplyMouse(const ScriptCommand& c) {
    switch (c.op) {
    case ScriptOp::Move:
        MoveMouseTo(c.x, c.y);
        break;
    case ScriptOp::Press:
        Press(c.buttons);
        break;
    case ScriptOp::Release:
        Release(c.buttons);
        break;
    case ScriptOp::Click:
        if (Script.clickStep == 0) MoveMouseTo(c.x, c.y);
        if (Script.clickStep == 1) Press(c.buttons);
        if (Script.clickStep == 2) Release(AllButtons);
        break;
    default:
        break;
    }
}

std::string PathOf(const ScriptCommand& c) {
    const std::filesystem::path file(c.file);
    return (file.is_absolute() ? file : Script.startDirectory / file).string();
}

// What went wrong with a command's file, after the command as its line names it.
void ReportFailure(const ScriptCommand& c, const std::string& why) {
    const std::string command = ScriptLine(c.op, c.file);
    std::fprintf(stderr, "script line %d: %s: %s\n", c.line, command.c_str(), why.c_str());
}

// A replayed script may be someone else's: its shot replaces a PNG file (or an empty one) or
// makes a new file, and no other file of the user's becomes a picture. What is not a regular
// file is left to the replacement's own rules.
bool MayBecomeShot(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return true; // new, or the write says why not
        error = "cannot be read: " + std::string(std::strerror(errno));
        return false;
    }
    struct stat st {};
    char start[PngSignature.size()] = {};
    const bool png = fstat(fd, &st) == 0 &&
                     (!S_ISREG(st.st_mode) || st.st_size == 0 ||
                      (pread(fd, start, sizeof start, 0) == static_cast<ssize_t>(sizeof start) &&
                       std::string_view(start, sizeof start) == PngSignature));
    close(fd);
    if (!png) error = "it is not a PNG file";
    return png;
}

void TakeShot(const ScriptCommand& c) {
    std::string error;
    if (!MayBecomeShot(PathOf(c), error) || !WriteScreenShot(PathOf(c), error)) {
        ReportFailure(c, error);
    }
}

// A report's fields, in the order of its line.
constexpr std::string_view ReportFields[] = {
    "x", "y", "buttons", "cursor", "xrange", "yrange", "keys", "colour", "fill", "justify", "cwd"};

// A value as it stands, so that a line is always one line, unless it holds a byte that could
// end or break the line (of a control character, a line or paragraph separator, or not UTF-8)
// or it begins with a quote: then in double quotes, with \\ and \" for themselves,
// \n, \r and \t, and \xHH for each other such byte.
std::string FieldValue(std::string_view value) {
    const auto plainAt = [&](std::size_t at) -> std::size_t { // the bytes of a plain character
        std::size_t next = at;
        const std::optional<char32_t> code = DecodeUtf8(value, next);
        const bool control = !code || *code < 0x20 || (*code >= 0x7F && *code < 0xA0);
        const bool separator = code == U'\u2028' || code == U'\u2029';
        return control || separator || code == U'\\' || code == U'"' ? 0 : next - at;
    };
    bool plain = value.empty() || value[0] != '"';
    for (std::size_t at = 0; plain && at < value.size();) {
        const std::size_t length = plainAt(at);
        plain = length > 0 || value[at] == '\\' || value[at] == '"';
        at += length > 0 ? length : 1;
    }
    if (plain) return std::string(value);
    std::string quoted = "\"";
    for (std::size_t at = 0; at < value.size();) {
        const char byte = value[at];
        const std::size_t length = plainAt(at);
        if (length > 0) {
            quoted.append(value, at, length);
            at += length;
            continue;
        }
        ++at;
        if (byte == '\\' || byte == '"') {
            quoted += {'\\', byte};
        } else if (byte == '\n' || byte == '\r' || byte == '\t') {
            quoted += {'\\', byte == '\n' ? 'n' : byte == '\r' ? 'r' : 't'};
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<uint8_t>(byte));
            quoted += hex;
        }
    }
    return quoted + '"';
}

std::string ReportLine() {
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    const auto pair = [](auto a, auto b) { return std::to_string(a) + "," + std::to_string(b); };
    const auto range = [](auto a, auto b) { return std::to_string(a) + ".." + std::to_string(b); };
    const std::string values[] = {std::to_string(Mouse.x),
                                  std::to_string(Mouse.y),
                                  std::to_string(Mouse.buttons),
                                  Mouse.shown ? "shown" : "hidden",
                                  range(Mouse.xMin, Mouse.xMax),
                                  range(Mouse.yMin, Mouse.yMax),
                                  std::to_string(KeysWaiting()),
                                  std::to_string(Screen.colour),
                                  pair(Screen.fillPattern, Screen.fillColour),
                                  pair(Screen.justifyH, Screen.justifyV),
                                  cwd};
    static_assert(std::size(values) == std::size(ReportFields));
    std::string line;
    for (std::size_t i = 0; i < std::size(ReportFields); ++i) {
        line += (i == 0 ? "" : " ") + std::string(ReportFields[i]) + "=" + FieldValue(values[i]);
    }
    return line + "\n";
}

// Whether every line of the text is a whole report line: its fields named in their order. The
// last field is the only one whose value may hold a blank.
bool AreReportLines(std::string_view text) {
    if (!text.empty() && text.back() != '\n') return false;
    while (!text.empty()) {
        std::string_view line = text.substr(0, text.find('\n'));
        text.remove_prefix(line.size() + 1);
        for (std::size_t i = 0; i < std::size(ReportFields); ++i) {
            const std::string name = std::string(ReportFields[i]) + "=";
            if (!line.starts_with(name)) return false;
            if (i + 1 == std::size(ReportFields)) break;
            const std::size_t blank = line.find(' ');
            if (blank == std::string_view::npos) return false;
            line.remove_prefix(blank + 1);
        }
    }
    return true;
}

// The earlier lines and the new one go to the disk together, so a failed report leaves the
// file as it was, also one whose earlier lines cannot be read. A pipe gets the line alone: a
// reader may be waiting for it.
void WriteReport(const ScriptCommand& c) {
    const std::string path = PathOf(c);
    std::string lines, error;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec) &&
        ReadHostFile(path, SIZE_MAX, lines, error) != ReadOutcome::Read) {
        ReportFailure(c, error);
        return;
    }
    // A replayed script may be someone else's: it appends to reports, never to another file.
    if (!AreReportLines(lines)) {
        ReportFailure(c, "it holds lines that are no report's");
        return;
    }
    lines += ReportLine();
    const bool written = WriteBytesReplacing(path, lines, error, Streams::WrittenInPlace);
    if (!written) ReportFailure(c, error);
}

void QueueKeys(const ScriptCommand& c) {
    for (const ScriptKey& key : c.keys) {
        if (key.extended) {
            QueueExtendedKey(key.code);
        } else {
            QueueKey(key.code);
        }
    }
}

// Checked when the script was read.
void ApplySetting(const ScriptCommand& c) {
    std::string error;
    ReadScriptSetting(c.file, Config, error);
}

// The commands that take no poll and leave the input alone; a recording of the replay keeps
// them where they ran.
void RunAtOnce(const ScriptCommand& c) {
    if (Script.fileCommandsLeftOut && (c.op == ScriptOp::Shot || c.op == ScriptOp::Report)) return;
    std::string line;
    switch (c.op) {
    case ScriptOp::Shot:
        TakeShot(c);
        line = ScriptLine(c.op, c.file);
        break;
    case ScriptOp::Report:
        WriteReport(c);
        line = ScriptLine(c.op, c.file);
        break;
    case ScriptOp::Seed:
        SetNextSeed(static_cast<uint32_t>(c.count));
        line = ScriptLine(c.op, std::to_string(c.count));
        break;
    case ScriptOp::Setting:
        ApplySetting(c);
        line = ScriptLine(c.op, c.file);
        break;
    default:
        return;
    }
    if (RecordingOn) RecordScriptCommand(line);
}

// The poll at which the script reached the hold it stands at.
uint64_t HoldStart() {
    if (!Script.holding) {
        Script.holding = true;
        Script.holdStart = Script.polls;
    }
    return Script.holdStart;
}

// Whether `polls N` still holds this poll; if so, the script sleeps until it ends.
bool PollsHold(const ScriptCommand& c) {
    const uint64_t start = HoldStart();
    if (Script.polls - start >= c.count) return false;
    Script.wakeAt = start + c.count;
    return true;
}

// Whether `idle` still holds this poll; if so, the script sleeps until the program could be
// waiting, or ends the run when the idle has held too long.
bool IdleHolds(const ScriptCommand& c) {
    const uint64_t start = HoldStart();
    if (WaitingSince(start)) return false;
    const uint64_t stuckAt = start + StuckPolls;
    if (Script.polls >= stuckAt) {
        Finish("script stuck at line " + std::to_string(c.line));
    } else {
        Script.wakeAt = std::min(EarliestWaitingSince(start), stuckAt);
    }
    return true;
}

// Holds. A hold is reached at some poll P (the script stands at it when P comes).
// - `polls N` holds P and the N - 1 polls after it; the script goes on at poll P + N
//   (`polls 0` holds nothing).
// - `idle` ends at the QuietPollsForWaiting-th poll in a row, all of them after P, with no
//   graphics operation and no key read between them; the script goes on at that same poll.
//   One that has held StuckPolls polls after P ends the run as stuck.
// After the last command, done at poll E, the run ends where an idle reached at E would end
// (input simply stays as it was left), and after StuckPolls polls as busy: a button left held
// keeps the stroke loop drawing, which never waits.
[[gnu::noinline]] void RunScript(PollKind kind) {
    while (Script.commandLeft) {
        const ScriptCommand& c = Script.current;
        switch (c.op) {
        case ScriptOp::Move:
        case ScriptOp::Press:
        case ScriptOp::Release:
        case ScriptOp::Click:
            // A KeyPressed poll stops the script here, also between the steps of a click.
            if (kind != PollKind::MouseStatus) return;
            ApplyMouse(c);
            Advance();
            // The next command runs at the next poll, so the program sees this one first.
            return;
        case ScriptOp::QueueKeys:
            QueueKeys(c);
            Advance();
            break;
        case ScriptOp::Shot:
        case ScriptOp::Report:
        case ScriptOp::Seed:
        case ScriptOp::Setting:
            RunAtOnce(c);
            Advance();
            break;
        case ScriptOp::Polls:
            if (PollsHold(c)) return;
            Advance();
            break;
        case ScriptOp::Idle:
            if (IdleHolds(c)) return;
            Advance();
            break;
        }
    }
    const uint64_t busyAt = Script.lastCommandAt + StuckPolls;
    if (WaitingSince(Script.lastCommandAt)) {
        Finish(std::string(ScriptEndedMessage));
    } else if (Script.polls >= busyAt) {
        Finish("script ended while busy");
    } else {
        Script.wakeAt = std::min(EarliestWaitingSince(Script.lastCommandAt), busyAt);
    }
}

} // namespace

// While graphics are off the shot is a black 640x480 screen. Written as a save is, so that a
// failed shot leaves what was there.
bool WriteScreenShot(const std::string& path, std::string& error) {
    static const std::vector<uint8_t> black(ScreenPixels, 0);
    const int height = Screen.on ? Screen.maxY + 1 : MaxScreenHeight;
    const uint8_t* pixels = Screen.on ? Screen.pixels.data() : black.data();
    return WriteFileReplacing(
        path,
        [&](int fd, std::string& writeError) {
            return WritePalettePng(fd, ScreenWidth, height, pixels, Screen.palette, writeError);
        },
        error, Streams::WrittenInPlace);
}

bool LoadScript(const ScriptText& text, FileCommands fileCommands, std::string& error) {
    UnloadScript();
    // Read through once, so that a script with a fault is refused before anything runs.
    ScriptLines check(text);
    ScriptCommand command;
    std::size_t total = 0;
    for (ScriptRead read; (read = ReadScriptCommand(check, command, error)) != ScriptRead::End;) {
        if (read == ScriptRead::Fault) return false;
        ++total;
    }
    std::error_code ec;
    Script.startDirectory = std::filesystem::current_path(ec);
    Script.total = total;
    Script.fileCommandsLeftOut = fileCommands == FileCommands::LeftOut;
    Script.lines.emplace(text);
    ReadNextCommand();
    // A seed at the head of the script is in force from the start: the seeding at start-up
    // comes before the first poll. So are the settings at its head, which alone decide what
    // input does in a replay, whatever the machine's settings say.
    ResetScriptSettings();
    while (Script.commandLeft) {
        const ScriptCommand& c = Script.current;
        if (c.op == ScriptOp::Seed) {
            SetNextSeed(static_cast<uint32_t>(c.count));
        } else if (c.op == ScriptOp::Setting) {
            ApplySetting(c);
        } else {
            break;
        }
        ++Script.next;
        ReadNextCommand();
    }
    SetScriptRunner(ScriptPoll);
    return true;
}

bool LoadScriptText(std::string_view text, std::string& error) {
    return LoadScript(ScriptText(text), FileCommands::Run, error);
}

bool LoadScriptFile(const std::string& path, std::string& error) {
    // A pipe is a script too (a test may hand one over), read to its end as a file is.
    ScriptText text;
    return text.Open(path, error) && LoadScript(text, FileCommands::Run, error);
}

void UnloadScript() {
    Script = Runner{};
    SetScriptRunner(nullptr);
}

bool ScriptActive() {
    return ScriptDrivesInput();
}

void SetScriptEndAction(ScriptEndAction action) {
    EndAction = action != nullptr ? action : DefaultEndAction;
}

ScriptPlace ScriptStandsAt() {
    return {Script.next, Script.holding ? Script.polls - Script.holdStart : 0, Script.total};
}

void ScriptPoll(PollKind kind) {
    if (++Script.polls >= Script.wakeAt) RunScript(kind);
}

} // namespace kleckso
