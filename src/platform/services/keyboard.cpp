#include "platform/keyboard.h"

#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/devices/poll.h"

namespace kleckso {

bool KeyPressed() {
    Poll(PollKind::KeyPressed);
    return KeysWaiting() > 0;
}

// Waiting for a key is polling the mouse driver until one comes, so the display and the script
// run meanwhile.
uint8_t ReadKey() {
    while (KeysWaiting() == 0) Poll(PollKind::MouseStatus);
    const uint8_t key = TakeKey();
    NoteKeyRead();
    return key;
}

uint8_t UpCase(uint8_t ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - ('a' - 'A')) : ch;
}

} // namespace kleckso
