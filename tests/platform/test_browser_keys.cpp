/*
 * Feeds single browser key events through TranslateDomKey and checks its two results separately:
 * the keys the program receives, and whether the browser's own action is suppressed. For the
 * first, the translated event also passes through FoldDomKey, which appends its keys to a list;
 * for the second, the suppress flag is read straight from the translation. The two need not agree:
 * F12 yields a key and is still left to the browser.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/devices/browser_keys.h"

using namespace kleckso;

namespace {

// Char carries a code page 437 byte or a control code, such as 0x84 for a umlaut or 13 for Enter.
HostKey Ch(uint8_t code) {
    return {HostKey::Kind::Char, code};
}
// Extended carries the number of a key without a character, such as 75 for the left arrow.
HostKey Ex(uint8_t scan) {
    return {HostKey::Kind::Extended, scan};
}

// The flags follow in the order shift, ctrl, alt and default to false, so the tables name them
// only as far as the last one that is set.
struct Event {
    const char* key;
    const char* code;
    bool shift = false, ctrl = false, alt = false;
};

std::vector<HostKey> KeysOf(const Event& e) {
    // A new folding state for each event keeps a dead key or a modifier in one table row from
    // affecting the next row.
    KeyFolding folding;
    std::vector<HostKey> out;
    FoldDomKey(folding, TranslateDomKey(e.key, e.code, e.shift, e.ctrl, e.alt), out);
    return out;
}

// What the page's key events give, as a PC keyboard would: a German layout's page reports the
// character in `key`, the key's place in `code`.
TEST(BrowserKeys, KeyEventsGiveThePcKeys) {
    const struct {
        const char* what;
        Event event;
        // An empty list means that the event gives the program no key. The modifiers decide where
        // a key comes from: Ctrl alone turns c into 3, Alt alone gives the number of the key's
        // place (30 for KeyA), but Ctrl and Alt together leave the composed character, here @. On
        // the keypad `key` decides, so Numpad7 is '7' or Home depending on Num Lock.
        std::vector<HostKey> keys;
    } cases[] = {
        {"a letter", {"a", "KeyA"}, {Ch('a')}},
        {"a capital", {"A", "KeyA", true}, {Ch('A')}},
        {"z on a German layout, where y is", {"z", "KeyY"}, {Ch('z')}},
        {"a umlaut", {"\xC3\xA4", "Quote"}, {Ch(0x84)}},
        {"capital O umlaut", {"\xC3\x96", "Semicolon", true}, {Ch(0x99)}},
        {"sharp s", {"\xC3\x9F", "Minus"}, {Ch(0xE1)}},
        {"AltGr composes @ (Ctrl+Alt on some systems)",
         {"@", "KeyQ", false, true, true},
         {Ch('@')}},
        {"the euro sign has no code page 437 byte", {"\xE2\x82\xAC", "KeyE"}, {}},
        {"a blank", {" ", "Space"}, {Ch(' ')}},
        {"Enter", {"Enter", "Enter"}, {Ch(13)}},
        {"Esc", {"Escape", "Escape"}, {Ch(27)}},
        {"Backspace", {"Backspace", "Backspace"}, {Ch(8)}},
        {"Ctrl+Backspace", {"Backspace", "Backspace", false, true}, {Ch(127)}},
        {"Ctrl+C", {"c", "KeyC", false, true}, {Ch(3)}},
        {"F1", {"F1", "F1"}, {Ex(59)}},
        {"Shift+F1", {"F1", "F1", true}, {Ex(84)}},
        {"F12 marks a shot", {"F12", "F12"}, {HostKey{HostKey::Kind::MarkShot, 0}}},
        {"Shift+F12 gives nothing", {"F12", "F12", true}, {}},
        {"Home", {"Home", "Home"}, {Ex(71)}},
        {"left arrow", {"ArrowLeft", "ArrowLeft"}, {Ex(75)}},
        {"End", {"End", "End"}, {Ex(79)}},
        {"Alt+A", {"a", "KeyA", false, false, true}, {Ex(30)}},
        {"Alt+1", {"1", "Digit1", false, false, true}, {Ex(120)}},
        {"keypad 7, Num Lock on", {"7", "Numpad7"}, {Ch('7')}},
        {"keypad 7, Num Lock off", {"Home", "Numpad7"}, {Ex(71)}},
        {"keypad 8 with Shift, Num Lock on", {"ArrowUp", "Numpad8", true}, {Ex(72)}},
        {"keypad Enter", {"Enter", "NumpadEnter"}, {Ch(13)}},
        {"Shift alone", {"Shift", "ShiftLeft", true}, {}},
        {"a dead key", {"Dead", "Backquote"}, {}},
        {"Alt+Enter is the page's full screen", {"Enter", "Enter", false, false, true}, {}},
        {"Tab moves the page's focus", {"Tab", "Tab"}, {}},
        {"Shift+Tab too", {"Tab", "Tab", true}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(KeysOf(c.event), c.keys) << c.what;
}

// The browser's own meaning is taken from the keys the program reads, and left to the rest.
TEST(BrowserKeys, TheBrowserKeepsOnlyWhatTheProgramDoesNotRead) {
    const struct {
        const char* what;
        Event event;
        // True takes the event away from the browser. A modifier can change the answer for a
        // letter: plain x and Alt+F are taken, while Ctrl+R stays with the browser.
        bool suppressed;
    } cases[] = {
        {"F1 (the browser's help)", {"F1", "F1"}, true},
        {"Backspace (back)", {"Backspace", "Backspace"}, true},
        {"arrows (scrolling)", {"ArrowDown", "ArrowDown"}, true},
        {"Home", {"Home", "Home"}, true},
        {"End", {"End", "End"}, true},
        {"Enter", {"Enter", "Enter"}, true},
        {"Esc", {"Escape", "Escape"}, true},
        {"a blank (scrolling)", {" ", "Space"}, true},
        {"typed text", {"x", "KeyX"}, true},
        {"Alt+F (the browser's menu)", {"f", "KeyF", false, false, true}, true},
        {"Ctrl+R (reload)", {"r", "KeyR", false, true}, false},
        {"F5 (reload)", {"F5", "F5"}, false},
        {"F12 (developer tools)", {"F12", "F12"}, false},
        {"Tab (to the page's controls)", {"Tab", "Tab"}, false},
    };
    for (const auto& c : cases) {
        const DomKey key =
            TranslateDomKey(c.event.key, c.event.code, c.event.shift, c.event.ctrl, c.event.alt);
        EXPECT_EQ(key.suppress, c.suppressed) << c.what;
    }
}

} // namespace
