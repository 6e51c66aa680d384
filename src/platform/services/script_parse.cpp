#include "platform/services/script_commands.h"

#include "platform/core/key_codes.h"
#include "platform/core/settings.h"
#include "platform/cp437.h"
#include "platform/numbers.h"

namespace kleckso {

namespace {

struct NamedKey {
    std::string_view name;
    ScriptKey key;
};

// Spelt as a person writes them; they are matched in any case.
constexpr NamedKey KeyNames[] = {
    {"Enter", {KeyEnter, false}},
    {"Esc", {KeyEsc, false}},
    {"Backspace", {KeyBackspace, false}},
    {"Tab", {KeyTab, false}},
    {"Space", {KeySpace, false}},
    {"Up", {ScanUp, true}},
    {"Down", {ScanDown, true}},
    {"Left", {ScanLeft, true}},
    {"Right", {ScanRight, true}},
    {"Home", {ScanHome, true}},
    {"End", {ScanEnd, true}},
    {"PgUp", {ScanPageUp, true}},
    {"PgDn", {ScanPageDown, true}},
    {"Ins", {ScanInsert, true}},
    {"Del", {ScanDelete, true}},
    {"F1", {FunctionKey(ScanF1, 1), true}},
    {"F2", {FunctionKey(ScanF1, 2), true}},
    {"F3", {FunctionKey(ScanF1, 3), true}},
    {"F4", {FunctionKey(ScanF1, 4), true}},
    {"F5", {FunctionKey(ScanF1, 5), true}},
    {"F6", {FunctionKey(ScanF1, 6), true}},
    {"F7", {FunctionKey(ScanF1, 7), true}},
    {"F8", {FunctionKey(ScanF1, 8), true}},
    {"F9", {FunctionKey(ScanF1, 9), true}},
    {"F10", {FunctionKey(ScanF1, 10), true}},
};

struct ButtonLetter {
    char letter;
    uint16_t mask;
};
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

// Lines are checked to be UTF-8 without control bytes before this quotes a part of one, so the
// message echoes only readable text.
std::string Quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// Why a line cannot be a command before its words are looked at; empty when it can be.
std::string LineFault(std::string_view line) {
    if (line.size() > MaxScriptLineLength) {
        return "longer than " + std::to_string(MaxScriptLineLength) + " bytes";
    }
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t at = i;
        const std::optional<char32_t> code = DecodeUtf8(line, i);
        if (!code) return "not valid UTF-8 (at byte " + std::to_string(at + 1) + ")";
        if (*code == 0) return "holds a NUL byte (at byte " + std::to_string(at + 1) + ")";
        if ((*code < 0x20 && *code != '\t') || *code == 0x7F) {
            return "holds the control character " + std::to_string(*code) + " (at byte " +
                   std::to_string(at + 1) + ")";
        }
    }
    return {};
}

template <typename T> T Number(std::string_view word, T low, T high, std::string_view what) {
    const std::optional<T> value = ReadNumber<T>(word, low, high);
    if (!value) {
        throw ParseError{"bad " + std::string(what) + " " + Quoted(word) + " (" +
                         std::to_string(low) + " to " + std::to_string(high) + ")"};
    }
    return *value;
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

const ScriptCommandForm* FormOf(std::string_view word) {
    for (const ScriptCommandForm& form : ScriptCommandForms) {
        if (EqualsNoCase(word, form.word)) return &form;
    }
    return nullptr;
}

void ExpectArguments(const std::vector<std::string_view>& words, const ScriptCommandForm& form) {
    const std::size_t arguments = words.size() - 1;
    if (arguments < form.fewest || arguments > form.most) {
        throw ParseError{std::string(words[0]) + " takes " + std::string(form.usage)};
    }
}

// The rest of a line after its command word and the blank that ends it.
std::string_view RestAfterCommand(std::string_view line, std::size_t commandLength) {
    std::string_view rest = line.substr(commandLength);
    if (!rest.empty()) rest.remove_prefix(1);
    return rest;
}

// line: with leading blanks removed, not empty, not a comment.
ScriptCommand ParseCommand(std::string_view line, int number) {
    const std::vector<std::string_view> words = Words(line);
    const std::string_view name = words[0];
    const ScriptCommandForm* form = FormOf(name);
    if (form == nullptr) throw ParseError{"unknown command " + Quoted(name)};
    ExpectArguments(words, *form);
    ScriptCommand c;
    c.line = number;
    c.op = form->op;
    switch (form->op) {
    case ScriptOp::Move:
        c.x = Coordinate(words[1]);
        c.y = Coordinate(words[2]);
        break;
    case ScriptOp::Press:
        c.buttons = Buttons(words[1]);
        break;
    case ScriptOp::Release:
        c.buttons = words.size() > 1 ? Buttons(words[1]) : AllButtons;
        break;
    case ScriptOp::Click:
        c.x = Coordinate(words[1]);
        c.y = Coordinate(words[2]);
        c.buttons = words.size() > 3 ? Buttons(words[3]) : LeftButton;
        break;
    case ScriptOp::QueueKeys:
        if (form->arguments == ScriptArguments::Text) {
            for (char byte : Cp437Text(RestAfterCommand(line, name.size()))) {
                c.keys.push_back({static_cast<uint8_t>(byte), false});
            }
        } else {
            for (std::size_t i = 1; i < words.size(); ++i) c.keys.push_back(Key(words[i]));
        }
        break;
    case ScriptOp::Idle:
        break;
    case ScriptOp::Polls:
        c.count = Number<uint32_t>(words[1], 0, UINT32_MAX, "number of polls");
        break;
    case ScriptOp::Seed:
        c.count = Number<uint32_t>(words[1], 0, UINT32_MAX, "seed");
        break;
    case ScriptOp::Setting: {
        c.file = SkipBlanks(RestAfterCommand(line, name.size()));
        Settings scratch;
        std::string error;
        if (!ReadScriptSetting(c.file, scratch, error)) throw ParseError{error};
        break;
    }
    case ScriptOp::Shot:
    case ScriptOp::Report:
        // The blanks after the command word separate; every other blank is part of the name.
        c.file = SkipBlanks(line.substr(name.size()));
        break;
    }
    return c;
}

} // namespace

std::string ScriptLine(ScriptOp op, std::string_view arguments) {
    for (const ScriptCommandForm& form : ScriptCommandForms) {
        if (form.op != op) continue;
        std::string line(form.word);
        if (!arguments.empty()) line.append(" ").append(arguments);
        return line;
    }
    return {};
}

bool ParseScript(std::string_view text, std::vector<ScriptCommand>& commands, std::string& error) {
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
        if (const std::string fault = LineFault(line); !fault.empty()) {
            error = "line " + std::to_string(number) + ": " + fault;
            return false;
        }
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

// The byte's own character where it has a visible one of its own, so that typed names read as
// typed; control bytes and the blank as their numbers or names.
std::string ScriptButtonWord(uint16_t mask) {
    std::string letters;
    for (const auto& b : ButtonLetters) {
        if (mask & b.mask) letters += b.letter;
    }
    return letters;
}

std::string ScriptKeyWord(uint8_t code, bool extended) {
    for (const auto& named : KeyNames) {
        if (named.key.code == code && named.key.extended == extended)
            return std::string(named.name);
    }
    if (extended) return "scan:" + std::to_string(code);
    constexpr uint8_t FirstVisible = 0x21, Delete = 0x7F, NonBreakingSpace = 0xFF;
    if (code < FirstVisible || code == Delete || code == NonBreakingSpace) {
        return "#" + std::to_string(code);
    }
    return Cp437ToUtf8(std::string(1, static_cast<char>(code)));
}

} // namespace kleckso
