#pragma once
// Inside the platform: the keyboard buffer that the displays and the script fill and ReadKey
// empties. An extended key is one entry, read as 0 and then its scan code.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kleckso {

constexpr std::size_t KeyBufferCapacity = 64;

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

// Here rather than behind a call: KeyPressed asks for the count at every pixel of a save.
extern KeyBuffer Keys;

void QueueKey(uint8_t ch); // dropped when the buffer is full
void QueueExtendedKey(uint8_t scanCode);
inline std::size_t KeysWaiting() { // an extended key counts once
    return Keys.count;
}
void ClearKeyboard();

// Told of every key that enters the buffer (nullptr: nobody), for the recording.
using KeyWatcher = void (*)(uint8_t code, bool extended);
void SetKeyWatcher(KeyWatcher watcher);

// The next byte of the buffer; only when a key is waiting.
uint8_t TakeKey();

} // namespace kleckso
