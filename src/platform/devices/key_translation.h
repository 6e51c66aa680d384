#pragma once
// The window's keyboard: host key presses and typed text become the keys a PC keyboard gives.
#include <SDL.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace kleckso {

struct HostKey {
    enum class Kind : uint8_t { Char, Extended, ToggleFullScreen, MarkShot };
    Kind kind = Kind::Char;
    uint8_t code = 0; // the byte, or the scan code of an extended key
    bool operator==(const HostKey&) const = default;
};

// What one key press gives by itself.
struct KeyPress {
    enum class Kind : uint8_t {
        Text,    // the typed text of this press carries the key (or nothing comes)
        Nothing, // the press gives no key, and its typed text is dropped
        Key,     // the press gives `key`; its typed text is dropped
    };
    Kind kind = Kind::Text;
    HostKey key{};
    // Alt+letter or Alt+digit: the key's own character. If the layout composes another
    // character for the press (AltGr reported as Alt), that character wins.
    char own = 0;
};
KeyPress TranslateKeyDown(SDL_Keycode sym, uint16_t mod);

// Ctrl+Alt+Shift+Q: the teacher's way out when the children's ways are closed ("ende = nein").
bool IsTeacherQuitKey(SDL_Keycode sym, uint16_t mod);

// The code page 437 bytes of the typed text; a character without one, and control
// characters, are dropped.
void TranslateText(std::string_view utf8, std::vector<HostKey>& out);

// Folds the host's key presses and typed texts, in the order they came, into keys, so that
// one press never gives two keys.
struct KeyFolding {
    KeyPress pending{}; // an Alt key waiting to see whether text comes with it
    bool havePending = false;
    bool textDecided = false; // the last press gave its key: its typed text is dropped
};
void FoldKeyDown(KeyFolding& folding, SDL_Keycode sym, uint16_t mod, std::vector<HostKey>& out);
void FoldText(KeyFolding& folding, std::string_view utf8, std::vector<HostKey>& out);
// After each batch of host events: a pending Alt key that saw no text is given.
void FoldEnd(KeyFolding& folding, std::vector<HostKey>& out);

} // namespace kleckso
