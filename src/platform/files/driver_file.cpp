// KLECKSO.DRV, line by line:
//   KLECKSO.DRV <title>           the first line
//   Farbe <0..15> <RRGGBB>        sixteen palette lines, each colour once
//   Zeichen <0..255 or 0x00..0xFF> followed by eight rows of '#' (set) and '.' (clear),
//                                 every code once
// Blank lines and comments (from ';' to the end of a line) may stand anywhere except within
// the eight rows of a glyph.
#include "platform/driver_file.h"
#include "platform/files/file_names.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/host_files.h"

namespace kleckso {

namespace {

constexpr int PaletteSize = 16;
constexpr int GlyphCount = 256;
// Also the width of a row: GlyphRow checks each row's length against it, and one byte of the font
// holds exactly eight pixels.
constexpr int GlyphRows = 8;

// Hands out the text line by line as views into it, so the text must outlive every line taken.
// number counts the lines handed out: it is the 1-based number of the latest one, and 0 before the
// first. At the end it stays where it is, so a fault found there names the last line read.
struct LineReader {
    std::string_view text;
    std::size_t pos = 0;
    int number = 0;

    bool Next(std::string_view& line) {
        if (pos >= text.size()) return false;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(pos, end - pos);
        // Steps past the line feed. A text ending in one yields no extra empty line, and a last
        // line without one is still returned.
        pos = end + 1;
        ++number;
        return true;
    }
};

bool IsBlank(char c) {
    // Counting the carriage return as blank lets files with CR LF line ends parse like the others.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view WithoutComment(std::string_view line) {
    // Without a ';' find gives npos, and substr then takes the whole line.
    return Trimmed(line.substr(0, line.find(';')));
}

// Cuts the first word off s and leaves the remainder in it, so successive calls walk along the
// line. At the end it returns an empty word, which ParseNumber and ParseRgb both refuse; a missing
// field therefore needs no check of its own.
std::string_view NextWord(std::string_view& s) {
    s = Trimmed(s);
    std::size_t end = 0;
    while (end < s.size() && !IsBlank(s[end])) ++end;
    const std::string_view word = s.substr(0, end);
    s.remove_prefix(end);
    return word;
}

// Folds only the letters A to Z, enough for the two keywords; the name in the first line is
// compared exactly instead.
bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal, or hexadecimal after "0x"; false when not a number or above max.
bool ParseNumber(std::string_view s, int max, int& value) {
    int base = 10;
    // The length must exceed 2, so a bare "0x" stays decimal and fails at its 'x'. "0x1F" becomes
    // "1F" in base 16: 1, then 1 * 16 + 15 = 31.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16, s.remove_prefix(2);
    if (s.empty()) return false;
    value = 0;
    for (char c : s) {
        const int digit = HexDigit(c);
        // HexDigit also accepts a to f, so in base 10 the second test is what refuses them.
        if (digit < 0 || digit >= base) return false;
        value = value * base + digit;
        // Tested after every digit, not once at the end, so a long run of digits stops before
        // value can overflow.
        if (value > max) return false;
    }
    return true;
}

// Exactly six hexadecimal digits, two to a part: "FF8000" gives 255, 128, 0. rgb is written only
// when all six are good.
bool ParseRgb(std::string_view s, Rgb& rgb) {
    if (s.size() != 6) return false;
    uint8_t parts[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = HexDigit(s[2 * i]), low = HexDigit(s[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        parts[i] = static_cast<uint8_t>(high * 16 + low);
    }
    rgb = {parts[0], parts[1], parts[2]};
    return true;
}

std::string HexCode(int code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

// State of one pass over the text; the results go straight to the caller's out, errorLine and
// error. colours and glyphs count the marks set in haveColour and haveGlyph. Duplicates are
// refused before they are counted, so a full count proves that no entry is missing.
struct Parser {
    LineReader lines;
    DriverFile& out;
    int& errorLine;
    std::string& error;
    std::array<bool, PaletteSize> haveColour{};
    std::array<bool, GlyphCount> haveGlyph{};
    int colours = 0;
    int glyphs = 0;

    // Returns false so that a caller can report and leave in one return statement.
    bool Fault(int line, std::string message) {
        errorLine = line;
        error = std::move(message);
        return false;
    }
    bool FaultHere(std::string message) { return Fault(lines.number, std::move(message)); }
    bool FaultAtEnd(std::string message) {
        return Fault(lines.number > 0 ? lines.number : 1, std::move(message));
    }

    int FirstMissing(const bool* have, int count) {
        for (int i = 0; i < count; ++i) {
            if (!have[i]) return i;
        }
        return count;
    }

    bool Header() {
        std::string_view line;
        if (!lines.Next(line)) return FaultAtEnd("Datei ist leer");
        std::string_view rest = line;
        // Only the first word counts, and the title after it is ignored. Neither a blank line nor
        // a comment may come before this line.
        if (NextWord(rest) != DriverFileName) {
            return FaultHere("Kopfzeile fehlt (die erste Zeile beginnt mit KLECKSO.DRV)");
        }
        return true;
    }

    // rest is the line without its comment and keyword; line is the untouched original, needed
    // because the colour's name stands in the comment.
    bool Colour(std::string_view rest, std::string_view line) {
        // Messages are in code page 437, where 0x81 is the u with two dots.
        const std::string_view form = "Farbzeile ung\x81ltig (erwartet: Farbe 0..15 RRGGBB)";
        if (glyphs > 0) return FaultHere("Farbzeile nach dem ersten Zeichen");
        int index = 0;
        Rgb rgb{};
        if (!ParseNumber(NextWord(rest), PaletteSize - 1, index))
            return FaultHere(std::string(form));
        if (!ParseRgb(NextWord(rest), rgb) || !Trimmed(rest).empty()) {
            return FaultHere(std::string(form));
        }
        if (haveColour[index]) return FaultHere("Farbe " + std::to_string(index) + " doppelt");
        haveColour[index] = true;
        ++colours;
        out.palette[index] = rgb;
        const std::size_t comment = line.find(';');
        // "Farbe 1 0000AA ; Blau" names colour 1 "Blau"; without a comment the name stays as Run
        // reset it.
        if (comment != std::string_view::npos)
            out.names[index] = std::string(Trimmed(line.substr(comment + 1)));
        return true;
    }

    // Takes its line directly from the reader, bypassing the comment and blank-line handling in
    // Run, so either one inside a glyph is a fault. Blanks around the eight pixels are allowed.
    bool GlyphRow(int code, int row) {
        std::string_view line;
        if (!lines.Next(line)) {
            return FaultAtEnd("Zeichen " + HexCode(code) + " hat nur " + std::to_string(row) +
                              " von 8 Pixelzeilen");
        }
        line = Trimmed(line);
        if (line.size() != GlyphRows) {
            return FaultHere("Pixelzeile hat " + std::to_string(line.size()) + " statt 8 Zeichen");
        }
        uint8_t bits = 0;
        for (std::size_t column = 0; column < line.size(); ++column) {
            if (line[column] != '#' && line[column] != '.') {
                return FaultHere("Pixelzeile: nur # (gesetzt) und . (frei) erlaubt");
            }
            // The leftmost pixel is the highest bit: "..##...." gives 0x20 + 0x10 = 0x30.
            if (line[column] == '#') bits = static_cast<uint8_t>(bits | (0x80 >> column));
        }
        out.font[code][row] = bits;
        return true;
    }

    bool GlyphBlock(std::string_view rest) {
        // Fewer than sixteen distinct colours means there is a gap, so FirstMissing finds a real
        // index here.
        if (colours < PaletteSize) {
            return FaultHere("Farbe " +
                             std::to_string(FirstMissing(haveColour.data(), PaletteSize)) +
                             " fehlt vor dem ersten Zeichen");
        }
        int code = 0;
        if (!ParseNumber(NextWord(rest), GlyphCount - 1, code) || !Trimmed(rest).empty()) {
            return FaultHere("Zeichenzeile ung\x81ltig (erwartet: Zeichen 0..255 oder 0x00..0xFF)");
        }
        if (haveGlyph[code]) return FaultHere("Zeichen " + HexCode(code) + " doppelt");
        haveGlyph[code] = true;
        ++glyphs;
        for (int row = 0; row < GlyphRows; ++row) {
            if (!GlyphRow(code, row)) return false;
        }
        return true;
    }

    bool Run() {
        // Clears what the caller's out held before. After a fault it keeps whatever was parsed up
        // to then, so it is usable only when Run returns true.
        out = DriverFile{};
        if (!Header()) return false;
        std::string_view line;
        while (lines.Next(line)) {
            std::string_view rest = WithoutComment(line);
            if (rest.empty()) continue;
            const std::string_view keyword = NextWord(rest);
            if (SameWord(keyword, "Farbe")) {
                if (!Colour(rest, line)) return false;
            } else if (SameWord(keyword, "Zeichen")) {
                if (!GlyphBlock(rest)) return false;
            } else {
                return FaultHere("Unbekannte Zeile (erwartet: Farbe, Zeichen oder ; Kommentar)");
            }
        }
        if (colours < PaletteSize) {
            return FaultAtEnd(
                "Farbe " + std::to_string(FirstMissing(haveColour.data(), PaletteSize)) + " fehlt");
        }
        if (glyphs < GlyphCount) {
            return FaultAtEnd("Zeichen " + HexCode(FirstMissing(haveGlyph.data(), GlyphCount)) +
                              " fehlt (" + std::to_string(glyphs) + " von 256 Zeichen)");
        }
        return true;
    }
};

} // namespace

bool ParseDriverFile(std::string_view text, DriverFile& out, int& errorLine, std::string& error) {
    errorLine = 0;
    error.clear();
    // Editors that save UTF-8 may put a byte-order mark first; scripts accept one too.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    // Left in place, the mark would become part of the first word and Header would refuse the
    // file.
    if (text.substr(0, byteOrderMark.size()) == byteOrderMark) {
        text.remove_prefix(byteOrderMark.size());
    }
    Parser parser{LineReader{text}, out, errorLine, error};
    return parser.Run();
}

DriverFileLoad LoadDriverFile(const std::string& path, DriverFile& out, int& errorLine,
                              std::string& error) {
    errorLine = 0;
    std::string text;
    switch (ReadHostFile(path, MaxDriverFileSize, text, error)) {
    case ReadOutcome::Read:
        break;
    case ReadOutcome::Unreadable:
        return DriverFileLoad::Unreadable;
    // A fault of the whole file, so errorLine keeps the 0 set above.
    case ReadOutcome::TooLarge:
        error = "Datei zu gro\xE1 (mehr als " + std::to_string(MaxDriverFileSize) + " Bytes)";
        return DriverFileLoad::Malformed;
    }
    return ParseDriverFile(text, out, errorLine, error) ? DriverFileLoad::Loaded
                                                        : DriverFileLoad::Malformed;
}

std::string FindDriverFile(std::string_view path) {
    namespace fs = std::filesystem;
    // With an error code passed in, the file checks report a missing or unreadable path as false
    // instead of throwing.
    std::error_code ec;
    // The user's directory first, by the exact name and then in any case, so that a file of the
    // user's is never passed over for the program's own; it is read only when the exact name is
    // missing, and then once.
    const fs::path user = path.empty() ? fs::path(".") : fs::path(path);
    if (fs::is_regular_file(user / DriverFileName, ec)) return (user / DriverFileName).string();
    const std::string other = FindEntryIgnoringCase(user.string(), DriverFileName);
    if (!other.empty() && fs::is_regular_file(user / other, ec)) return (user / other).string();

    std::vector<fs::path> places;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    // Where the link to the running program cannot be read, the places derived from it are left
    // out and the search goes on.
    if (!ec) places.push_back(program.parent_path());
#ifdef KLECKSO_DATA_DIR_FROM_PROGRAM
    if (!ec) places.push_back(program.parent_path() / KLECKSO_DATA_DIR_FROM_PROGRAM);
#endif
#ifdef KLECKSO_DATA_DIR
    places.emplace_back(KLECKSO_DATA_DIR);
#endif
    // The order of the list decides: the first place that has the file wins.
    for (const fs::path& place : places) {
        const fs::path candidate = place / DriverFileName;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

// Only builds the path; whether a file is there is left to the caller.
std::string InstalledDriverFile() {
    return (std::filesystem::path(KLECKSO_DATA_DIR) / DriverFileName).string();
}

} // namespace kleckso
