#include "platform/services/script.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/core/screen.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/png_file.h"
#include "platform/process.h"
#include "platform/services/platform_internal.h"

namespace {

// ---- The script as read ----

enum class Op { Move, Press, Release, Click, Keys, Idle, Polls, Shot, Report };

struct ScriptKey {
    uint8_t code;
    bool extended;
};

struct Command {
    Op op = Op::Idle;
    int line = 0;
    int16_t x = 0, y = 0;
    uint16_t buttons = 0;
    uint64_t count = 0;
    std::vector<ScriptKey> keys;
    std::string file; // as written, UTF-8
};

struct NamedKey {
    std::string_view name;
    ScriptKey key;
};

constexpr NamedKey KeyNames[] = {
    {"enter", {13, false}}, {"esc", {27, false}}, {"backspace", {8, false}}, {"tab", {9, false}},
    {"space", {32, false}}, {"up", {72, true}},   {"down", {80, true}},      {"left", {75, true}},
    {"right", {77, true}},  {"home", {71, true}}, {"end", {79, true}},       {"pgup", {73, true}},
    {"pgdn", {81, true}},   {"ins", {82, true}},  {"del", {83, true}},       {"f1", {59, true}},
    {"f2", {60, true}},     {"f3", {61, true}},   {"f4", {62, true}},        {"f5", {63, true}},
    {"f6", {64, true}},     {"f7", {65, true}},   {"f8", {66, true}},        {"f9", {67, true}},
    {"f10", {68, true}},
};

struct ButtonLetter {
    char letter;
    uint16_t mask;
};
constexpr uint16_t AllButtons = LeftButton | RightButton | MiddleButton;
constexpr ButtonLetter ButtonLetters[] = {
    {'L', LeftButton}, {'M', MiddleButton}, {'R', RightButton}};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

std::string_view SkipBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> words;
    for (s = SkipBlanks(s); !s.empty(); s = SkipBlanks(s)) {
        std::size_t end = 0;
        while (end < s.size() && !IsBlank(s[end])) ++end;
        words.push_back(s.substr(0, end));
        s.remove_prefix(end);
    }
    return words;
}

struct ParseError {
    std::string what;
};

std::string Quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

template <typename T> T Number(std::string_view word, T low, T high, std::string_view what) {
    long long value = 0;
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    if (word.empty() || ec != std::errc{} || ptr != end || value < low || value > high) {
        throw ParseError{"bad " + std::string(what) + " " + Quoted(word) + " (" +
                         std::to_string(low) + " to " + std::to_string(high) + ")"};
    }
    return static_cast<T>(value);
}

int16_t Coordinate(std::string_view word) {
    return Number<int16_t>(word, INT16_MIN, INT16_MAX, "coordinate");
}

uint16_t Buttons(std::string_view word) {
    uint16_t mask = 0;
    for (char c : word) {
        bool known = false;
        for (const auto& b : ButtonLetters) {
            if (Upper(c) == b.letter) {
                mask |= b.mask;
                known = true;
            }
        }
        if (!known) throw ParseError{"bad buttons " + Quoted(word) + " (any of L, M, R)"};
    }
    return mask;
}

std::size_t Utf8Characters(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    return n;
}

std::string Cp437Text(std::string_view utf8) {
    std::string bytes;
    if (!Utf8ToCp437(utf8, bytes)) {
        throw ParseError{Quoted(utf8) + " has no code page 437 form"};
    }
    return bytes;
}

ScriptKey Key(std::string_view word) {
    if (Utf8Characters(word) == 1) {
        const std::string bytes = Cp437Text(word);
        return {static_cast<uint8_t>(bytes[0]), false};
    }
    for (const auto& named : KeyNames) {
        if (EqualsNoCase(word, named.name)) return named.key;
    }
    if (word.front() == '#') return {Number<uint8_t>(word.substr(1), 0, 255, "byte"), false};
    constexpr std::string_view scanPrefix = "scan:";
    if (EqualsNoCase(word.substr(0, scanPrefix.size()), scanPrefix)) {
        return {Number<uint8_t>(word.substr(scanPrefix.size()), 0, 255, "scan code"), true};
    }
    throw ParseError{"unknown key " + Quoted(word)};
}

void ExpectArguments(const std::vector<std::string_view>& words, std::size_t min, std::size_t max,
                     std::string_view usage) {
    const std::size_t arguments = words.size() - 1;
    if (arguments < min || arguments > max) {
        throw ParseError{std::string(words[0]) + " takes " + std::string(usage)};
    }
}

// The rest of a line after its command word and the blank that ends it.
std::string_view RestAfterCommand(std::string_view line, std::size_t commandLength) {
    std::string_view rest = line.substr(commandLength);
    if (!rest.empty()) rest.remove_prefix(1);
    return rest;
}

// line: with leading blanks removed, not empty, not a comment.
Command ParseCommand(std::string_view line, int number) {
    const std::vector<std::string_view> words = Words(line);
    const std::string_view name = words[0];
    Command c;
    c.line = number;
    if (EqualsNoCase(name, "move")) {
        ExpectArguments(words, 2, 2, "X Y");
        c.op = Op::Move;
        c.x = Coordinate(words[1]);
        c.y = Coordinate(words[2]);
    } else if (EqualsNoCase(name, "press")) {
        ExpectArguments(words, 1, 1, "the buttons (any of L, M, R)");
        c.op = Op::Press;
        c.buttons = Buttons(words[1]);
    } else if (EqualsNoCase(name, "release")) {
        ExpectArguments(words, 0, 1, "[buttons]");
        c.op = Op::Release;
        c.buttons = words.size() > 1 ? Buttons(words[1]) : AllButtons;
    } else if (EqualsNoCase(name, "click")) {
        ExpectArguments(words, 2, 3, "X Y [buttons]");
        c.op = Op::Click;
        c.x = Coordinate(words[1]);
        c.y = Coordinate(words[2]);
        c.buttons = words.size() > 3 ? Buttons(words[3]) : LeftButton;
    } else if (EqualsNoCase(name, "key")) {
        if (words.size() < 2) throw ParseError{"key takes one key or more"};
        c.op = Op::Keys;
        for (std::size_t i = 1; i < words.size(); ++i) c.keys.push_back(Key(words[i]));
    } else if (EqualsNoCase(name, "text")) {
        c.op = Op::Keys;
        for (char byte : Cp437Text(RestAfterCommand(line, name.size()))) {
            c.keys.push_back({static_cast<uint8_t>(byte), false});
        }
    } else if (EqualsNoCase(name, "idle")) {
        ExpectArguments(words, 0, 0, "nothing");
        c.op = Op::Idle;
    } else if (EqualsNoCase(name, "polls")) {
        ExpectArguments(words, 1, 1, "a number of polls");
        c.op = Op::Polls;
        c.count = Number<uint32_t>(words[1], 0, UINT32_MAX, "number of polls");
    } else if (EqualsNoCase(name, "shot") || EqualsNoCase(name, "report")) {
        // The blanks after the command word separate; every other blank is part of the name.
        c.op = EqualsNoCase(name, "shot") ? Op::Shot : Op::Report;
        c.file = SkipBlanks(line.substr(name.size()));
        if (c.file.empty()) throw ParseError{std::string(name) + " takes a file name"};
    } else {
        throw ParseError{"unknown command " + Quoted(name)};
    }
    return c;
}

bool ParseScript(std::string_view text, std::vector<Command>& commands, std::string& error) {
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, byteOrderMark.size()) == byteOrderMark) {
        text.remove_prefix(byteOrderMark.size());
    }
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A CR before the LF ends the line too, so `text` and file names never carry it.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = SkipBlanks(line);
        if (line.empty() || line.front() == '#') continue;
        try {
            commands.push_back(ParseCommand(line, number));
        } catch (const ParseError& e) {
            error = "line " + std::to_string(number) + ": " + e.what;
            return false;
        }
    }
    return true;
}

// ---- The script as it runs ----

void DefaultEndAction(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    Halt(124);
}

struct Runner {
    std::vector<Command> commands;
    std::filesystem::path startDirectory;
    std::size_t next = 0; // the command that runs next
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

void Advance() {
    if (Script.commands[Script.next].op == Op::Click && ++Script.clickStep < int{ClickSteps}) {
        return;
    }
    Script.clickStep = 0;
    Script.holding = false;
    Script.wakeAt = 0;
    if (++Script.next == Script.commands.size()) Script.lastCommandAt = Script.polls;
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

void ApplyMouse(const Command& c) {
    switch (c.op) {
    case Op::Move:
        MoveMouseTo(c.x, c.y);
        break;
    case Op::Press:
        Press(c.buttons);
        break;
    case Op::Release:
        Release(c.buttons);
        break;
    case Op::Click:
        if (Script.clickStep == 0) MoveMouseTo(c.x, c.y);
        if (Script.clickStep == 1) Press(c.buttons);
        if (Script.clickStep == 2) Release(AllButtons);
        break;
    default:
        break;
    }
}

std::string PathOf(const Command& c) {
    const std::filesystem::path file(c.file);
    return (file.is_absolute() ? file : Script.startDirectory / file).string();
}

void ReportFailure(const Command& c, const std::string& why) {
    std::fprintf(stderr, "script line %d: %s\n", c.line, why.c_str());
}

// While graphics are off the shot is a black 640x480 screen.
void TakeShot(const Command& c) {
    std::string error;
    bool written;
    if (Screen.on) {
        written = WritePalettePng(PathOf(c), ScreenWidth, Screen.maxY + 1, Screen.pixels.data(),
                                  Screen.palette, error);
    } else {
        const std::vector<uint8_t> black(ScreenWidth * MaxScreenHeight, 0);
        written = WritePalettePng(PathOf(c), ScreenWidth, MaxScreenHeight, black.data(),
                                  Screen.palette, error);
    }
    if (!written) ReportFailure(c, "shot " + c.file + ": " + error);
}

std::string ReportLine() {
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    std::ostringstream line;
    line << "x=" << Mouse.x << " y=" << Mouse.y << " buttons=" << Mouse.buttons
         << " cursor=" << (Mouse.shown ? "shown" : "hidden") << " xrange=" << Mouse.xMin << ".."
         << Mouse.xMax << " yrange=" << Mouse.yMin << ".." << Mouse.yMax
         << " keys=" << KeysWaiting() << " colour=" << Screen.colour
         << " fill=" << Screen.fillPattern << "," << Screen.fillColour
         << " justify=" << Screen.justifyH << "," << Screen.justifyV << " cwd=" << cwd << "\n";
    return line.str();
}

void WriteReport(const Command& c) {
    std::ofstream out(PathOf(c), std::ios::app | std::ios::binary);
    out << ReportLine();
    out.flush();
    if (!out) ReportFailure(c, "report " + c.file + ": " + std::strerror(errno));
}

void QueueKeys(const Command& c) {
    for (const ScriptKey& key : c.keys) {
        if (key.extended) {
            QueueExtendedKey(key.code);
        } else {
            QueueKey(key.code);
        }
    }
}

// Holds. A hold is reached at some poll P (the script stands at it when P comes).
// - `polls N` holds P and the N - 1 polls after it; the script goes on at poll P + N
//   (`polls 0` holds nothing).
// - `idle` ends at the QuietPollsForWaiting-th poll in a row, all of them after P, with no
//   graphics operation and no key read between them; the script goes on at that same poll.
//   One that has held IdleStuckPolls polls after P ends the run as stuck.
// After the last command, done at poll E, the run ends where an idle reached at E would end,
// but without the stuck limit: input simply stays as it was left.
[[gnu::noinline]] void RunScript(PollKind kind) {
    while (Script.next < Script.commands.size()) {
        const Command& c = Script.commands[Script.next];
        switch (c.op) {
        case Op::Move:
        case Op::Press:
        case Op::Release:
        case Op::Click:
            // A KeyPressed poll stops the script here, also between the steps of a click.
            if (kind != PollKind::MouseStatus) return;
            ApplyMouse(c);
            Advance();
            // The next command runs at the next poll, so the program sees this one first.
            return;
        case Op::Keys:
            QueueKeys(c);
            Advance();
            break;
        case Op::Shot:
            TakeShot(c);
            Advance();
            break;
        case Op::Report:
            WriteReport(c);
            Advance();
            break;
        case Op::Polls:
            if (!Script.holding) {
                Script.holding = true;
                Script.holdStart = Script.polls;
            }
            if (Script.polls - Script.holdStart < c.count) {
                Script.wakeAt = Script.holdStart + c.count;
                return;
            }
            Advance();
            break;
        case Op::Idle:
            if (!Script.holding) {
                Script.holding = true;
                Script.holdStart = Script.polls;
            }
            if (!WaitingSince(Script.holdStart)) {
                const uint64_t stuckAt = Script.holdStart + IdleStuckPolls;
                if (Script.polls >= stuckAt) {
                    Finish("script stuck at line " + std::to_string(c.line));
                } else {
                    Script.wakeAt = std::min(EarliestWaitingSince(Script.holdStart), stuckAt);
                }
                return;
            }
            Advance();
            break;
        }
    }
    if (WaitingSince(Script.lastCommandAt)) {
        Finish("script ended");
    } else {
        Script.wakeAt = EarliestWaitingSince(Script.lastCommandAt);
    }
}

} // namespace

bool ScriptLoaded = false;

bool LoadScriptText(std::string_view text, std::string& error) {
    UnloadScript();
    std::vector<Command> commands;
    if (!ParseScript(text, commands, error)) return false;
    std::error_code ec;
    Script.startDirectory = std::filesystem::current_path(ec);
    Script.commands = std::move(commands);
    ScriptLoaded = true;
    return true;
}

bool LoadScriptFile(const std::string& path, std::string& error) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    bool read = file != nullptr;
    if (read) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        read = std::ferror(file) == 0;
        const int readError = errno;
        std::fclose(file);
        errno = readError;
    }
    if (!read) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    return LoadScriptText(text, error);
}

void UnloadScript() {
    Script = Runner{};
    ScriptLoaded = false;
}

bool ScriptActive() {
    return ScriptLoaded;
}

void SetScriptEndAction(ScriptEndAction action) {
    EndAction = action != nullptr ? action : DefaultEndAction;
}

void ScriptPoll(PollKind kind) {
    if (++Script.polls >= Script.wakeAt) RunScript(kind);
}
