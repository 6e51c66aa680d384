#include "platform/core/key_buffer.h"

#include <array>

namespace kleckso {

namespace {

struct KeyEntry {
    uint8_t code;
    bool extended; // code is a scan code; ReadKey gives 0 first
};

// A ring of waiting keys. An extended key stays in the buffer until its scan code is read.
struct KeyBuffer {
    std::array<KeyEntry, KeyBufferCapacity> ring{};
    std::size_t head = 0;
    std::size_t count = 0;
    bool zeroGiven = false; // the head's 0 has been read, its scan code is next
};

KeyBuffer Keys;
KeyWatcher Watcher = nullptr;

void Queue(KeyEntry entry) {
    if (Keys.count == KeyBufferCapacity) return;
    Keys.ring[(Keys.head + Keys.count) % KeyBufferCapacity] = entry;
    ++Keys.count;
    if (Watcher != nullptr) Watcher(entry.code, entry.extended);
}

} // namespace

void QueueKey(uint8_t ch) {
    Queue({ch, false});
}
void QueueExtendedKey(uint8_t scanCode) {
    Queue({scanCode, true});
}
std::size_t KeysWaiting() {
    return Keys.count;
}
void ClearKeyboard() {
    Keys = KeyBuffer{};
}

void SetKeyWatcher(KeyWatcher watcher) {
    Watcher = watcher;
}

uint8_t TakeKey() {
    const KeyEntry entry = Keys.ring[Keys.head];
    if (entry.extended && !Keys.zeroGiven) {
        Keys.zeroGiven = true;
        return 0;
    }
    Keys.zeroGiven = false;
    Keys.head = (Keys.head + 1) % KeyBufferCapacity;
    --Keys.count;
    return entry.code;
}

} // namespace kleckso
