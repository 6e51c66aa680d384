#include "platform/core/settings.h"

#include <algorithm>
#include <cassert>
#include <span>
#include <variant>

#include "platform/cp437.h"
#include "platform/numbers.h"

namespace kleckso {

namespace {

enum class Kind : uint8_t {
    Words,       // one of the row's words
    Number,      // from the row's min to its max
    Path,        // a file or folder; empty: none
    PrinterName, // a print queue's name; empty: the default printer
    WallAddress, // a class's server; empty: none
    WallName,    // a class's or a seat's name
    Names,       // names of settings, "," between them
};

// The member a row sets; a setting of a new kind of value adds its type here.
using Target =
    std::variant<bool Settings::*, uint32_t Settings::*, std::string Settings::*,
                 DisplayKind Settings::*, Adapter Settings::*, StartDirectory Settings::*>;

struct Row {
    std::string_view name;     // as a file or a script writes it (UTF-8, composed)
    std::string_view variable; // the environment's name for it; empty: none
    Kind kind;
    std::span<const std::string_view> words; // in the order of the target's values
    uint32_t min, max;                       // a number's range
    std::string_view fallback;               // the default, as a file would write it
    uint8_t sources;                         // SettingSource, the ones it is taken from
    SettingOwner owner;
    Target target;
};

// A yes-or-no setting's words, yes first: a flag holds whether the first was given.
constexpr std::string_view YesNo[] = {"ja", "nein"};
constexpr std::string_view Displays[] = {"window", "headless"};
constexpr std::string_view Adapters[] = {"vga", "ega", "ega64", "none"};
constexpr std::string_view StartDirectories[] = {"current", "picture"};
constexpr std::span<const std::string_view> NoWords;
// The paper's two grounds, white first ("weiss" too, as a keyboard without the sharp s writes it).
constexpr std::string_view Grounds[] = {"wei\xC3\x9F", "schwarz"};

constexpr uint8_t VariableOnly = FromEnvironment;
constexpr uint8_t Classrooms = FromTeachersFile | FromUsersFile | FromEnvironment;
// A setting that changes what input does: a recording notes it, and its replay takes it.
constexpr uint8_t ClassroomsAndScripts = Classrooms | FromScript;

// As the mouse's packets of old brought buttons pressed within a moment together.
constexpr uint32_t MaxChordMs = 1000;
constexpr uint32_t MaxPrintPause = 24 * 60 * 60;
constexpr uint32_t MaxSteps = 100;
constexpr uint32_t None = 0;
// CUPS keeps a queue's name to 127 characters.
constexpr std::size_t MaxPrinterName = 127;
// A class's and a seat's name become parts of NATS subjects, stream and bucket names: only the
// characters all of them take, and a length that keeps every name well within their limits.
constexpr std::size_t MaxWallName = 32;
constexpr std::string_view WallSchemes[] = {"nats://", "tls://", "ws://", "wss://"};

using S = Settings;
using O = SettingOwner;
constexpr Row Rows[] = {
    {"display", "KLECKSO_DISPLAY", Kind::Words, Displays, None, None, "window", VariableOnly,
     O::Platform, &S::display},
    {"script", "KLECKSO_SCRIPT", Kind::Path, NoWords, None, None, "", VariableOnly, O::Platform,
     &S::scriptPath},
    {"adapter", "KLECKSO_ADAPTER", Kind::Words, Adapters, None, None, "vga", VariableOnly,
     O::Platform, &S::adapter},
    {"record", "KLECKSO_RECORD", Kind::Path, NoWords, None, None, "", VariableOnly, O::Platform,
     &S::recordPath},
    {"chord_ms", "KLECKSO_CHORD_MS", Kind::Number, NoWords, 0, MaxChordMs, "30", VariableOnly,
     O::Platform, &S::chordMs},
    {"start_dir", "KLECKSO_START_DIR", Kind::Words, StartDirectories, None, None, "current",
     VariableOnly, O::Platform, &S::startDirectory},
    {"vollbild", "KLECKSO_VOLLBILD", Kind::Words, YesNo, None, None, "nein", Classrooms,
     O::Classroom, &S::fullScreen},
    {"bilder", "KLECKSO_BILDER", Kind::Path, NoWords, None, None, "", Classrooms, O::Classroom,
     &S::pictures},
    {"ende", "KLECKSO_ENDE", Kind::Words, YesNo, None, None, "ja", ClassroomsAndScripts,
     O::Classroom, &S::mayQuit},
    {"einmal", "KLECKSO_EINMAL", Kind::Words, YesNo, None, None, "nein", Classrooms, O::Classroom,
     &S::once},
    {"drucken", "KLECKSO_DRUCKEN", Kind::Words, YesNo, None, None, "nein", Classrooms, O::Classroom,
     &S::print},
    {"drucker", "KLECKSO_DRUCKER", Kind::PrinterName, NoWords, None, None, "", Classrooms,
     O::Classroom, &S::printer},
    {"druckpause", "KLECKSO_DRUCKPAUSE", Kind::Number, NoWords, 0, MaxPrintPause, "60", Classrooms,
     O::Classroom, &S::printPause},
    {"druckgrund", "KLECKSO_DRUCKGRUND", Kind::Words, Grounds, None, None, "wei\xC3\x9F",
     Classrooms, O::Classroom, &S::printOnWhite},
    {"r\xC3\xBC"
     "ckg\xC3\xA4ngig",
     "KLECKSO_RUECKGAENGIG", Kind::Words, YesNo, None, None, "nein", ClassroomsAndScripts,
     O::Classroom, &S::undo},
    {"schritte", "KLECKSO_SCHRITTE", Kind::Number, NoWords, 1, MaxSteps, "20", ClassroomsAndScripts,
     O::Classroom, &S::steps},
    {"wand", "KLECKSO_WAND", Kind::WallAddress, NoWords, None, None, "", Classrooms, O::Classroom,
     &S::wall},
    {"klasse", "KLECKSO_KLASSE", Kind::WallName, NoWords, None, None, "", Classrooms, O::Classroom,
     &S::wallClass},
    {"platz", "KLECKSO_PLATZ", Kind::WallName, NoWords, None, None, "", Classrooms, O::Classroom,
     &S::seat},
    {"wandzugang", "KLECKSO_WANDZUGANG", Kind::Path, NoWords, None, None, "", Classrooms,
     O::Classroom, &S::wallAccess},
    // What the teacher locks stays as the teacher's file has it, whatever comes later.
    {"sperren", "", Kind::Names, NoWords, None, None, "", FromTeachersFile, O::Classroom,
     &S::locked},
};
constexpr std::size_t RowCount = std::size(Rows);

constexpr std::string_view DefaultSource = "Vorgabe";

// Who reads what is wrong: the classroom's settings are the teacher's, who reads German as the
// program speaks it; the platform's variables and a script's lines are the developers', whose
// words stay as their tools expect them.
enum class Speech : uint8_t { Developers, Classroom };

std::string_view Say(Speech speech, std::string_view developers, std::string_view classroom) {
    return speech == Speech::Classroom ? classroom : developers;
}

constexpr std::string_view VariablePrefix = "KLECKSO_";

std::size_t IndexOf(const Row& row) {
    return static_cast<std::size_t>(&row - Rows);
}

bool FromAFile(const Row& row) {
    return (row.sources & (FromTeachersFile | FromUsersFile)) != 0;
}

constexpr uint8_t SharpS = 0xE1; // in code page 437

// A name in code page 437, composed first, so that case and an editor's decomposed umlauts
// make no difference; empty when it has no such form.
std::string Comparable(std::string_view utf8) {
    std::string cp437;
    if (!Utf8ToCp437(ComposedUtf8(utf8), cp437)) return {};
    std::string upper;
    for (const char c : cp437) {
        // Upper case writes the sharp s as SS, so "weiss" is "weiß".
        if (static_cast<uint8_t>(c) == SharpS) {
            upper += "SS";
        } else {
            upper += static_cast<char>(Cp437UpperCase(static_cast<uint8_t>(c)));
        }
    }
    return upper;
}

// The name as the row's variable spells it, without umlauts ("rueckgaengig"), which counts too; a
// row without a variable has its name alone.
std::string_view AsciiName(const Row& row) {
    return row.variable.empty() ? row.name : row.variable.substr(VariablePrefix.size());
}

const Row* Find(std::string_view name) {
    const std::string given = Comparable(name);
    if (given.empty()) return nullptr;
    for (const Row& row : Rows) {
        if (given == Comparable(row.name) || given == Comparable(AsciiName(row))) return &row;
    }
    return nullptr;
}

// The edits (a letter put in, left out or changed) that make a into b.
std::size_t Distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// A slip of two letters at most is a name the writer meant; shorter names are not guessed.
constexpr std::size_t MostEditsGuessed = 2;
constexpr std::size_t ShortestGuessed = 4;

// " (did you mean "NAME"?)", in German " (gemeint ist wohl "NAME")", for a name a settings
// file may set, when one is that close.
std::string Suggestion(std::string_view name, Speech speech) {
    const std::string given = Comparable(name);
    const Row* best = nullptr;
    std::size_t fewest = MostEditsGuessed + 1;
    for (const Row& row : Rows) {
        if (!FromAFile(row) || given.size() < ShortestGuessed) continue;
        for (const std::string_view spelling : {row.name, AsciiName(row)}) {
            const std::size_t edits = Distance(given, Comparable(spelling));
            if (edits < fewest) {
                fewest = edits;
                best = &row;
            }
        }
    }
    if (best == nullptr) return {};
    return std::string(Say(speech, " (did you mean \"", " (gemeint ist wohl \"")) +
           std::string(best->name) + std::string(Say(speech, "\"?)", "\")"));
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string Quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// "is not a, b or c"; in German two words are "weder a noch b".
std::string NotOneOf(std::span<const std::string_view> words, Speech speech) {
    const bool neither = speech == Speech::Classroom && words.size() == 2;
    std::string text(neither ? " ist weder " : Say(speech, " is not ", " ist nicht "));
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i + 1 == words.size() && i > 0) {
            text += neither ? " noch " : Say(speech, " or ", " oder ");
        } else if (i > 0) {
            text += ", ";
        }
        text += words[i];
    }
    return text;
}

// Puts the number (a word's index, a number) or the text into the row's member.
void Store(const Row& row, uint32_t number, std::string text, Settings& settings) {
    std::visit(
        [&](auto member) {
            using Value = std::remove_reference_t<decltype(settings.*member)>;
            if constexpr (std::is_same_v<Value, std::string>) {
                settings.*member = std::move(text);
            } else if constexpr (std::is_same_v<Value, bool>) {
                settings.*member = number == 0;
            } else {
                settings.*member = static_cast<Value>(number);
            }
        },
        row.target);
}

std::string ValueText(const Settings& settings, const Row& row) {
    return std::visit(
        [&](auto member) -> std::string {
            const auto& value = settings.*member;
            using Value = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::string>) {
                return value;
            } else if constexpr (std::is_same_v<Value, bool>) {
                return std::string(row.words[value ? 0 : 1]);
            } else if (row.kind == Kind::Words) {
                return std::string(row.words[static_cast<std::size_t>(value)]);
            } else {
                return std::to_string(static_cast<uint32_t>(value));
            }
        },
        row.target);
}

// The names of "sperren", each one a setting of the settings files, as ", " joins them.
bool ReadNames(std::string_view value, std::string& names, std::string& error, Speech speech) {
    names.clear();
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view name = Trim(value.substr(0, comma));
        value.remove_prefix(comma == std::string_view::npos ? value.size() : comma + 1);
        const Row* row = Find(name);
        if (row == nullptr || !FromAFile(*row) || row->kind == Kind::Names) {
            error = Quoted(name) +
                    std::string(Say(speech, " is not a setting of the settings files",
                                    " ist keine Einstellung, die eine Einstellungsdatei setzt")) +
                    Suggestion(name, speech);
            return false;
        }
        names += (names.empty() ? "" : ", ") + std::string(row->name);
    }
    return true;
}

// The classroom's settings are written by hand, so neither case nor blanks at either end
// count; the platform's come from test harnesses and the desktop's entry, exactly as given.
bool WrittenByHand(const Row& row) {
    return row.owner == SettingOwner::Classroom;
}

bool SameWord(const Row& row, std::string_view value, std::string_view word) {
    return WrittenByHand(row) ? Comparable(value) == Comparable(word) : value == word;
}

// What a class's or a seat's name may hold, said with the limit where it is defined.
std::string NotAWallName(Speech speech) {
    return std::string(Say(speech, " is not a name of 1 to ", " ist kein Name aus 1 bis ")) +
           std::to_string(MaxWallName) +
           std::string(Say(speech, " letters, digits, _ or -", " Zeichen A-Z, a-z, 0-9, _ und -"));
}

// Puts value into settings; false with the reason.
bool Apply(const Row& row, std::string_view value, Settings& settings, std::string& error,
           Speech speech) {
    switch (row.kind) {
    case Kind::Words:
        for (std::size_t i = 0; i < row.words.size(); ++i) {
            if (SameWord(row, value, row.words[i])) {
                Store(row, static_cast<uint32_t>(i), {}, settings);
                return true;
            }
        }
        error = Quoted(value) + NotOneOf(row.words, speech);
        return false;
    case Kind::Number:
        if (const auto n = ReadNumber<uint32_t>(value, row.min, row.max)) {
            Store(row, *n, {}, settings);
            return true;
        }
        error = Quoted(value) +
                std::string(Say(speech, " is not a number from ", " ist keine Zahl von ")) +
                std::to_string(row.min) + std::string(Say(speech, " to ", " bis ")) +
                std::to_string(row.max);
        return false;
    case Kind::Path:
        if (value.find('\0') != std::string_view::npos) {
            error = Say(speech, "is not a path: it holds a NUL byte",
                        "ist kein Pfad: er enth\xC3\xA4lt ein Nullbyte");
            return false;
        }
        Store(row, 0, std::string(value), settings);
        return true;
    case Kind::PrinterName:
        // The characters CUPS refuses in a queue's name.
        if (value.size() > MaxPrinterName ||
            value.find_first_of(std::string_view(" \t/\\#'\"\0", 8)) != std::string_view::npos) {
            error = Quoted(value) + std::string(Say(speech, " is not the name of a printer",
                                                    " ist kein Name eines Druckers"));
            return false;
        }
        Store(row, 0, std::string(value), settings);
        return true;
    case Kind::WallAddress: {
        // Empty switches the wall off, as without the line.
        bool known = value.empty();
        for (std::string_view scheme : WallSchemes) {
            known = known || (value.size() > scheme.size() && value.starts_with(scheme));
        }
        if (!known || value.find_first_of(std::string_view(" \t\0", 3)) != std::string_view::npos) {
            error = Quoted(value) +
                    std::string(Say(speech, " is not a nats://, tls://, ws:// or wss:// address",
                                    " ist keine Adresse mit nats://, tls://, ws:// oder wss://"));
            return false;
        }
        Store(row, 0, std::string(value), settings);
        return true;
    }
    case Kind::WallName: {
        bool good = value.size() <= MaxWallName;
        for (char c : value) {
            good = good && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '_' || c == '-');
        }
        if (!good) {
            error = Quoted(value) + NotAWallName(speech);
            return false;
        }
        Store(row, 0, std::string(value), settings);
        return true;
    }
    case Kind::Names: {
        std::string names;
        if (!ReadNames(value, names, error, speech)) return false;
        Store(row, 0, std::move(names), settings);
        return true;
    }
    }
    return false;
}

struct Line {
    std::string_view name, value;
};

// "name = value", blanks around either; false with the reason.
bool SplitLine(std::string_view line, Line& out, std::string& error, Speech speech) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        error = Say(speech, "expected \"name = value\"", "erwartet wird \"Name = Wert\"");
        return false;
    }
    out.name = Trim(line.substr(0, equals));
    out.value = Trim(line.substr(equals + 1));
    return true;
}

// A later source that the teacher's lock keeps from the setting is named, not taken.
bool Overruled(const Row& row, SettingSource source, std::string_view where,
               SettingsReading& reading) {
    const std::size_t i = IndexOf(row);
    if (source == FromTeachersFile || !reading.locked[i]) return false;
    std::string& named = reading.overruled[i];
    named += (named.empty() ? "" : ", ") + std::string(where);
    return true;
}

// The settings only the teacher's file may set.
bool TeachersAlone(const Row& row) {
    return (row.sources & FromTeachersFile) != 0 && (row.sources & FromUsersFile) == 0;
}

// After the teacher's file: the settings it locks.
void LockWhatTheTeacherLocked(SettingsReading& reading) {
    const std::string listed = ", " + reading.values.locked + ",";
    for (const Row& row : Rows) {
        if (listed.find(", " + std::string(row.name) + ",") != std::string::npos)
            reading.locked[IndexOf(row)] = true;
    }
}

// One line of a settings file, with its source for --einstellungen; false with the reason.
bool ReadFileLine(std::string_view line, SettingSource source, const std::string& where,
                  SettingsReading& reading, std::string& error) {
    Line parts;
    constexpr Speech speech = Speech::Classroom;
    if (!SplitLine(line, parts, error, speech)) return false;
    const Row* row = Find(parts.name);
    if (row == nullptr) {
        error = "unbekannte Einstellung " + Quoted(parts.name) + Suggestion(parts.name, speech);
        return false;
    }
    if (!FromAFile(*row)) {
        error = Quoted(parts.name) + " wird nur mit " + std::string(row->variable) +
                " gesetzt, nicht in einer Einstellungsdatei";
        return false;
    }
    if (Overruled(*row, source, where, reading)) return true;
    if (!Apply(*row, parts.value, reading.values, error, speech)) {
        error = std::string(row->name) + ": " + error;
        return false;
    }
    reading.sources[IndexOf(*row)] = where;
    return true;
}

} // namespace

Settings Config;

Settings::Settings() {
    for (const Row& row : Rows) {
        std::string error;
        [[maybe_unused]] const bool read =
            Apply(row, row.fallback, *this, error, Speech::Developers);
        assert(read);
    }
}

SettingsReading::SettingsReading()
    : sources(RowCount, std::string(DefaultSource)), locked(RowCount), overruled(RowCount) {
    for (const Row& row : Rows) locked[IndexOf(row)] = TeachersAlone(row);
}

bool ReadSettingsText(std::string_view text, SettingSource source, std::string_view path,
                      SettingsReading& reading, SettingRefusal& refusal) {
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        std::string error;
        if (!ReadFileLine(line, source, std::string(path) + " Zeile " + std::to_string(number),
                          reading, error)) {
            refusal = {std::string(path) + ": Zeile " + std::to_string(number) + ": " + error,
                       ClassroomSettingRefused};
            return false;
        }
    }
    if (source == FromTeachersFile) LockWhatTheTeacherLocked(reading);
    return true;
}

bool ReadSettingsVariables(SettingOwner owner, const char* (*getValue)(const char* name),
                           SettingsReading& reading, SettingRefusal& refusal) {
    for (const Row& row : Rows) {
        if (row.owner != owner || !(row.sources & FromEnvironment)) continue;
        const std::string variable(row.variable);
        const char* given = getValue(variable.c_str());
        // An empty variable counts as unset, as the shell's `VAR= kleckso` means.
        if (given == nullptr || *given == '\0') continue;
        if (Overruled(row, FromEnvironment, variable, reading)) continue;
        const std::string_view value = WrittenByHand(row) ? Trim(given) : given;
        std::string error;
        const Speech speech =
            owner == SettingOwner::Classroom ? Speech::Classroom : Speech::Developers;
        if (!Apply(row, value, reading.values, error, speech)) {
            refusal = {variable + "=" + given + ": " + error, owner == SettingOwner::Platform
                                                                  ? PlatformSettingRefused
                                                                  : ClassroomSettingRefused};
            return false;
        }
        reading.sources[IndexOf(row)] = variable;
    }
    return true;
}

bool ReadScriptSetting(std::string_view line, Settings& settings, std::string& error) {
    Line parts;
    constexpr Speech speech = Speech::Developers;
    if (!SplitLine(Trim(line), parts, error, speech)) return false;
    const Row* row = Find(parts.name);
    if (row == nullptr || !(row->sources & FromScript)) {
        std::string names;
        for (const Row& r : Rows) {
            if (r.sources & FromScript) names += (names.empty() ? "" : ", ") + std::string(r.name);
        }
        error = Quoted(parts.name) + " is not a setting a script gives (" + names + ")";
        return false;
    }
    if (!Apply(*row, parts.value, settings, error, speech)) {
        error = std::string(row->name) + ": " + error;
        return false;
    }
    return true;
}

std::string DescribeSettings(const SettingsReading& reading) {
    std::string text;
    for (const Row& row : Rows) {
        if (!FromAFile(row)) continue;
        const std::size_t i = IndexOf(row);
        std::string line = std::string(row.name) + " = " + ValueText(reading.values, row);
        // The values line up; "rückgängig" has two bytes more than it shows.
        std::size_t shown = line.size();
        for (char c : line) shown -= (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        line.append(shown < 24 ? 24 - shown : 1, ' ');
        line += "# " + reading.sources[i];
        if (reading.locked[i] && !TeachersAlone(row)) line += ", gesperrt";
        if (!reading.overruled[i].empty())
            line += " (nicht \xC3\xBC"
                    "bernommen: " +
                    reading.overruled[i] + ")";
        text += line + "\n";
    }
    return text;
}

std::string ReplaySettingLines(const Settings& settings) {
    const Settings defaults;
    std::string lines;
    for (const Row& row : Rows) {
        if (!(row.sources & FromScript)) continue;
        const std::string value = ValueText(settings, row);
        if (value == ValueText(defaults, row)) continue;
        lines += std::string(row.name) + " = " + value + "\n";
    }
    return lines;
}

void PutInForce(const Settings& read, bool scriptDecides) {
    for (const Row& row : Rows) {
        if (scriptDecides && row.sources & FromScript) continue;
        std::visit([&](auto member) { Config.*member = read.*member; }, row.target);
    }
}

void ResetScriptSettings() {
    const Settings defaults;
    for (const Row& row : Rows) {
        if (row.sources & FromScript)
            std::visit([&](auto member) { Config.*member = defaults.*member; }, row.target);
    }
}

} // namespace kleckso
