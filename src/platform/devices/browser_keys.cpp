#include "platform/devices/browser_keys.h"

#include <array>

namespace kleckso {

namespace {

struct NamedKey {
    std::string_view name;
    SDL_Keycode sym;
    bool suppress; // a key the program reads, whose browser meaning (scrolling, back) would harm
};

// Tab is not one of them: the program gives it no meaning, and on the page it moves the focus
// between the canvas and the page's controls.
constexpr std::array<NamedKey, 27> NamedKeys{{
    {"Enter", SDLK_RETURN, true},
    {"Escape", SDLK_ESCAPE, true},
    {"Backspace", SDLK_BACKSPACE, true},
    {"F1", SDLK_F1, true},
    {"F2", SDLK_F2, false},
    {"F3", SDLK_F3, false},
    {"F4", SDLK_F4, false},
    {"F5", SDLK_F5, false},
    {"F6", SDLK_F6, false},
    {"F7", SDLK_F7, false},
    {"F8", SDLK_F8, false},
    {"F9", SDLK_F9, false},
    {"F10", SDLK_F10, false},
    // The shot key of a recording; without one the browser keeps it (the page takes it then).
    {"F12", SDLK_F12, false},
    {"Home", SDLK_HOME, true},
    {"End", SDLK_END, true},
    {"ArrowUp", SDLK_UP, true},
    {"ArrowDown", SDLK_DOWN, true},
    {"ArrowLeft", SDLK_LEFT, true},
    {"ArrowRight", SDLK_RIGHT, true},
    {"PageUp", SDLK_PAGEUP, true},
    {"PageDown", SDLK_PAGEDOWN, true},
    {"Insert", SDLK_INSERT, false},
    {"Delete", SDLK_DELETE, false},
    {"Pause", SDLK_PAUSE, false},
    {"Cancel", SDLK_CANCEL, false},
    {"ScrollLock", SDLK_SCROLLLOCK, false},
}};

struct PadKey {
    std::string_view code;
    SDL_Keycode sym;
};

constexpr std::array<PadKey, 12> PadKeys{{
    {"Numpad0", SDLK_KP_0},
    {"Numpad1", SDLK_KP_1},
    {"Numpad2", SDLK_KP_2},
    {"Numpad3", SDLK_KP_3},
    {"Numpad4", SDLK_KP_4},
    {"Numpad5", SDLK_KP_5},
    {"Numpad6", SDLK_KP_6},
    {"Numpad7", SDLK_KP_7},
    {"Numpad8", SDLK_KP_8},
    {"Numpad9", SDLK_KP_9},
    {"NumpadDecimal", SDLK_KP_PERIOD},
    {"NumpadEnter", SDLK_KP_ENTER},
}};

// A key's name is one character (of any length in UTF-8) when it types text.
bool IsOneCharacter(std::string_view key) {
    if (key.empty()) return false;
    const auto lead = static_cast<unsigned char>(key[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return key.size() == length;
}

uint16_t Modifiers(bool shift, bool ctrl, bool alt) {
    uint16_t mod = 0;
    if (shift) mod |= KMOD_LSHIFT;
    if (ctrl) mod |= KMOD_LCTRL;
    if (alt) mod |= KMOD_LALT;
    return mod;
}

SDL_Keycode CharacterSym(char c) {
    if (c >= 'A' && c <= 'Z') return SDLK_a + (c - 'A');
    if (c >= 'a' && c <= 'z') return SDLK_a + (c - 'a');
    if (c >= '0' && c <= '9') return SDLK_0 + (c - '0');
    return SDLK_UNKNOWN;
}

// The page reports the number pad with Num Lock already applied: the key is a digit or the
// key printed beside it. Num Lock is set so that the translation gives that same key.
bool PadKeyGivesDigit(std::string_view key) {
    return IsOneCharacter(key);
}

} // namespace

DomKey TranslateDomKey(std::string_view key, std::string_view code, bool shift, bool ctrl,
                       bool alt) {
    DomKey out;
    out.mod = Modifiers(shift, ctrl, alt);
    if (alt && !ctrl && (key == "Enter")) {
        out.fullScreen = true;
        return out;
    }
    for (const PadKey& pad : PadKeys) {
        if (code != pad.code) continue;
        out.sym = pad.sym;
        const bool digits = PadKeyGivesDigit(key);
        if (digits != shift) out.mod |= KMOD_NUM;
        if (digits) out.text = std::string(key);
        out.suppress = true;
        return out;
    }
    for (const NamedKey& named : NamedKeys) {
        if (key != named.name) continue;
        out.sym = named.sym;
        out.suppress = named.suppress || alt;
        return out;
    }
    if (!IsOneCharacter(key)) {
        out.ignored = true; // modifiers alone, dead keys, media keys
        return out;
    }
    out.sym = CharacterSym(key[0]);
    out.text = std::string(key);
    // Typed text belongs to the program; Ctrl combinations stay the browser's.
    out.suppress = !ctrl || alt;
    return out;
}

void FoldDomKey(KeyFolding& folding, const DomKey& key, std::vector<HostKey>& out) {
    if (key.ignored || key.fullScreen) return;
    FoldKeyDown(folding, key.sym, key.mod, out);
    if (!key.text.empty()) FoldText(folding, key.text, out);
    FoldEnd(folding, out);
}

} // namespace kleckso
