/*
 * Turns the text of an input script into commands, one line at a time, and spells ops, keys and
 * buttons back as words of the same language. ScriptText supplies bytes from memory or from an
 * open file, ScriptLines cuts them into lines in a buffer of fixed size, and ReadScriptCommand
 * checks each line and passes what is neither blank nor comment to ParseCommand. The parsing
 * helpers refuse a word by throwing ParseError, which ReadScriptCommand catches and turns into a
 * "line N:" message. The tables of commands, keys and buttons serve both reading and writing, so a
 * change to one affects both directions.
 */
#include "platform/services/script_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/key_codes.h"
#include "platform/core/settings.h"
#include "platform/cp437.h"
#include "platform/host_files.h"
#include "platform/numbers.h"
#include "platform/services/script.h"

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
// The order here is the order in which ScriptButtonWord writes the letters.
constexpr ButtonLetter ButtonLetters[] = {
    {'L', LeftButton}, {'M', MiddleButton}, {'R', RightButton}};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// ASCII only and free of the locale: the bytes of longer UTF-8 characters pass unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The sizes must agree first, so a beginning such as "ent" does not match "Enter".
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

// The words are views into s and own nothing, so the line must outlive them. Blanks are skipped
// before each test for the end, so no word is empty and blanks at the end of a line add none.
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

// Carries the reason alone; the line number is put before it where it is caught.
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
    // The length goes first, which also refuses a line that ScriptLines had to cut at the end of
    // its buffer.
    if (line.size() > MaxScriptLineLength) {
        return "longer than " + std::to_string(MaxScriptLineLength) + " bytes";
    }
    std::size_t i = 0;
    while (i < line.size()) {
        // DecodeUtf8 moves i, so the start of the character is kept for the message, which counts
        // bytes from 1.
        const std::size_t at = i;
        const std::optional<char32_t> code = DecodeUtf8(line, i);
        if (!code) return "not valid UTF-8 (at byte " + std::to_string(at + 1) + ")";
        if (*code == 0) return "holds a NUL byte (at byte " + std::to_string(at + 1) + ")";
        // A tab passes because it separates words as a blank does. A CR inside a line is refused
        // here; only one at its very end has been taken off before.
        if ((*code < 0x20 && *code != '\t') || *code == 0x7F) {
            return "holds the control character " + std::to_string(*code) + " (at byte " +
                   std::to_string(at + 1) + ")";
        }
    }
    return {};
}

// The range is part of the message, as in: bad coordinate "40000" (-32768 to 32767).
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

// Letters are combined with OR, so their order and repeats do not matter: "rl" and "LRL" give the
// same mask. One unknown letter refuses the whole word.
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

// Counts the bytes that do not continue a character (those not of the form 10xxxxxx). "é" is C3 A9
// in UTF-8: C3 counts, A9 does not, so the result is 1. This relies on LineFault having found the
// line to be valid UTF-8.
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

// The order of the tests decides the meaning. A single character is itself, so "5" types the digit
// and "#" the hash sign, while "#5" is longer and gives the byte 5. Names come next, then "#N" for
// a plain byte and "scan:N" for an extended key.
ScriptKey Key(std::string_view word) {
    if (Utf8Characters(word) == 1) {
        const std::string bytes = Cp437Text(word);
        return {static_cast<uint8_t>(bytes[0]), false};
    }
    for (const auto& named : KeyNames) {
        if (EqualsNoCase(word, named.name)) return named.key;
    }
    // front() needs a word that is not empty, which Words guarantees.
    if (word.front() == '#') return {Number<uint8_t>(word.substr(1), 0, 255, "byte"), false};
    constexpr std::string_view scanPrefix = "scan:";
    // substr stops at the end of a short word, which then differs in size from the prefix and does
    // not match.
    if (EqualsNoCase(word.substr(0, scanPrefix.size()), scanPrefix)) {
        return {Number<uint8_t>(word.substr(scanPrefix.size()), 0, 255, "scan code"), true};
    }
    throw ParseError{"unknown key " + Quoted(word)};
}

// Points into the constant table, so the result stays valid; null for a word that is no command.
const ScriptCommandForm* FormOf(std::string_view word) {
    for (const ScriptCommandForm& form : ScriptCommandForms) {
        if (EqualsNoCase(word, form.word)) return &form;
    }
    return nullptr;
}

void ExpectArguments(const std::vector<std::string_view>& words, const ScriptCommandForm& form) {
    // The command's own word is in the list, so it is never empty and the subtraction cannot wrap.
    // A file name with blanks counts as several arguments, which is why such forms have no upper
    // bound.
    const std::size_t arguments = words.size() - 1;
    if (arguments < form.fewest || arguments > form.most) {
        throw ParseError{std::string(words[0]) + " takes " + std::string(form.usage)};
    }
}

// The rest of a line after its command word and the blank that ends it.
std::string_view RestAfterCommand(std::string_view line, std::size_t commandLength) {
    std::string_view rest = line.substr(commandLength);
    // Only one blank goes: "text" followed by two blanks and "hi" types a blank, then "hi".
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
        // A bare "release" lets go of every button.
        c.buttons = words.size() > 1 ? Buttons(words[1]) : AllButtons;
        break;
    case ScriptOp::Click:
        c.x = Coordinate(words[1]);
        c.y = Coordinate(words[2]);
        // The count includes the command word: "click 10 20 R" has four words, and the buttons are
        // words[3].
        c.buttons = words.size() > 3 ? Buttons(words[3]) : LeftButton;
        break;
    case ScriptOp::QueueKeys:
        if (form->arguments == ScriptArguments::Text) {
            // Works on the line and not on its words, so blanks between and after them are typed
            // too.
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
    // The braces are needed because the cases below may not jump past the initialised locals.
    case ScriptOp::Setting: {
        c.file = SkipBlanks(RestAfterCommand(line, name.size()));
        // The setting is read into a throwaway object just to check it, so a bad one is refused
        // with its line number. Only its text is kept in the command.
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

// Move with "3 4" gives "move 3 4". An op with several words gets the first one in the table.
std::string ScriptLine(ScriptOp op, std::string_view arguments) {
    for (const ScriptCommandForm& form : ScriptCommandForms) {
        if (form.op != op) continue;
        std::string line(form.word);
        if (!arguments.empty()) line.append(" ").append(arguments);
        return line;
    }
    return {};
}

// What copies of a ScriptText share. A negative fd means the text is in memory; otherwise this
// owns the descriptor and closes it when the last copy goes. Copying is deleted because two owners
// would close the same descriptor twice.
struct ScriptText::Held {
    std::string text; // where the script is held
    int fd = -1;      // or where it is read
    uint64_t size = 0;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (fd >= 0) close(fd);
    }
};

ScriptText::ScriptText(std::string_view text) {
    auto h = std::make_shared<Held>();
    h->text = text;
    h->size = text.size();
    held = std::move(h);
}

// The new text is built apart and put in place only on success, so a failed call leaves the
// earlier text as it was.
bool ScriptText::Open(const std::string& path, std::string& error) {
    auto h = std::make_shared<Held>();
    // Without O_NONBLOCK, opening a pipe that has no writer would wait here before its kind could
    // be checked.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) <= MaxScriptSize) {
        // From here the destructor of Held closes the descriptor.
        h->fd = fd;
        h->size = static_cast<uint64_t>(st.st_size);
        held = std::move(h);
        return true;
    }
    // h never took this descriptor, so nothing else would close it.
    if (fd >= 0) close(fd);
    // What is no regular file of a script's size is read as any host file is, with its reasons.
    if (ReadHostFile(path, MaxScriptSize, h->text, error, FileKinds::AnyReadable) !=
        ReadOutcome::Read) {
        return false;
    }
    h->size = h->text.size();
    held = std::move(h);
    return true;
}

std::size_t ScriptText::Read(uint64_t offset, char* into, std::size_t size) const {
    // Must come before the subtraction below, which would wrap for an offset past the end.
    if (!held || offset >= held->size) return 0;
    // With a size of 10, a request for 4 bytes at offset 8 becomes 2. The size was fixed when the
    // text was opened, so bytes added to the file later are not read.
    size = static_cast<std::size_t>(std::min<uint64_t>(size, held->size - offset));
    if (held->fd < 0) {
        std::memcpy(into, held->text.data() + offset, size);
        return size;
    }
    std::size_t got = 0;
    while (got < size) {
        // pread takes its own offset and leaves the descriptor's position alone, so copies sharing
        // it do not disturb each other. It may give fewer bytes than asked, hence the loop.
        const ssize_t n = pread(held->fd, into + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

namespace {

// A line longer than this is given as far as it goes (and refused as too long).
constexpr std::size_t LineBufferSize = 1 << 16;

} // namespace

ScriptLines::ScriptLines(ScriptText t) : text(std::move(t)) {
    buffer.resize(LineBufferSize);
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    char head[3] = {};
    if (text.Read(0, head, sizeof head) == sizeof head &&
        std::string_view(head, sizeof head) == byteOrderMark) {
        // Reading starts after the mark, so the first line's byte positions do not count it.
        offset = byteOrderMark.size();
    }
}

// The line given is a view into the buffer and holds only until the next call, which may move or
// overwrite the bytes. Between calls, begin to end is what has been read but not given, and offset
// is where the next read starts.
bool ScriptLines::Next(std::string_view& line) {
    while (true) {
        const auto found = std::find(buffer.begin() + static_cast<std::ptrdiff_t>(begin),
                                     buffer.begin() + static_cast<std::ptrdiff_t>(end), '\n');
        const auto at = static_cast<std::size_t>(found - buffer.begin());
        const bool whole = at < end;
        // A line is given when its LF is found, when the text has ended without one, or when it
        // fills the whole buffer and no more can be read.
        if (whole || atEnd || (begin == 0 && end == buffer.size())) {
            // An LF at the very end adds no empty line: "a\n" gives one line, "a\nb" gives two.
            if (!whole && begin == end) return false;
            line = std::string_view(buffer.data() + begin, (whole ? at : end) - begin);
            // A line longer than the buffer is given as far as it holds it, as too long.
            begin = whole ? at + 1 : end;
            ++number;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            return true;
        }
        // The part of a line at the buffer's end moves to its head, and the rest is read.
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
        // There is room for at least one byte, as a full buffer starting at 0 was dealt with
        // above. So a result of 0 comes from the text and not from a lack of space.
        const std::size_t got = text.Read(offset, buffer.data() + end, buffer.size() - end);
        offset += got;
        end += got;
        if (got == 0) atEnd = true;
    }
}

ScriptRead ReadScriptCommand(ScriptLines& lines, ScriptCommand& command, std::string& error,
                             const std::function<void(std::string_view)>& comment) {
    std::string_view line;
    while (lines.Next(line)) {
        const int number = lines.Number();
        // Comment lines are checked too, so `comment` receives only readable UTF-8.
        if (const std::string fault = LineFault(line); !fault.empty()) {
            error = "line " + std::to_string(number) + ": " + fault;
            return ScriptRead::Fault;
        }
        line = SkipBlanks(line);
        if (line.empty()) continue;
        if (line.front() == '#') {
            if (comment) comment(line);
            continue;
        }
        try {
            // The assignment happens only once the line has parsed, so after a fault the caller's
            // command is unchanged.
            command = ParseCommand(line, number);
        } catch (const ParseError& e) {
            error = "line " + std::to_string(number) + ": " + e.what;
            return ScriptRead::Fault;
        }
        return ScriptRead::Command;
    }
    return ScriptRead::End;
}

// Appends to what the vector already holds. On a fault the commands before the bad line stay in
// it.
bool ParseScript(std::string_view text, std::vector<ScriptCommand>& commands, std::string& error) {
    ScriptLines lines{ScriptText(text)};
    ScriptCommand command;
    while (true) {
        switch (ReadScriptCommand(lines, command, error)) {
        case ScriptRead::Command:
            commands.push_back(std::move(command));
            break;
        case ScriptRead::End:
            return true;
        case ScriptRead::Fault:
            return false;
        }
    }
}

// The byte's own character where it has a visible one of its own, so that typed names read as
// typed; control bytes and the blank as their numbers or names.
std::string ScriptButtonWord(uint16_t mask) {
    // Left and right together give "LR", which Buttons reads back to the same mask. Other bits are
    // ignored, and a mask of 0 gives an empty word.
    std::string letters;
    for (const auto& b : ButtonLetters) {
        if (mask & b.mask) letters += b.letter;
    }
    return letters;
}

// The inverse of Key: names first, then a form that Key accepts.
std::string ScriptKeyWord(uint8_t code, bool extended) {
    for (const auto& named : KeyNames) {
        // Both parts must match, as the same number can be a plain byte or a scan code.
        if (named.key.code == code && named.key.extended == extended)
            return std::string(named.name);
    }
    if (extended) return "scan:" + std::to_string(code);
    constexpr uint8_t FirstVisible = 0x21, Delete = 0x7F, NonBreakingSpace = 0xFF;
    // Such bytes cannot stand as themselves: a blank would separate words and a control character
    // would be refused by LineFault. Byte 1 becomes "#1", while 97 goes on to become "a".
    if (code < FirstVisible || code == Delete || code == NonBreakingSpace) {
        return "#" + std::to_string(code);
    }
    return Cp437ToUtf8(std::string(1, static_cast<char>(code)));
}

} // namespace kleckso
