/*
 * Reads the classroom settings from text and from the environment, checks them and writes them out
 * again. One table, Settings, drives this: Find looks a name up, Apply checks and stores a value
 * by its kind, and ValueText turns it back into text. StartClassroomReading fills a
 * ClassroomReading with the defaults; the readers then overwrite it, so the source read last wins,
 * and they note where a value came from under the setting's table index. Recordings use only the
 * settings marked forReplay. The globals are changed here only by the two reset functions.
 */
#include "platform/core/classroom.h"

#include <charconv>
#include <vector>

namespace kleckso {

ClassroomSettings Classroom;
std::string PicturesRoot;
bool TeacherAsksToQuit = false;
// This type is what the language lets a signal handler write, so reading it while a signal arrives
// is well defined.
volatile std::sig_atomic_t ComeToFront = 0;

namespace {

// The kind picks the check in Apply and the text form in ValueText; a new one needs a case in
// both.
enum class Kind { YesNo, Path, PrinterName, Number, Ground, WallAddress, WallName };

struct Setting {
    std::string_view name;     // UTF-8, as a settings file writes it
    std::string_view variable; // the environment's name for it
    Kind kind;
    uint32_t min, max; // a number's range
    bool forReplay;    // changes what input does, so a recording notes it
    // flag serves YesNo and Ground, text the kinds that keep a string, and the other pointer is
    // null. Number has neither and goes through NumberOf and SetNumber.
    bool ClassroomSettings::*flag;
    std::string ClassroomSettings::*text;
};

constexpr uint32_t MaxPrintPause = 24 * 60 * 60;
constexpr uint32_t MaxSteps = 100;
// CUPS keeps a queue's name to 127 characters.
constexpr std::size_t MaxPrinterName = 127;
// A class's and a seat's name become parts of NATS subjects, stream and bucket names: only the
// characters all of them take, and a length that keeps every name well within their limits.
constexpr std::size_t MaxWallName = 32;
constexpr std::string_view WallSchemes[] = {"nats://", "tls://", "ws://", "wss://"};

// A row's position is also its index in ClassroomReading::sources and its place in
// DescribeSettings. The literal for rückgängig is split after \xBC because a hex escape takes in
// all hex digits that follow, and the c of ckg is one.
constexpr Setting Settings[] = {
    {"vollbild", "KLECKSO_VOLLBILD", Kind::YesNo, 0, 0, false, &ClassroomSettings::fullScreen,
     nullptr},
    {"bilder", "KLECKSO_BILDER", Kind::Path, 0, 0, false, nullptr, &ClassroomSettings::pictures},
    {"ende", "KLECKSO_ENDE", Kind::YesNo, 0, 0, true, &ClassroomSettings::mayQuit, nullptr},
    {"einmal", "KLECKSO_EINMAL", Kind::YesNo, 0, 0, false, &ClassroomSettings::once, nullptr},
    {"drucken", "KLECKSO_DRUCKEN", Kind::YesNo, 0, 0, false, &ClassroomSettings::print, nullptr},
    {"drucker", "KLECKSO_DRUCKER", Kind::PrinterName, 0, 0, false, nullptr,
     &ClassroomSettings::printer},
    {"druckpause", "KLECKSO_DRUCKPAUSE", Kind::Number, 0, MaxPrintPause, false, nullptr, nullptr},
    {"druckgrund", "KLECKSO_DRUCKGRUND", Kind::Ground, 0, 0, false,
     &ClassroomSettings::printOnWhite, nullptr},
    {"r\xC3\xBC"
     "ckg\xC3\xA4ngig",
     "KLECKSO_RUECKGAENGIG", Kind::YesNo, 0, 0, true, &ClassroomSettings::undo, nullptr},
    {"schritte", "KLECKSO_SCHRITTE", Kind::Number, 1, MaxSteps, true, nullptr, nullptr},
    {"wand", "KLECKSO_WAND", Kind::WallAddress, 0, 0, false, nullptr, &ClassroomSettings::wall},
    {"klasse", "KLECKSO_KLASSE", Kind::WallName, 0, 0, false, nullptr,
     &ClassroomSettings::wallClass},
    {"platz", "KLECKSO_PLATZ", Kind::WallName, 0, 0, false, nullptr, &ClassroomSettings::seat},
    {"wandzugang", "KLECKSO_WANDZUGANG", Kind::Path, 0, 0, false, nullptr,
     &ClassroomSettings::wallAccess},
};
// A row added without raising the count fails to compile; sources is indexed by row.
static_assert(std::size(Settings) == ClassroomSettingCount);

constexpr std::string_view DefaultSource = "Vorgabe";

// The paper's two grounds; "weiss" is the white a keyboard without the sharp s writes.
constexpr std::string_view WhiteGround = "wei\xC3\x9F", BlackGround = "schwarz";

// The numbers have no member pointer of one type, so they are named here.
uint32_t NumberOf(const ClassroomSettings& s, const Setting& setting) {
    // Any other Number setting is taken for druckpause, so a third one needs its own branch here
    // and in SetNumber.
    return setting.name == "schritte" ? s.steps : s.printPause;
}
void SetNumber(ClassroomSettings& s, const Setting& setting, uint32_t value) {
    if (setting.name == "schritte")
        s.steps = static_cast<uint16_t>(value);
    else
        s.printPause = value;
}

// ASCII letters only: the bytes of an umlaut pass unchanged, so Rückgängig matches the table but
// RÜCKGÄNGIG does not.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// The name as a keyboard without umlauts writes it ("rueckgaengig") counts too.
const Setting* Find(std::string_view name) {
    for (const Setting& setting : Settings) {
        if (SameName(name, setting.name)) return &setting;
        // KLECKSO_RUECKGAENGIG without its first 8 characters is RUECKGAENGIG, which SameName
        // matches in either case. The pointer returned leads into Settings, so callers can
        // subtract to get the index.
        if (SameName(name, setting.variable.substr(std::string_view("KLECKSO_").size())))
            return &setting;
    }
    return nullptr;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // The carriage return counts only at the end, where a file with CRLF line ends leaves it.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string Quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// Puts value into settings; false with the reason.
bool Apply(const Setting& setting, std::string_view value, ClassroomSettings& settings,
           std::string& error) {
    // A case checks before it stores, so a refused value leaves settings as they were. The reason
    // does not name the setting; the callers put that in front.
    switch (setting.kind) {
    case Kind::YesNo:
        if (SameName(value, "ja") || SameName(value, "nein")) {
            settings.*setting.flag = SameName(value, "ja");
            return true;
        }
        error = Quoted(value) + " is not ja or nein";
        return false;
    case Kind::Ground:
        if (SameName(value, WhiteGround) || SameName(value, "weiss") ||
            SameName(value, BlackGround)) {
            settings.*setting.flag = !SameName(value, BlackGround);
            return true;
        }
        error = Quoted(value) + " is not wei\xC3\x9F or schwarz";
        return false;
    case Kind::Path:
        // Empty: no picture folder, as without the line.
        if (value.find('\0') != std::string_view::npos) {
            error = "is not the path of a folder";
            return false;
        }
        settings.*setting.text = std::string(value);
        return true;
    // The set's explicit length of 8 takes in its last character, the NUL; without it the set
    // would end there.
    case Kind::PrinterName:
        // The characters CUPS refuses in a queue's name; empty asks for the default printer.
        if (value.size() > MaxPrinterName ||
            value.find_first_of(std::string_view(" \t/\\#'\"\0", 8)) != std::string_view::npos) {
            error = Quoted(value) + " is not the name of a printer";
            return false;
        }
        settings.*setting.text = std::string(value);
        return true;
    case Kind::WallAddress: {
        // Empty switches the wall off, as without the line.
        bool known = value.empty();
        for (std::string_view scheme : WallSchemes) {
            known = known || (value.size() > scheme.size() && value.starts_with(scheme));
        }
        if (!known || value.find_first_of(std::string_view(" \t\0", 3)) != std::string_view::npos) {
            error = Quoted(value) + " is not a nats://, tls://, ws:// or wss:// address";
            return false;
        }
        settings.*setting.text = std::string(value);
        return true;
    }
    case Kind::WallName: {
        bool good = value.size() <= MaxWallName;
        for (char c : value) {
            // Tested by range, not by isalpha, so the locale has no say and the bytes of an umlaut
            // are refused.
            good = good && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '_' || c == '-');
        }
        if (!good) {
            error = Quoted(value) + " is not a name of 1 to 32 letters, digits, _ or -";
            return false;
        }
        settings.*setting.text = std::string(value);
        return true;
    }
    case Kind::Number: {
        uint32_t n = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // from_chars takes no sign or leading blank for an unsigned number and reports overflow in
        // ec. It stops at the first non-digit, so 12x leaves end short of the value's end and is
        // refused; for schritte, 0 and 101 fail the range.
        if (value.empty() || ec != std::errc{} || end != value.data() + value.size() ||
            n < setting.min || n > setting.max) {
            error = Quoted(value) + " is not a number from " + std::to_string(setting.min) +
                    " to " + std::to_string(setting.max);
            return false;
        }
        SetNumber(settings, setting, n);
        return true;
    }
    }
    return false;
}

struct Line {
    std::string_view name, value;
};

// "name = value", blanks around either; false with the reason.
bool SplitLine(std::string_view line, Line& out, std::string& error) {
    // Only the first = divides, so bilder = /a=b gives the value /a=b.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        error = "expected \"name = value\"";
        return false;
    }
    out.name = Trim(line.substr(0, equals));
    out.value = Trim(line.substr(equals + 1));
    return true;
}

} // namespace

void StartClassroomReading(ClassroomReading& reading) {
    // Has to run before the readers, which change only what they find set.
    reading.values = ClassroomSettings{};
    for (std::string& source : reading.sources) source = DefaultSource;
}

bool ReadSettingsText(std::string_view text, std::string_view source, ClassroomReading& reading,
                      std::string& error) {
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        // Without a last newline end is npos, and substr then gives the rest.
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A # counts only at the start of a line; after a value it would be part of the value.
        if (line.empty() || line.front() == '#') continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        Line parts;
        if (!SplitLine(line, parts, error)) {
            error = where + error;
            return false;
        }
        const Setting* setting = Find(parts.name);
        if (setting == nullptr) {
            error = where + "unknown setting " + Quoted(parts.name);
            return false;
        }
        if (!Apply(*setting, parts.value, reading.values, error)) {
            error = where + std::string(setting->name) + ": " + error;
            return false;
        }
        // A setting given twice keeps its later value and this later line number. Lines before a
        // faulty one stay applied when false is returned.
        reading.sources[setting - Settings] =
            std::string(source) + " Zeile " + std::to_string(number);
    }
    return true;
}

bool ReadSettingsEnvironment(const char* (*getValue)(const char* name), ClassroomReading& reading,
                             std::string& error) {
    for (const Setting& setting : Settings) {
        const std::string variable(setting.variable);
        const char* value = getValue(variable.c_str());
        // An empty variable counts as not set, so it cannot blank a text setting that a file gave.
        if (value == nullptr || *value == '\0') continue;
        if (!Apply(setting, Trim(value), reading.values, error)) {
            error = variable + "=" + value + ": " + error;
            return false;
        }
        reading.sources[&setting - Settings] = variable;
    }
    return true;
}

bool ReadReplaySetting(std::string_view line, ClassroomSettings& settings, std::string& error) {
    Line parts;
    if (!SplitLine(Trim(line), parts, error)) return false;
    const Setting* setting = Find(parts.name);
    if (setting == nullptr || !setting->forReplay) {
        error = Quoted(parts.name) + " is not a setting a script gives (ende, r\xC3\xBC"
                                     "ckg\xC3\xA4ngig, schritte)";
        return false;
    }
    if (!Apply(*setting, parts.value, settings, error)) {
        error = std::string(setting->name) + ": " + error;
        return false;
    }
    return true;
}

namespace {

// The counterpart of Apply: what it returns, Apply reads back to the same value. White comes out
// as weiß even when it was written weiss.
std::string ValueText(const ClassroomSettings& s, const Setting& setting) {
    switch (setting.kind) {
    case Kind::YesNo:
        return s.*setting.flag ? "ja" : "nein";
    case Kind::Ground:
        return std::string(s.*setting.flag ? WhiteGround : BlackGround);
    case Kind::Path:
    case Kind::PrinterName:
    case Kind::WallAddress:
    case Kind::WallName:
        return s.*setting.text;
    case Kind::Number:
        return std::to_string(NumberOf(s, setting));
    }
    return {};
}

} // namespace

std::string DescribeSettings(const ClassroomReading& reading) {
    std::string text;
    for (const Setting& setting : Settings) {
        std::string line = std::string(setting.name) + " = " + ValueText(reading.values, setting);
        // The values line up; "rückgängig" has two bytes more than it shows.
        std::size_t shown = line.size();
        // A UTF-8 continuation byte has the form 10xxxxxx and takes up no column. rückgängig = ja
        // is 17 bytes but 15 characters, so the next line adds 9 blanks; a line of 24 or more gets
        // one.
        for (char c : line) shown -= (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        line.append(shown < 24 ? 24 - shown : 1, ' ');
        text += line + "# " + reading.sources[&setting - Settings] + "\n";
    }
    return text;
}

std::string ReplaySettingLines(const ClassroomSettings& settings) {
    const ClassroomSettings defaults;
    std::string lines;
    for (const Setting& setting : Settings) {
        if (!setting.forReplay) continue;
        const std::string value = ValueText(settings, setting);
        // Only departures from the defaults are written, so a replay has to start from them;
        // ResetReplaySettings restores these.
        if (value == ValueText(defaults, setting)) continue;
        lines += std::string(setting.name) + " = " + value + "\n";
    }
    return lines;
}

// Has to cover the same settings as the forReplay rows: ende, rückgängig and schritte.
void ResetReplaySettings() {
    const ClassroomSettings defaults;
    Classroom.mayQuit = defaults.mayQuit;
    Classroom.undo = defaults.undo;
    Classroom.steps = defaults.steps;
}

void ResetClassroom() {
    Classroom = ClassroomSettings{};
    PicturesRoot.clear();
    TeacherAsksToQuit = false;
    ComeToFront = 0;
}

} // namespace kleckso
