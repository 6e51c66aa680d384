#pragma once
// A key event of the page (its `key` and `code` names) as the host key press that the window's
// key translation takes.
#include <SDL_keycode.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/key_translation.h"

namespace kleckso {

struct DomKey {
    SDL_Keycode sym = SDLK_UNKNOWN;
    uint16_t mod = 0;
    std::string text;        // the typed character, UTF-8; empty for a named key
    bool fullScreen = false; // Alt+Enter: the page's, the program never sees it
    bool ignored = false;    // modifiers alone, dead keys, keys the page leaves to the browser
    bool suppress = false;   // the browser's own meaning of the key is not wanted
};

DomKey TranslateDomKey(std::string_view key, std::string_view code, bool shift, bool ctrl,
                       bool alt);

// The keys one key event gives, through the window's folding of presses and typed text: the
// page reports both in one event.
void FoldDomKey(KeyFolding& folding, const DomKey& key, std::vector<HostKey>& out);

} // namespace kleckso
