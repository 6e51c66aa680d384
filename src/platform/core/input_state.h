#pragma once
// Inside the platform: the mouse and keyboard cores that the displays and the script feed,
// and the poll through which the program gives them a chance to run.
#include <cstddef>
#include <cstdint>

struct MouseCore {
    int16_t x = 319, y = 239;
    uint16_t buttons = 0;
    int16_t xMin = 0, xMax = 639, yMin = 0, yMax = 479;
    bool shown = false;
};
extern MouseCore Mouse;

// Moves the driver's pointer, kept within the ranges.
void MoveMouseTo(int16_t x, int16_t y);

// The keyboard buffer; an extended key is one entry.
constexpr std::size_t KeyBufferCapacity = 64;
void QueueKey(uint8_t ch); // dropped when the buffer is full
void QueueExtendedKey(uint8_t scanCode);
std::size_t KeysWaiting(); // an extended key counts once
void ClearKeyboard();

enum class PollKind { MouseStatus, KeyPressed };

// Every MouseStatus and KeyPressed calls this first.
void Poll(PollKind kind);

// The program is waiting for input when this many polls in a row saw no graphics operation
// and no key read.
constexpr uint32_t QuietPollsForWaiting = 8;
struct QuietCounter {
    uint32_t polls = 0;
};
extern QuietCounter Quiet;
inline void NoteGraphicsOperation() {
    Quiet.polls = 0;
}
inline void NoteKeyRead() {
    Quiet.polls = 0;
}
