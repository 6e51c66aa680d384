/*
 * Keys enter the ring at head + count and leave at head, both modulo the capacity.
 */
#include "platform/core/key_buffer.h"

namespace kleckso {

KeyBuffer Keys;

namespace {

KeyWatcher Watcher = nullptr;

void Queue(KeyEntry entry) {
    // The watcher hears nothing of a dropped key.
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
void ClearKeyboard() {
    // This also forgets a half-read extended key; the watcher stays.
    Keys = KeyBuffer{};
}

void SetKeyWatcher(KeyWatcher watcher) {
    Watcher = watcher;
}

uint8_t TakeKey() {
    const KeyEntry entry = Keys.ring[Keys.head];
    // The 0 leaves the entry in place, still counted; the next call removes it.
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
