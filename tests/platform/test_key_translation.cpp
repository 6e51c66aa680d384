/*
 * Checks how SDL key presses and typed text become the key codes of a PC, with one table of cases
 * for each stage. TranslateKeyDown judges a single press: it is a key, it will come as text, or it
 * gives nothing. TranslateText turns UTF-8 text into code page 437 keys. The fold functions join
 * both over a run of events, so that a press reported as key and text counts once. A KeyFolding
 * carries what they must remember from event to event, and FoldEnd closes a batch.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/devices/key_translation.h"

using namespace kleckso;

namespace {

using K = HostKey::Kind;
using P = KeyPress::Kind;

// The short names stand for the left-hand modifiers. The tables use the SDL names for the
// right-hand ones, which must act the same way for Ctrl and Alt.
constexpr uint16_t None = KMOD_NONE;
constexpr uint16_t Shift = KMOD_LSHIFT;
constexpr uint16_t Ctrl = KMOD_LCTRL;
constexpr uint16_t Alt = KMOD_LALT;
constexpr uint16_t Num = KMOD_NUM;

// Ch makes a key that is read as one byte, Ex one that is read as 0 and then its scan code.
HostKey Ch(uint8_t code) {
    return {K::Char, code};
}
HostKey Ex(uint8_t scan) {
    return {K::Extended, scan};
}

struct PressCase {
    const char* what;
    SDL_Keycode sym;
    uint16_t mod;
    P kind;
    HostKey key; // when kind is Key
};

// P::Text means that the press gives no key itself because a text event is expected to bring the
// character. This leaves letters and layout keys to the host, which knows the keyboard layout.
TEST(KeyTranslation, KeyPressesGiveThePcKeys) {
    // Ctrl with a letter gives its place in the alphabet, so Z is 26. F1 to F10 run from 59 to 68,
    // and from 84 with Shift; Alt+1 to Alt+0 run from 120 to 129. Alt wins over Ctrl and Shift:
    // Alt+Ctrl+L is still 38. On the number pad Shift reverses Num Lock, so pad 8 with both is the
    // Up key, 72, and pad 2 with Shift alone is text.
    const PressCase cases[] = {
        {"Enter", SDLK_RETURN, None, P::Key, Ch(13)},
        {"number pad Enter", SDLK_KP_ENTER, None, P::Key, Ch(13)},
        {"Esc", SDLK_ESCAPE, None, P::Key, Ch(27)},
        {"Backspace", SDLK_BACKSPACE, None, P::Key, Ch(8)},
        {"Ctrl+Backspace", SDLK_BACKSPACE, Ctrl, P::Key, Ch(127)},
        {"Tab", SDLK_TAB, None, P::Key, Ch(9)},
        {"Shift+Tab", SDLK_TAB, Shift, P::Key, Ex(15)},
        {"Ctrl+A", SDLK_a, Ctrl, P::Key, Ch(1)},
        {"Ctrl+Z", SDLK_z, KMOD_RCTRL, P::Key, Ch(26)},
        {"Ctrl+Shift+C", SDLK_c, Ctrl | Shift, P::Key, Ch(3)},
        {"Ctrl+Break", SDLK_PAUSE, Ctrl, P::Key, Ch(3)},
        {"Pause alone", SDLK_PAUSE, None, P::Nothing, {}},
        {"F1", SDLK_F1, None, P::Key, Ex(59)},
        {"F10", SDLK_F10, None, P::Key, Ex(68)},
        {"Shift+F1", SDLK_F1, Shift, P::Key, Ex(84)},
        {"Ctrl+F10", SDLK_F10, Ctrl, P::Key, Ex(103)},
        {"Alt+F4", SDLK_F4, Alt, P::Key, Ex(107)},
        {"F12 marks a shot, no key", SDLK_F12, None, P::Key, {K::MarkShot, 0}},
        {"Shift+F12 gives nothing", SDLK_F12, Shift, P::Nothing, {}},
        {"Home", SDLK_HOME, None, P::Key, Ex(71)},
        {"Up", SDLK_UP, None, P::Key, Ex(72)},
        {"PgUp", SDLK_PAGEUP, None, P::Key, Ex(73)},
        {"Left", SDLK_LEFT, None, P::Key, Ex(75)},
        {"Right", SDLK_RIGHT, None, P::Key, Ex(77)},
        {"End", SDLK_END, None, P::Key, Ex(79)},
        {"Down", SDLK_DOWN, None, P::Key, Ex(80)},
        {"PgDn", SDLK_PAGEDOWN, None, P::Key, Ex(81)},
        {"Ins", SDLK_INSERT, None, P::Key, Ex(82)},
        {"Del", SDLK_DELETE, None, P::Key, Ex(83)},
        {"Shift+Left", SDLK_LEFT, Shift, P::Key, Ex(75)},
        {"Ctrl+Left", SDLK_LEFT, Ctrl, P::Key, Ex(115)},
        {"Alt+A", SDLK_a, Alt, P::Key, Ex(30)},
        {"Alt+Q", SDLK_q, Alt, P::Key, Ex(16)},
        {"Alt+M", SDLK_m, KMOD_RALT, P::Key, Ex(50)},
        {"Alt+Z", SDLK_z, Alt | Shift, P::Key, Ex(44)},
        {"Alt+Ctrl+L", SDLK_l, Alt | Ctrl, P::Key, Ex(38)},
        {"Alt+1", SDLK_1, Alt, P::Key, Ex(120)},
        {"Alt+0", SDLK_0, Alt, P::Key, Ex(129)},
        {"Alt+Enter switches the display", SDLK_RETURN, Alt, P::Key, {K::ToggleFullScreen, 0}},
        {"pad 7, Num Lock on", SDLK_KP_7, Num, P::Text, {}},
        {"pad 7, Num Lock off", SDLK_KP_7, None, P::Key, Ex(71)},
        {"pad 8, Num Lock on and Shift", SDLK_KP_8, Num | Shift, P::Key, Ex(72)},
        {"pad 2, Num Lock off and Shift", SDLK_KP_2, Shift, P::Text, {}},
        {"pad 3, Num Lock off", SDLK_KP_3, None, P::Key, Ex(81)},
        {"pad 0, Num Lock off", SDLK_KP_0, None, P::Key, Ex(82)},
        {"pad point, Num Lock off", SDLK_KP_PERIOD, None, P::Key, Ex(83)},
        {"pad 5, Num Lock off", SDLK_KP_5, None, P::Nothing, {}},
        {"pad 4, Num Lock off, Ctrl", SDLK_KP_4, Ctrl, P::Key, Ex(115)},
        {"pad plus comes as text", SDLK_KP_PLUS, None, P::Text, {}},
        {"a comes as text", SDLK_a, None, P::Text, {}},
        {"Shift+a comes as text", SDLK_a, Shift, P::Text, {}},
        {"AltGr+q comes as text", SDLK_q, KMOD_MODE, P::Text, {}},
        {"a layout's own key comes as text", 0xE4, None, P::Text, {}},
        {"space comes as text", SDLK_SPACE, None, P::Text, {}},
        {"Ctrl+1 gives nothing", SDLK_1, Ctrl, P::Nothing, {}},
        {"a modifier alone", SDLK_LSHIFT, Shift, P::Text, {}},
    };
    for (const PressCase& c : cases) {
        const KeyPress press = TranslateKeyDown(c.sym, c.mod);
        EXPECT_EQ(press.kind, c.kind) << c.what;
        // The key has a meaning only for P::Key; the other cases leave it at {}.
        if (c.kind == P::Key) {
            EXPECT_EQ(press.key, c.key) << c.what;
        }
    }
}

struct TextCase {
    const char* text;
    std::vector<HostKey> keys;
};

TEST(KeyTranslation, TypedTextBecomesCodePage437) {
    // What has no byte in code page 437 is left out and its neighbours stay: "a", a euro sign and
    // "b" give two keys. No question mark is put in, unlike in program parameters, since it would
    // count as a key the user never pressed. Broken UTF-8 is skipped in the same way.
    const TextCase cases[] = {
        {"a", {Ch('a')}},
        {"Z", {Ch('Z')}},
        {" ", {Ch(' ')}},
        {"\xC3\xA4", {Ch(0x84)}}, // ä
        {"\xC3\xB6", {Ch(0x94)}}, // ö
        {"\xC3\xBC", {Ch(0x81)}}, // ü
        {"\xC3\x9F", {Ch(0xE1)}}, // ß
        {"\xC3\xA9", {Ch(0x82)}}, // é
        {"\xC3\x84", {Ch(0x8E)}}, // Ä
        {"\xE2\x82\xAC", {}},     // € has no byte
        {"a\xE2\x82\xAC"
         "b",
         {Ch('a'), Ch('b')}},
        {"\xC3\xA4\xC3\xBC", {Ch(0x84), Ch(0x81)}}, // an input method gives two at once
        {"\x01", {}},                               // control characters are not typed text
        {"\x7F", {}},
        {"\xC3", {}},             // cut short
        {"\xFFx", {Ch('x')}},     // a malformed byte is skipped
        {"\xF0\x9F\x98\x80", {}}, // an emoji
    };
    for (const TextCase& c : cases) {
        // One text may give no key, one or several, so the result is a list, and an empty list is
        // a valid expectation.
        std::vector<HostKey> keys;
        TranslateText(c.text, keys);
        EXPECT_EQ(keys, c.keys) << c.text;
    }
}

// One host event as the window receives it.
struct HostEvent {
    // End is no key event; it marks the end of a batch of events and leads to FoldEnd.
    enum { Down, Text, End } type;
    SDL_Keycode sym = 0;
    uint16_t mod = 0;
    std::string text;
};
HostEvent Down(SDL_Keycode sym, uint16_t mod = None) {
    return {HostEvent::Down, sym, mod, ""};
}
HostEvent Typed(std::string text) {
    return {HostEvent::Text, 0, 0, std::move(text)};
}
// A constant is enough here because the end of a batch carries no data.
const HostEvent End{HostEvent::End, 0, 0, ""};

// The events are in the order in which the window gets them, and the keys in the order in which
// the program must read them.
struct FoldCase {
    const char* what;
    std::vector<HostEvent> events;
    std::vector<HostKey> keys;
};

TEST(KeyTranslation, OnePressGivesOneKey) {
    // With Alt the text decides. Alt+A followed by "a" or "A" is the key's own letter, so the
    // result is scan code 30 and the letter is dropped. Alt+Q followed by "@" is a character
    // composed by the layout, so '@' replaces scan code 16. Without any text Alt+A is 30 as well,
    // and a second Alt key before the end of the batch doesn't swallow the first. Text that
    // follows a press with a result of its own, or Ctrl+1, adds nothing.
    const FoldCase cases[] = {
        {"a letter", {Down(SDLK_a), Typed("a"), End}, {Ch('a')}},
        {"a held letter repeats",
         {Down(SDLK_a), Typed("a"), Down(SDLK_a), Typed("a")},
         {Ch('a'), Ch('a')}},
        {"Enter with its text", {Down(SDLK_RETURN), Typed("\r"), End}, {Ch(13)}},
        {"Enter, its text in a later batch", {Down(SDLK_RETURN), End, Typed("\r")}, {Ch(13)}},
        {"Ctrl+A, no text", {Down(SDLK_LCTRL, Ctrl), Down(SDLK_a, Ctrl), End}, {Ch(1)}},
        {"Ctrl+A, then b", {Down(SDLK_a, Ctrl), End, Down(SDLK_b), Typed("b")}, {Ch(1), Ch('b')}},
        {"Alt+A with the letter as text",
         {Down(SDLK_LALT, Alt), Down(SDLK_a, Alt), Typed("a"), End},
         {Ex(30)}},
        {"Alt+Shift+A with the capital as text",
         {Down(SDLK_a, Alt | Shift), Typed("A"), End},
         {Ex(30)}},
        {"Alt+A without text", {Down(SDLK_a, Alt), End}, {Ex(30)}},
        {"Alt+A then Alt+B", {Down(SDLK_a, Alt), Down(SDLK_b, Alt), End}, {Ex(30), Ex(48)}},
        {"AltGr seen as Alt composes @", {Down(SDLK_q, KMOD_RALT), Typed("@"), End}, {Ch('@')}},
        {"AltGr composes {", {Down(SDLK_7, KMOD_RALT), Typed("{"), End}, {Ch('{')}},
        {"a dead key, then e",
         {Down(SDLK_UNKNOWN), End, Down(SDLK_e), Typed("\xC3\xA9"), End},
         {Ch(0x82)}},
        {"a dead key, then space",
         {Down(SDLK_UNKNOWN), Down(SDLK_SPACE), Typed("^"), End},
         {Ch('^')}},
        {"the layout's umlaut key", {Down(0xFC), Typed("\xC3\xBC"), End}, {Ch(0x81)}},
        {"pad 7 with Num Lock", {Down(SDLK_KP_7, Num), Typed("7"), End}, {Ch('7')}},
        {"pad 7 without Num Lock", {Down(SDLK_KP_7), End}, {Ex(71)}},
        {"Ctrl+1 and its text", {Down(SDLK_1, Ctrl), Typed("1"), End}, {}},
        {"Alt+Enter", {Down(SDLK_RETURN, Alt), Typed("\r"), End}, {{K::ToggleFullScreen, 0}}},
        {"text of an input method alone", {Typed("\xC3\xBC")}, {Ch(0x81)}},
        {"F1 between letters",
         {Down(SDLK_x), Typed("x"), Down(SDLK_F1), Down(SDLK_y), Typed("y")},
         {Ch('x'), Ex(59), Ch('y')}},
    };
    for (const FoldCase& c : cases) {
        // One folding serves all events of a case, because the meaning of a text depends on the
        // press before it, even across the end of a batch. A new one for each case keeps a press
        // from affecting the next case.
        KeyFolding folding;
        std::vector<HostKey> keys;
        for (const HostEvent& e : c.events) {
            // At most one of the three conditions holds for an event, and all three functions get
            // the same list, so the keys collect in the order of the events.
            if (e.type == HostEvent::Down) FoldKeyDown(folding, e.sym, e.mod, keys);
            if (e.type == HostEvent::Text) FoldText(folding, e.text, keys);
            if (e.type == HostEvent::End) FoldEnd(folding, keys);
        }
        // The whole list is compared, so a doubled, lost or misplaced key fails the case.
        EXPECT_EQ(keys, c.keys) << c.what;
    }
}

} // namespace
