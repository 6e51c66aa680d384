#pragma once
// Inside the platform: the keyboard buffer that the displays and the script fill and ReadKey
// empties. An extended key is one entry, read as 0 and then its scan code.
#include <cstddef>
#include <cstdint>

namespace kleckso {

constexpr std::size_t KeyBufferCapacity = 64;
void QueueKey(uint8_t ch); // dropped when the buffer is full
void QueueExtendedKey(uint8_t scanCode);
std::size_t KeysWaiting(); // an extended key counts once
void ClearKeyboard();

// Told of every key that enters the buffer (nullptr: nobody), for the recording.
using KeyWatcher = void (*)(uint8_t code, bool extended);
void SetKeyWatcher(KeyWatcher watcher);

// The next byte of the buffer; only when a key is waiting.
uint8_t TakeKey();

} // namespace kleckso
