#pragma once
// Inside the platform: the mouse state that the displays and the script feed, and what every
// poll counts.
#include <array>
#include <csignal>
#include <cstdint>

namespace kleckso {

struct MouseCore {
    int16_t x = 319, y = 239;
    uint16_t buttons = 0;
    int16_t xMin = 0, xMax = 639, yMin = 0, yMax = 479;
    bool shown = false;
};
extern MouseCore Mouse;

// Moves the driver's pointer, kept within the ranges.
void MoveMouseTo(int16_t x, int16_t y);

enum class PollKind { MouseStatus, KeyPressed };

// The program is waiting for input when this many polls in a row saw no graphics operation
// and no key read.
constexpr uint32_t QuietPollsForWaiting = 8;
// Set by every pixel change, pixel read and file operation, by every key read and every change
// the program makes to the mouse driver, and cleared by the window at each poll: a poll with
// none of them since the one before may be the program repeating itself. A program that has
// just read a key or moved the pointer goes on to act on it, whatever its next poll answers.
extern bool WorkNoted;
inline void NoteWork() {
    WorkNoted = true;
}

struct QuietCounter {
    uint32_t polls = 0;
};
extern QuietCounter Quiet;
inline void NoteGraphicsOperation() {
    Quiet.polls = 0;
}
inline void NoteKeyRead() {
    Quiet.polls = 0;
    NoteWork();
}

// Lets a poll that only the display could need, and whose answer the display already knows,
// take a short way of a few instructions: the save scan and a load poll twice per pixel. After
// each full poll, `left` says how many polls may go the short way (none while a script runs, a
// recording watches, a close request is carried or the display wants to see every poll); a
// poll goes the short way only when the program worked since the last poll of its kind, so a
// poll that may repeat the one before it (and sleep) always takes the full way. Whatever could
// change the answer between polls (a program move of the pointer, a script or watcher coming)
// closes the gate.
struct PollGate {
    uint32_t left = 0;
    uint32_t taken = 0;               // short polls since the display last took note
    std::array<bool, 2> workSince{};  // work noted since the last poll of each kind
    std::array<bool, 2> shortSince{}; // a poll of that kind went the short way since
    void Close() { left = 0; }
};
extern PollGate ShortWay;

inline bool TakeShortWay(PollKind kind) {
    const auto k = static_cast<std::size_t>(kind);
    if (ShortWay.left == 0 || !(WorkNoted || ShortWay.workSince[k])) return false;
    --ShortWay.left;
    ++ShortWay.taken;
    if (WorkNoted) {
        WorkNoted = false;
        ShortWay.workSince = {true, true};
    }
    ShortWay.workSince[k] = false;
    ShortWay.shortSince[k] = true;
    if (Quiet.polls != UINT32_MAX) ++Quiet.polls;
    return true;
}

// Set by the SIGINT handler (async-signal-safe); the next poll turns it into Esc.
extern volatile std::sig_atomic_t InterruptPending;
// Set by the signal a second start for the same picture folder sends: come to the front.
extern volatile std::sig_atomic_t ComeToFront;
// Where the handler writes a byte to end a display's sleep; -1 while no display sleeps.
extern volatile std::sig_atomic_t SignalWakeFd;
// From a signal handler: a sleeping display wakes to see what the handler noted.
void WakeFromSignal();

} // namespace kleckso
