#include <gtest/gtest.h>

#include <string>

#include "dialogs/file_name_entry.h"
#include "harness.h"
#include "platform/core/input_state.h"
#include "platform/keyboard.h"
#include "run_kleckso.h"

using namespace kleckso;

namespace {

struct Entry {
    std::string text;
    int16_t result = 0;
};

// Runs the field at (163, 30) on a grey panel, as the save dialog does.
Entry Edit(const std::string& script, std::string text = "", int16_t x = 163, int16_t y = 30) {
    StartHeadless(script);
    Bar(20, 20, 266, 40);
    SetTextJustify(LeftText, CenterText);
    Entry entry{std::move(text)};
    EditFileName(x, y, entry.text, entry.result, 0);
    StopHeadless();
    return entry;
}

TEST(EditFileName, WhichCharactersGetIntoTheName) {
    struct Case {
        const char* keys; // script keys, typed before Enter
        std::string text;
    };
    const Case cases[] = {
        {"b i l d", "BILD"},
        {"A z 0 9", "AZ09"},
        {"m \xC3\xBC l l", "M\x9ALL"},               // ü becomes Ü (0x9A)
        {"#132 #148 #129", "\x8E\x99\x9A"},          // ä ö ü become Ä Ö Ü
        {"#142 #153 #154", "\x8E\x99\x9A"},          // capitals stay
        {"#130 #133 #225 #160", "\x82\x85\xE1\xA0"}, // é à ß á stay as typed
        {"- _ ! #35 $ % & '", "-_!#$%&'"},
        {"( ) @ ^ ` { } ~", "()@^`{}~"},
        {"#127 #128 #255 #251", "\x7F\x80\xFF\xFB"},
        {"Space \" * + , . / :", ""},
        {"; < = > ? [ \\ ] |", ""},
        {"Tab #1 #7 #31 #3", ""}, // control characters
        {"a Space b . c", "ABC"},
    };
    for (const Case& c : cases) {
        const Entry entry = Edit(std::string("key ") + c.keys + " Enter\n");
        EXPECT_EQ(entry.text, c.text) << c.keys;
        EXPECT_EQ(entry.result, 13) << c.keys;
    }
}

TEST(EditFileName, EditingKeys) {
    struct Case {
        const char* script;
        std::string before, after;
        int16_t result;
    };
    const Case cases[] = {
        {"text abcdefghi\nkey Enter", "", "ABCDEFGH", 13}, // the ninth is ignored
        {"text abcdefghi\nkey Backspace\ntext jk\nkey Enter", "", "ABCDEFGJ", 13},
        {"key Backspace Left Enter", "", "", 13}, // nothing to delete
        {"key Backspace Enter", "AB", "A", 13},
        {"key Left Left Enter", "ABC", "A", 13},
        {"key Right F1 Home Del scan:59 Enter", "AB", "AB", 13},
        {"key x Enter", "ABCDEFGHIJ", "ABCDEFGHIJ", 13}, // too long: cannot grow
        {"key Backspace x Enter", "ABCDEFGHIJ", "ABCDEFGHI", 13},
        {"text ab\nkey Up", "", "AB", -72},
        {"key Down", "XY", "XY", -80},
        {"text ab\nkey Esc", "", "AB", 27}, // the caller ignores the text
        {"key Enter x", "Q", "Q", 13},      // the key after Enter is left waiting
    };
    for (const Case& c : cases) {
        const Entry entry = Edit(std::string(c.script) + "\n", c.before);
        EXPECT_EQ(entry.text, c.after) << c.script;
        EXPECT_EQ(entry.result, c.result) << c.script;
    }
}

// A press counts in the band 25..35 and is decided by the x where all buttons are up again.
// Up ends the calls in which the click must not count.
TEST(EditFileName, ClicksOnTheMarks) {
    struct Case {
        const char* script;
        int16_t result;
    };
    const Case cases[] = {
        {"click 243 30", 13},
        {"click 253 30", 27},
        {"click 239 25", 13},
        {"click 248 35", 13},
        {"click 249 30", 27},
        {"click 258 30", 27},
        {"click 238 30\nkey Up", -72},
        {"click 259 30\nkey Up", -72},
        {"click 243 24\nkey Up", -72},
        {"click 243 36\nkey Up", -72},
        {"click 243 30 R", 13},
        {"click 253 30 M", 27},
        {"move 243 30\npress L\nmove 253 30\nrelease", 27}, // pressed on OK, released on X
        {"move 253 30\npress L\nmove 243 30\nrelease", 13},
        {"move 243 30\npress L\nmove 200 30\nrelease\nkey Up", -72}, // released on neither
        {"move 243 30\npress L\nmove 243 100\nrelease", 13},         // y counts only at the press
        {"move 243 100\npress L\nmove 243 60\nmove 243 30\nrelease", 13}, // held into the band
        {"move 243 10\npress L\nmove 100 100\nrelease\nkey Up", -72},
    };
    for (const Case& c : cases) {
        const Entry entry = Edit(std::string(c.script) + "\n", "AB");
        EXPECT_EQ(entry.result, c.result) << c.script;
        EXPECT_EQ(entry.text, "AB") << c.script;
    }
}

TEST(EditFileName, MarksStayWhereverTheFieldIs) {
    const Entry ok = Edit("click 243 30\n", "AB", 30, 150);
    EXPECT_EQ(ok.result, 13);
    const Entry cancel = Edit("click 250 30\n", "AB", 400, 30);
    EXPECT_EQ(cancel.result, 27);
}

// The field is erased by drawing it again in panel grey: while it waits, only the text and the
// cursor are on the panel, and after the return nothing is.
TEST(EditFileName, RedrawsAndErasesOnThePanel) {
    struct Case {
        const char* keys;
        const char* ending;
        std::string shown; // without the cursor
    };
    const Case cases[] = {
        {"", "key Enter", ""},
        {"text abc\nkey Backspace Backspace", "key Enter", "A"},
        {"text ab\nkey Left", "key Esc", "A"},
        {"text a\nkey Space Right", "click 243 30", "A"},
        {"text abcdefghij", "click 253 30", "ABCDEFGH"},
        {"text ab\nkey Backspace Backspace Backspace", "key Up", ""},
        {"text wm", "key Down", "WM"},
    };
    const std::string shot = MakeTempDir() + "/field.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        StartHeadless(std::string(c.keys) + "\nidle\nshot " + shot + "\n" + c.ending + "\n");
        Bar(20, 20, 266, 40);
        const std::string panel = ScreenRect(20, 20, 266, 40);
        SetTextJustify(LeftText, CenterText);
        std::string text;
        int16_t result = 0;
        EditFileName(163, 30, text, result, 0);
        EXPECT_EQ(ScreenRect(20, 20, 266, 40), panel) << "something is left on the panel";

        SetColor(0);
        OutTextXY(163, 30, c.shown + std::string("_"));
        const Shot waiting = ReadShot(shot);
        std::string seen;
        for (int y = 20; y <= 40; ++y) {
            for (int x = 20; x <= 266; ++x) seen += "0123456789abcdef"[waiting.At(x, y) & 15];
            seen += '\n';
        }
        EXPECT_EQ(seen, ScreenRect(20, 20, 266, 40)) << "the field while it waits";
        StopHeadless();
    }
}

} // namespace
