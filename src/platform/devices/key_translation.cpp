/*
 * Turns SDL key presses and typed text into PC keys in two stages. TranslateKeyDown classifies a
 * press without any state: letters, digits and the number pad have rules of their own, other keys
 * are looked up in a table, and what remains is left to the typed text. The Fold functions then
 * match each press with the text that may follow it, keeping what they need between calls in the
 * caller's KeyFolding. Events must be fed in the order they came, with FoldEnd after each batch,
 * or an Alt key held back would wait until the next event.
 */
#include "platform/devices/key_translation.h"

#include <array>
#include <optional>

#include "platform/core/key_codes.h"
#include "platform/cp437.h"

namespace kleckso {

namespace {

using Kind = KeyPress::Kind;

constexpr KeyPress Text{};
// Unlike Text, this also makes FoldKeyDown drop the text that follows the press.
constexpr KeyPress None{Kind::Nothing, {}, 0};
constexpr KeyPress Ch(uint8_t code) {
    return {Kind::Key, {HostKey::Kind::Char, code}, 0};
}
constexpr KeyPress Ex(uint8_t scan) {
    return {Kind::Key, {HostKey::Kind::Extended, scan}, 0};
}
// A nonzero own makes FoldKeyDown hold the key back until it is known whether text comes with it.
constexpr KeyPress AltEx(uint8_t scan, char own) {
    return {Kind::Key, {HostKey::Kind::Extended, scan}, own};
}
constexpr KeyPress FullScreen{Kind::Key, {HostKey::Kind::ToggleFullScreen, 0}, 0};
// The program never sees F12: alone it marks a shot in a recording.
constexpr KeyPress Shot{Kind::Key, {HostKey::Kind::MarkShot, 0}, 0};

// What a key gives alone and with each modifier, as the PC's keyboard service does.
struct KeyRow {
    SDL_Keycode sym;
    KeyPress normal, shift, ctrl, alt;
};

constexpr KeyRow FunctionRow(SDL_Keycode sym, int n) {
    return {sym, Ex(FunctionKey(ScanF1, n)), Ex(FunctionKey(ScanShiftF1, n)),
            Ex(FunctionKey(ScanCtrlF1, n)), Ex(FunctionKey(ScanAltF1, n))};
}

// Keys missing here fall back to their typed text, so a key that must stay silent needs a row of
// None.
constexpr std::array<KeyRow, 31> KeyTable{{
    {SDLK_RETURN, Ch(KeyEnter), Ch(KeyEnter), Ch(KeyCtrlEnter), FullScreen},
    {SDLK_KP_ENTER, Ch(KeyEnter), Ch(KeyEnter), Ch(KeyCtrlEnter), FullScreen},
    {SDLK_ESCAPE, Ch(KeyEsc), Ch(KeyEsc), Ch(KeyEsc), None},
    {SDLK_BACKSPACE, Ch(KeyBackspace), Ch(KeyBackspace), Ch(KeyCtrlBackspace), None},
    {SDLK_TAB, Ch(KeyTab), Ex(ScanShiftTab), None, None},
    FunctionRow(SDLK_F1, 1),
    FunctionRow(SDLK_F2, 2),
    FunctionRow(SDLK_F3, 3),
    FunctionRow(SDLK_F4, 4),
    FunctionRow(SDLK_F5, 5),
    FunctionRow(SDLK_F6, 6),
    FunctionRow(SDLK_F7, 7),
    FunctionRow(SDLK_F8, 8),
    FunctionRow(SDLK_F9, 9),
    FunctionRow(SDLK_F10, 10),
    {SDLK_HOME, Ex(ScanHome), Ex(ScanHome), Ex(ScanCtrlHome), None},
    {SDLK_UP, Ex(ScanUp), Ex(ScanUp), None, None},
    {SDLK_PAGEUP, Ex(ScanPageUp), Ex(ScanPageUp), Ex(ScanCtrlPageUp), None},
    {SDLK_LEFT, Ex(ScanLeft), Ex(ScanLeft), Ex(ScanCtrlLeft), None},
    {SDLK_RIGHT, Ex(ScanRight), Ex(ScanRight), Ex(ScanCtrlRight), None},
    {SDLK_END, Ex(ScanEnd), Ex(ScanEnd), Ex(ScanCtrlEnd), None},
    {SDLK_DOWN, Ex(ScanDown), Ex(ScanDown), None, None},
    {SDLK_PAGEDOWN, Ex(ScanPageDown), Ex(ScanPageDown), Ex(ScanCtrlPageDown), None},
    {SDLK_INSERT, Ex(ScanInsert), Ex(ScanInsert), None, None},
    {SDLK_DELETE, Ex(ScanDelete), Ex(ScanDelete), None, None},
    {SDLK_PAUSE, None, None, Ch(KeyCtrlBreak), None},
    {SDLK_CANCEL, None, None, Ch(KeyCtrlBreak), None},
    // Keys without text of their own give nothing.
    {SDLK_F11, None, None, None, None},
    {SDLK_F12, Shot, None, None, None},
    {SDLK_PRINTSCREEN, None, None, None, None},
    {SDLK_SCROLLLOCK, None, None, None, None},
}};

// PC scan codes of the letters a to z.
constexpr std::array<uint8_t, 26> LetterScanCodes{30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                  36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                  31, 20, 22, 47, 17, 45, 21, 44};

// The number pad: a digit with Num Lock on, the key printed beside it with Num Lock off.
struct PadRow {
    SDL_Keycode sym;
    SDL_Keycode navigation; // SDLK_UNKNOWN: gives nothing
};
constexpr std::array<PadRow, 11> PadTable{{
    {SDLK_KP_7, SDLK_HOME},
    {SDLK_KP_8, SDLK_UP},
    {SDLK_KP_9, SDLK_PAGEUP},
    {SDLK_KP_4, SDLK_LEFT},
    {SDLK_KP_5, SDLK_UNKNOWN},
    {SDLK_KP_6, SDLK_RIGHT},
    {SDLK_KP_1, SDLK_END},
    {SDLK_KP_2, SDLK_DOWN},
    {SDLK_KP_3, SDLK_PAGEDOWN},
    {SDLK_KP_0, SDLK_INSERT},
    {SDLK_KP_PERIOD, SDLK_DELETE},
}};

// With several modifiers held, Alt wins over Ctrl and Ctrl over Shift: Ctrl+Alt+Enter still
// switches the full screen.
KeyPress ByModifier(const KeyRow& row, uint16_t mod) {
    if (mod & KMOD_ALT) return row.alt;
    if (mod & KMOD_CTRL) return row.ctrl;
    if (mod & KMOD_SHIFT) return row.shift;
    return row.normal;
}

std::optional<KeyPress> FromTable(SDL_Keycode sym, uint16_t mod) {
    for (const KeyRow& row : KeyTable) {
        if (row.sym == sym) return ByModifier(row, mod);
    }
    return std::nullopt;
}

// For C the index is 2: Alt+C gives the extended scan code 46 with 'c' as its own character,
// Ctrl+C gives the byte 3. Otherwise the text decides, as it knows Shift, Caps Lock and the
// layout.
KeyPress Letter(SDL_Keycode sym, uint16_t mod) {
    const auto index = static_cast<uint8_t>(sym - SDLK_a);
    if (mod & KMOD_ALT) return AltEx(LetterScanCodes[index], static_cast<char>(sym));
    if (mod & KMOD_CTRL) return Ch(static_cast<uint8_t>(index + 1));
    return Text;
}

KeyPress Digit(SDL_Keycode sym, uint16_t mod) {
    if (mod & KMOD_ALT) {
        // On the PC's digit row 0 comes after 9, so it cannot be counted from 1 as the others are;
        // 3 gives ScanAltOne + 2.
        const uint8_t scan =
            sym == SDLK_0 ? ScanAltZero : static_cast<uint8_t>(ScanAltOne + (sym - SDLK_1));
        return AltEx(scan, static_cast<char>(sym));
    }
    if (mod & KMOD_CTRL) return None;
    return Text;
}

// Shift turns Num Lock round for the moment, as on the PC.
KeyPress Pad(const PadRow& row, uint16_t mod) {
    const bool digits = ((mod & KMOD_NUM) != 0) != ((mod & KMOD_SHIFT) != 0);
    if (mod & KMOD_ALT) return None;
    if (digits) return Text;
    if (row.navigation == SDLK_UNKNOWN) return None;
    // Shift has done its work by choosing navigation, so it is taken out before the lookup, while
    // Ctrl stays: Ctrl+7 gives Ctrl+Home. The result is dereferenced unchecked, so each navigation
    // key in PadTable must have a row in KeyTable.
    return *FromTable(row.navigation, static_cast<uint16_t>(mod & ~KMOD_SHIFT));
}

bool IsOwnCharacter(std::string_view utf8, char own) {
    if (utf8.size() != 1) return false;
    const char c = utf8[0];
    // A capital counts as the same key, since Shift or Caps Lock may be on while Alt is held.
    return c == own || (c >= 'A' && c <= 'Z' && c - 'A' + 'a' == own);
}

void Give(const KeyPress& press, std::vector<HostKey>& out) {
    out.push_back(press.key);
}

} // namespace

KeyPress TranslateKeyDown(SDL_Keycode sym, uint16_t mod) {
    if (sym >= SDLK_a && sym <= SDLK_z) return Letter(sym, mod);
    if (sym >= SDLK_0 && sym <= SDLK_9) return Digit(sym, mod);
    for (const PadRow& row : PadTable) {
        if (row.sym == sym) return Pad(row, mod);
    }
    if (const std::optional<KeyPress> press = FromTable(sym, mod)) return *press;
    return Text;
}

// TranslateKeyDown sees this press as a plain Alt+Q, because Alt wins there, so it has to be asked
// about separately.
bool IsTeacherQuitKey(SDL_Keycode sym, uint16_t mod) {
    return sym == SDLK_q && (mod & KMOD_CTRL) && (mod & KMOD_ALT) && (mod & KMOD_SHIFT);
}

void TranslateText(std::string_view utf8, std::vector<HostKey>& out) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        // Nothing else moves i, so the loop relies on DecodeUtf8 to advance it, even past bytes it
        // cannot decode.
        const std::optional<char32_t> code = DecodeUtf8(utf8, i);
        if (!code || *code < 0x20 || *code == 0x7F) continue;
        if (const std::optional<uint8_t> byte = UnicodeToCp437(*code)) {
            out.push_back({HostKey::Kind::Char, *byte});
        }
    }
}

void FoldKeyDown(KeyFolding& folding, SDL_Keycode sym, uint16_t mod, std::vector<HostKey>& out) {
    // A new press means the Alt key held back got no text; it goes out first to keep the order.
    FoldEnd(folding, out);
    const KeyPress press = TranslateKeyDown(sym, mod);
    // Set anew at each press, so a mark left by a press without text cannot swallow the text of a
    // later one.
    folding.textDecided = press.kind != Kind::Text;
    if (press.kind != Kind::Key) return;
    if (press.own != 0) {
        folding.pending = press;
        folding.havePending = true;
        return;
    }
    Give(press, out);
}

// With Alt+Q held back, the text "q" or "Q" confirms the Alt key, while "@" from AltGr replaces
// it. A replacing character that code page 437 lacks leaves the press without any key.
void FoldText(KeyFolding& folding, std::string_view utf8, std::vector<HostKey>& out) {
    if (folding.havePending) {
        folding.havePending = false;
        folding.textDecided = false;
        if (IsOwnCharacter(utf8, folding.pending.own)) {
            Give(folding.pending, out);
            return;
        }
        TranslateText(utf8, out);
        return;
    }
    if (folding.textDecided) {
        // One press drops one text only; further text without a new press is taken as typed.
        folding.textDecided = false;
        return;
    }
    TranslateText(utf8, out);
}

// textDecided stays set here, so text that arrives after the Alt key was given is dropped and does
// not become a second key.
void FoldEnd(KeyFolding& folding, std::vector<HostKey>& out) {
    if (!folding.havePending) return;
    folding.havePending = false;
    Give(folding.pending, out);
}

} // namespace kleckso
