// The driver file: its parser, its faults, where it is found, and the file the program ships.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/driver_file.h"
#include "platform/screen_format.h"
#include "run_kleckso.h"

using namespace kleckso;

namespace {

using Lines = std::vector<std::string>;

// Each line gets a line end, the last one too, while an empty list gives an empty text. The "empty
// file" fault relies on that.
std::string Join(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Two upper-case digits, as in 0x0A or 0xFF. The form serves both for writing glyph lines and for
// labelling failures.
std::string Hex(int code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

// A complete file: palette entry i is (i, 2i, 3i); every glyph is clear except "A" (0x41),
// whose rows hold a diagonal.
Lines MinimalFile() {
    Lines lines = {"KLECKSO.DRV Test"};
    for (int i = 0; i < 16; ++i) {
        // Six digits and the closing zero fit into the eight characters, since the largest value,
        // 3 * 15 = 45, is 2D and needs two digits.
        char rgb[8];
        std::snprintf(rgb, sizeof rgb, "%02X%02X%02X", i, 2 * i, 3 * i);
        lines.push_back("Farbe " + std::to_string(i) + " " + rgb);
    }
    // Each glyph takes nine lines, a heading and eight rows, which makes 1 + 16 + 256 * 9 = 2321
    // lines in all. LineOfGlyph depends on this layout.
    for (int code = 0; code < 256; ++code) {
        lines.push_back("Zeichen " + Hex(code));
        for (int row = 0; row < 8; ++row) {
            std::string cells(8, '.');
            if (code == 0x41) cells[row] = '#';
            lines.push_back(cells);
        }
    }
    return lines;
}

// Line numbers count from 1; the file's line i is lines[i - 1].
constexpr int LineOfGlyph(int code) {
    return 1 + 16 + 9 * code + 1;
}

TEST(DriverFile, AMinimalFileGivesItsPaletteAndGlyphs) {
    DriverFile out;
    // Both outputs start with values that success must replace, so the checks after the call show
    // that the parser sets them and does not merely leave them alone.
    int line = -1;
    std::string error = "x";
    ASSERT_TRUE(ParseDriverFile(Join(MinimalFile()), out, line, error)) << line << ": " << error;
    EXPECT_EQ(line, 0);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(out.palette[5].r, 5);
    EXPECT_EQ(out.palette[5].g, 10);
    EXPECT_EQ(out.palette[5].b, 15);
    EXPECT_EQ(out.palette[15].b, 45);
    // The leftmost cell of a row is the highest bit: "#......." is 0x80 and ".......#" is 0x01.
    const Glyph diagonal = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    EXPECT_EQ(out.font[0x41], diagonal);
    EXPECT_EQ(out.font[0x42], Glyph{});
}

TEST(DriverFile, AcceptsCommentsBlankLinesCrLfDecimalCodesAndAnyKeywordCase) {
    Lines lines = MinimalFile();
    lines[0] += "  ; a title";
    // Colour 0 is changed while it is still at index 1, because the insertions that follow move it
    // down. They put a comment, a line of blanks and an empty line between the header and the
    // palette.
    lines[1] = "  farbe 0 0a0B0c ; lower case digits";
    lines.insert(lines.begin() + 1, "; the palette");
    lines.insert(lines.begin() + 2, "");
    lines.insert(lines.begin() + 2, "   \t");
    for (std::string& line : lines) {
        // The heading is looked up by its text, since the three inserted lines have shifted the
        // numbers that LineOfGlyph gives. The decimal 65 must mean the same glyph as 0x41.
        if (line == "Zeichen 0x41") line = "ZEICHEN 65   ; A";
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    // Two characters go, the line feed and the carriage return, so that the last row of glyph 0xFF
    // ends with the text itself.
    text.pop_back();
    text.pop_back(); // no line end after the last line

    DriverFile out;
    int line = 0;
    std::string error;
    ASSERT_TRUE(ParseDriverFile(text, out, line, error)) << line << ": " << error;
    EXPECT_EQ(out.palette[0].g, 0x0B);
    EXPECT_EQ(out.font[0x41][7], 0x01);
    // A colour line's comment is its colour's name; a colour without one has none.
    EXPECT_EQ(out.names[0], "lower case digits");
    EXPECT_EQ(out.names[1], "");
}

// One way to spoil a complete file. The change works on a fresh copy, and the parser must name the
// given line and put the given text into its message.
struct FaultCase {
    const char* name;
    std::function<void(Lines&)> change;
    int line;         // 0: the last line of the changed file
    const char* text; // part of the message
};

TEST(DriverFile, EveryFaultNamesItsLine) {
    // With a = 603, l[a - 1] is the heading of "A" and l[a] its first row. Indexes count from 0
    // and lines from 1, so a change to l[a + 2], the third row, is reported on line a + 3.
    constexpr int a = LineOfGlyph(0x41);
    const FaultCase cases[] = {
        {"no header", [](Lines& l) { l[0] = "KLECKSO.TXT"; }, 1, "KLECKSO.DRV"},
        {"header in a comment", [](Lines& l) { l[0] = "; KLECKSO.DRV"; }, 1, "Kopfzeile"},
        {"colour number too high", [](Lines& l) { l[3] = "Farbe 16 FFFFFF"; }, 4, "Farbzeile"},
        {"colour number negative", [](Lines& l) { l[3] = "Farbe -1 FFFFFF"; }, 4, "Farbzeile"},
        {"colour with five digits", [](Lines& l) { l[3] = "Farbe 2 FFFFF"; }, 4, "Farbzeile"},
        {"colour with a bad digit", [](Lines& l) { l[3] = "Farbe 2 FFFFGF"; }, 4, "Farbzeile"},
        {"colour without value", [](Lines& l) { l[3] = "Farbe 2"; }, 4, "Farbzeile"},
        {"colour with more", [](Lines& l) { l[3] = "Farbe 2 FFFFFF 1"; }, 4, "Farbzeile"},
        {"colour twice", [](Lines& l) { l[3] = "Farbe 1 FFFFFF"; }, 4, "Farbe 1 doppelt"},
        {"colour missing", [](Lines& l) { l[5] = "; none"; }, LineOfGlyph(0), "Farbe 4 fehlt"},
        {"colour after the glyphs", [](Lines& l) { l.insert(l.begin() + a - 1, "Farbe 3 000000"); },
         a, "Farbzeile nach"},
        {"unknown line", [](Lines& l) { l.insert(l.begin() + a - 1, "Zeichn 0x41"); }, a,
         "Unbekannte"},
        {"row where a glyph line belongs", [](Lines& l) { l.insert(l.begin() + 17, "........"); },
         18, "Unbekannte"},
        {"glyph code too high", [](Lines& l) { l[a - 1] = "Zeichen 0x100"; }, a, "Zeichenzeile"},
        {"glyph code not a number", [](Lines& l) { l[a - 1] = "Zeichen A"; }, a, "Zeichenzeile"},
        {"glyph code missing", [](Lines& l) { l[a - 1] = "Zeichen"; }, a, "Zeichenzeile"},
        {"glyph twice", [](Lines& l) { l[a - 1] = "Zeichen 0x40"; }, a, "Zeichen 0x40 doppelt"},
        {"glyph missing", [](Lines& l) { l.erase(l.begin() + a - 1, l.begin() + a + 8); }, 0,
         "Zeichen 0x41 fehlt (255 von 256"},
        {"glyph missing at the end", [](Lines& l) { l.resize(l.size() - 9); }, 0,
         "Zeichen 0xFF fehlt"},
        {"row too short", [](Lines& l) { l[a + 2] = "#######"; }, a + 3, "7 statt 8"},
        {"row too long", [](Lines& l) { l[a + 2] = "#########"; }, a + 3, "9 statt 8"},
        {"row empty", [](Lines& l) { l[a + 7] = ""; }, a + 8, "0 statt 8"},
        {"row with a bad character", [](Lines& l) { l[a + 2] = "##X....."; }, a + 3, "nur #"},
        {"row with a comment", [](Lines& l) { l[a + 2] = "; ......"; }, a + 3, "nur #"},
        {"row cut at the end", [](Lines& l) { l.resize(l.size() - 3); }, 0, "0xFF hat nur 5 von 8"},
        {"empty file", [](Lines& l) { l.clear(); }, 1, "leer"},
    };
    for (const FaultCase& c : cases) {
        Lines lines = MinimalFile();
        c.change(lines);
        DriverFile out;
        int line = -1;
        std::string error;
        EXPECT_FALSE(ParseDriverFile(Join(lines), out, line, error)) << c.name;
        const int expected = c.line != 0 ? c.line : int(lines.size());
        EXPECT_EQ(line, expected) << c.name << ": " << error;
        EXPECT_NE(error.find(c.text), std::string::npos) << c.name << ": " << error;
    }
}

TEST(DriverFile, SurvivesAnyBytes) {
    const std::string good = Join(MinimalFile());
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(437);
    DriverFile out;
    int line = 0;
    std::string error;
    for (int round = 0; round < 300; ++round) {
        // Noise is at most 599 bytes long, far too short for 256 glyphs, so the parser must refuse
        // it whatever the bytes are. Length 0 can occur as well.
        std::string noise(random() % 600, '\0');
        for (char& c : noise) c = char(random() % 256);
        EXPECT_FALSE(ParseDriverFile(noise, out, line, error));
        EXPECT_GE(line, 1);

        // Three changed bytes may leave the file valid, for instance when they fall into the title
        // after the header word. So acceptance is allowed here, and a refusal has to come with a
        // message.
        std::string damaged = good;
        for (int hits = 0; hits < 3; ++hits)
            damaged[random() % damaged.size()] = char(random() % 256);
        if (!ParseDriverFile(damaged, out, line, error)) {
            EXPECT_FALSE(error.empty());
        }
        // Cuts the text at a random place, possibly to nothing. The result is not checked; the
        // call only has to come back. The view has no closing zero at its cut, so a parser that
        // reads past the view's length would run on into the rest of the text.
        ParseDriverFile(std::string_view(damaged).substr(0, random() % damaged.size()), out, line,
                        error);
    }
}

// ---- Where the file is found

TEST(DriverFile, FoundInTheGivenDirectoryAndEmptyMeansTheCurrentOne) {
    const std::filesystem::path dir = MakeTempDir();
    // The search goes by name and kind of entry, so the content does not matter and need not be a
    // valid driver file.
    std::ofstream(dir / "KLECKSO.DRV") << "x";
    EXPECT_EQ(std::filesystem::path(FindDriverFile(dir.string())), dir / "KLECKSO.DRV");

    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const std::string found = FindDriverFile("");
    // The comparison is made while dir is still the current directory: if the path found is
    // relative, it would mean another place after the change back. The check itself waits until
    // the old directory is restored.
    const bool here = std::filesystem::equivalent(found, dir / "KLECKSO.DRV");
    std::filesystem::current_path(before);
    EXPECT_TRUE(here) << found;

    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory(dir / "sub" / "KLECKSO.DRV");
    // The test asks for a different result and not for an empty one, because the search may go on
    // to other places and find a file there.
    EXPECT_NE(FindDriverFile((dir / "sub").string()), (dir / "sub" / "KLECKSO.DRV").string())
        << "a directory of that name is no driver file";
}

// The given directory is the user's: its file in any case comes before the program's own, and the
// exact name before any other case.
TEST(DriverFile, TheGivenDirectoryComesFirstInAnyCase) {
    // First a mixed-case file stands alone and is found. Once the exact name is there too, it
    // wins, although the other file was made earlier. Both names in one directory need a file
    // system that tells upper from lower case.
    const std::filesystem::path dir = MakeTempDir();
    std::ofstream(dir / "Kleckso.Drv") << "x";
    EXPECT_EQ(std::filesystem::path(FindDriverFile(dir.string())), dir / "Kleckso.Drv");
    std::ofstream(dir / "KLECKSO.DRV") << "x";
    EXPECT_EQ(std::filesystem::path(FindDriverFile(dir.string())), dir / "KLECKSO.DRV");
    std::filesystem::remove(dir / "KLECKSO.DRV");
    std::filesystem::remove(dir / "Kleckso.Drv");
    std::filesystem::create_directory(dir / "kleckso.drv");
    const std::filesystem::path found = FindDriverFile(dir.string());
    // Only the directory of the result is compared, since what is found elsewhere depends on the
    // machine.
    EXPECT_NE(found.parent_path(), dir) << "a directory of that name is passed over: " << found;
}

// ---- The shipped file

bool Empty(const Glyph& g) {
    // A glyph is empty when none of its eight rows has a pixel set.
    return g == Glyph{};
}

TEST(ShippedDriverFile, HasTheStandardPalette) {
    const DriverFile file = ShippedDriverFile();
    const uint32_t standard[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) {
        const Rgb& c = file.palette[i];
        // Packs the three parts into one number to compare with the table: entry 6 with red 0xAA,
        // green 0x55 and blue 0 becomes 0xAA5500.
        EXPECT_EQ(uint32_t(c.r << 16 | c.g << 8 | c.b), standard[i]) << i;
    }
    EXPECT_EQ(file.names[0], "schwarz");
    EXPECT_EQ(file.names[15], "wei\xC3\x9F");
}

// The rows follow a common scheme: capitals, digits and tall letters start on row 0, small letters
// on row 2, and row 7 is kept for descenders and the underscore. Row 7 must stay clear in other
// letters, or they would run into the glyph below. The "i" is left out of both height lists, so
// where it starts is not fixed here.
TEST(ShippedDriverFile, LettersSitOnTheirRows) {
    const Font font = ShippedDriverFile().font;
    EXPECT_EQ(font['_'], (Glyph{0, 0, 0, 0, 0, 0, 0, 0xFF}));
    for (uint8_t c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefhiklmnorstuvwxz")) {
        EXPECT_FALSE(Empty(font[c])) << c;
        EXPECT_EQ(font[c][7], 0) << c << " reaches row 7";
    }
    for (uint8_t c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789bdfhklt")) {
        EXPECT_NE(font[c][0], 0) << c << " does not start on row 0";
    }
    for (uint8_t c : std::string("acemnorsuvwxz")) {
        // The OR of two rows is zero only when both are clear, so one check covers rows 0 and 1.
        EXPECT_EQ(font[c][0] | font[c][1], 0) << c << " is taller than the x-height";
        EXPECT_NE(font[c][2], 0) << c;
    }
    for (uint8_t c : std::string("gjpqy")) EXPECT_NE(font[c][7], 0) << c << " has no descender";
}

TEST(ShippedDriverFile, HasEveryCharacterThatIsDrawnAndTellsTheUmlautsApart) {
    const Font font = ShippedDriverFile().font;
    for (int code = 1; code < 256; ++code) {
        // The blank and 0xFF are skipped here and the loop starts at 1; exactly these three codes
        // are required to be empty below.
        if (code == ' ' || code == 0xFF) continue;
        EXPECT_FALSE(Empty(font[code])) << Hex(code);
    }
    EXPECT_TRUE(Empty(font[0]));
    EXPECT_TRUE(Empty(font[' ']));
    EXPECT_TRUE(Empty(font[0xFF]));
    // ü ö ä ß Ä Ö Ü √ · ▲ ▼ and the letters they could be taken for
    const std::string distinct = "\x81\x94\x84\xE1\x8E\x99\x9A\xFB\xFA\x1E\x1F"
                                 "uoaBAOUV.";
    // Compares each of the 20 characters with those after it, 190 pairs in all. The casts are
    // needed because char may be signed, and \x81 would then become a negative index.
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        for (std::size_t j = i + 1; j < distinct.size(); ++j) {
            EXPECT_NE(font[uint8_t(distinct[i])], font[uint8_t(distinct[j])])
                << Hex(uint8_t(distinct[i])) << " " << Hex(uint8_t(distinct[j]));
        }
    }
}

TEST(ShippedDriverFile, BoxDrawingLinesMeetTheirNeighbours) {
    const Font font = ShippedDriverFile().font;
    // Vertical single lines run through column 3 from the top to the bottom row, horizontal
    // ones through row 3 from the left to the right column.
    for (int c : {0xB3, 0xB4, 0xC3, 0xC5, 0xD8}) {
        // Column 3, counted from 0 at the left, is the bit 0x80 >> 3 = 0x10. Set in rows 0 and 7,
        // it joins the glyphs above and below without a gap.
        EXPECT_TRUE(font[c][0] & 0x10 && font[c][7] & 0x10) << Hex(c);
    }
    for (int c : {0xC4, 0xC1, 0xC2, 0xC5, 0xD7}) EXPECT_EQ(font[c][3], 0xFF) << Hex(c);
    for (int c : {0xBA, 0xB9, 0xCC, 0xCE}) { // double verticals: columns 2 and 4
        // The mask 0x3C keeps columns 2 to 5, and 0x28 is columns 2 and 4 of them, so the gap in
        // column 3 must be clear. The outer columns are left open, since the horizontal arms of
        // some of these glyphs may use them.
        EXPECT_EQ(font[c][0] & 0x3C, 0x28) << Hex(c);
        EXPECT_EQ(font[c][7] & 0x3C, 0x28) << Hex(c);
    }
    EXPECT_EQ(font[0xDB], (Glyph{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

} // namespace
