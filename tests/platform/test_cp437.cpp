// Code page 437: the table, the way back, UTF-8 at the edges, and the case folding of names.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "platform/cp437.h"

using namespace kleckso;

namespace {

// The character a byte stands for, as its UTF-8 form says.
char32_t CodeOf(uint8_t byte) {
    // The count and character constructor gives a string of length one even for byte 0x00, which a
    // C string would cut to nothing.
    const std::string utf8 = Cp437ToUtf8(std::string(1, static_cast<char>(byte)));
    std::size_t i = 0;
    // DecodeUtf8 moves i past what it read, so i reaching the end of the string shows that the
    // byte gave exactly one character.
    const std::optional<char32_t> code = DecodeUtf8(utf8, i);
    EXPECT_EQ(i, utf8.size()) << "one character for byte " << int(byte);
    // A failed decoding becomes U+FFFD, which has no byte in the code page, so the comparisons in
    // the tests then fail instead of reading an empty optional.
    return code.value_or(0xFFFD);
}

TEST(Cp437, EveryByteSurvivesTheRoundTripThroughUtf8) {
    std::set<char32_t> codes;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        const char32_t code = CodeOf(byte);
        codes.insert(code);
        EXPECT_EQ(UnicodeToCp437(code), byte) << "byte " << b;
        // The old content must be replaced, not appended to.
        std::string back = "stale";
        ASSERT_TRUE(Utf8ToCp437(Cp437ToUtf8(std::string(1, static_cast<char>(byte))), back));
        EXPECT_EQ(back, std::string(1, static_cast<char>(byte))) << "byte " << b;
    }
    // As many codes as bytes: no two bytes share a character, without which the way back would be
    // ambiguous.
    EXPECT_EQ(codes.size(), 256u);
}

TEST(Cp437, TableHoldsTheStandardCharacters) {
    struct Case {
        uint8_t byte;
        char32_t code;
    };
    // Bytes below 0x80 keep their value, control bytes and 0x7F included. In the upper half
    // look-alikes matter: 0xE1 is the sharp s U+00DF, not the Greek beta U+03B2, which the next
    // test expects to be refused.
    const Case cases[] = {
        {0x00, 0x0000}, {0x01, 0x0001}, {0x07, 0x0007}, {0x1F, 0x001F}, {0x20, 0x0020},
        {0x41, 0x0041}, {0x7E, 0x007E}, {0x7F, 0x007F}, {0x80, 0x00C7}, {0x81, 0x00FC},
        {0x84, 0x00E4}, {0x8E, 0x00C4}, {0x94, 0x00F6}, {0x99, 0x00D6}, {0x9A, 0x00DC},
        {0x9E, 0x20A7}, {0x9F, 0x0192}, {0xA9, 0x2310}, {0xB0, 0x2591}, {0xB1, 0x2592},
        {0xB2, 0x2593}, {0xB3, 0x2502}, {0xC5, 0x253C}, {0xCE, 0x256C}, {0xDB, 0x2588},
        {0xDF, 0x2580}, {0xE0, 0x03B1}, {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xEE, 0x03B5},
        {0xF9, 0x2219}, {0xFA, 0x00B7}, {0xFB, 0x221A}, {0xFC, 0x207F}, {0xFD, 0x00B2},
        {0xFE, 0x25A0}, {0xFF, 0x00A0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodeOf(c.byte), c.code) << "byte " << int(c.byte);
    }
}

TEST(Cp437, CharactersWithoutAFormAreRefused) {
    // The pictographs of the control bytes are not taken back: the mapping is one to one.
    const char32_t codes[] = {0x263A, 0x2665, 0x25BA, 0x2302, 0x20AC,
                              0x00C0, 0x03B2, 0x0100, 0xFFFD, 0x1F600};
    for (const char32_t code : codes) {
        // The cast prints the code as a number; a char32_t cannot be written to a narrow stream.
        EXPECT_FALSE(UnicodeToCp437(code).has_value()) << std::hex << uint32_t(code);
    }
}

TEST(Cp437, Utf8Conversion) {
    struct Case {
        std::string utf8;
        bool ok;
        std::string cp437;
    };
    // Some literals are split because a hex escape takes every hex digit that follows: "\x9F" and
    // "e" in one piece would be read as a single escape. The overlong rows hold values that fit a
    // shorter form: C0 AF carries the bits of 0x2F. ED A0 80 would be U+D800, and F4 90 80 80
    // would be U+110000, one past the last code point.
    const Case cases[] = {
        {"", true, ""},
        {"BILD.KL!", true, "BILD.KL!"},
        {"M\xC3\x9CLL", true, "M\x9ALL"}, // MÜLL
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         true,
         "Gr\x81\xE1"
         "e"},                                          // Grüße
        {"\xE2\x88\x9A\xE2\x96\x91", true, "\xFB\xB0"}, // √░
        {std::string("a\0b", 3), true, std::string("a\0b", 3)},
        {"\xE2\x82\xAC", false, ""},         // € has no form
        {"\xF0\x9F\x98\x80", false, ""},     // a character outside the plane
        {"\xE2\x98\xBA", false, ""},         // ☺
        {"\x80", false, ""},                 // a continuation byte alone
        {"\xC3", false, ""},                 // cut after the lead byte
        {"ab\xE2\x88", false, ""},           // cut in the middle
        {"\xC3\x28", false, ""},             // lead byte without its continuation
        {"\xC0\xAF", false, ""},             // overlong "/"
        {"\xE0\x80\xAF", false, ""},         // overlong "/", three bytes
        {"\xC1\xBF", false, ""},             // overlong
        {"\xED\xA0\x80", false, ""},         // a surrogate
        {"\xF4\x90\x80\x80", false, ""},     // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", false, ""}, // five-byte form
        {"\xFF", false, ""},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(Utf8ToCp437(c.utf8, out), c.ok) << testing::PrintToString(c.utf8);
        // After a refusal only the return value is checked; callers get no promise here about what
        // out holds.
        if (c.ok) {
            EXPECT_EQ(out, c.cp437) << testing::PrintToString(c.utf8);
            EXPECT_EQ(Cp437ToUtf8(c.cp437), c.utf8);
        }
    }
}

TEST(Cp437, CaseFoldingOfNames) {
    struct Case {
        uint8_t byte, upper;
    };
    // The neighbours of the letter ranges, '@', '`' and '{', must stay as they are. Accented
    // letters fold to their capital where the code page has one, as 0x81 to 0x9A; 0x83 has none
    // and stays.
    const Case cases[] = {
        {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'{', '{'},   {'@', '@'},   {'`', '`'},
        {0x81, 0x9A}, {0x9A, 0x9A}, {0x84, 0x8E}, {0x94, 0x99}, {0x82, 0x90}, {0x86, 0x8F},
        {0x87, 0x80}, {0x91, 0x92}, {0xA4, 0xA5}, {0x83, 0x83}, {0xE1, 0xE1}, {0xE0, 0xE0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp437UpperCase(c.byte), c.upper) << "byte " << int(c.byte);
    }
    EXPECT_TRUE(SameNameIgnoringCase("m\x81ll.kl!", "M\x9ALL.KL!"));
    EXPECT_TRUE(SameNameIgnoringCase("", ""));
    // Folding changes case only: U and 0x9A remain different letters. In the next line a common
    // beginning is not enough, the lengths must agree too.
    EXPECT_FALSE(SameNameIgnoringCase("MULL.KL!", "M\x9ALL.KL!"));
    EXPECT_FALSE(SameNameIgnoringCase("BILD", "BILD.KL!"));
}

} // namespace
