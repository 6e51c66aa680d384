#pragma once
// How time passes between the polls of a program on a display: when the host is looked at, when
// the display is brought up to date, and when the program may sleep. The window and the web page
// are paced alike; nothing here knows either, each supplies its host through PacerHost.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/core/input_state.h"
#include "platform/devices/mouse_queue.h"

namespace kleckso {

// What the pacing needs of the display and its host.
struct PacerHost {
    virtual ~PacerHost() = default;
    virtual int64_t NowUs() = 0; // a steady clock
    // Takes in every host event that has come: the mouse into the queue, keys into the keyboard
    // buffer (both only when driveInput). True when any mouse or key input came.
    virtual bool TakeIn(bool driveInput) = 0;
    // Sleeps until the host sends something (input, a window event) or a signal comes; at once
    // when something has come already.
    virtual void WaitForInput() = 0;
    // The display shows something other than the screen and the pointer as they are now.
    virtual bool Behind() = 0;
    virtual void Present() = 0;
    // The host pointer goes to the middle of the screen pixel's block, where the host can move it.
    virtual void MoveHostPointer(int16_t x, int16_t y) = 0;
};

class PollPacer {
  public:
    // Work without input is shown this often.
    static constexpr int64_t PresentIntervalUs = 1000000 / 60;
    // Work without input looks at the host this often (a close request, a key to stop a load).
    static constexpr int64_t TakeInIntervalUs = 4000;
    // Polls of busy work between two looks at the clock: a poll itself costs a few instructions.
    static constexpr uint32_t PollsPerClockCheck = 256;

    explicit PollPacer(PacerHost& pacedHost) : host(pacedHost) {}

    MouseQueue& Queue() { return queue; }
    // After the display opened: the host mouse is where the driver's pointer is.
    void Start();
    // At every MouseStatus and KeyPressed poll; the arguments are those of Display::Poll.
    void Poll(PollKind kind, bool waiting, bool driveInput);
    // The polls that may go the short way now: while nothing from the host waits to be shown
    // or handed out, until the clock is due.
    uint32_t PollsToLetPass() const;

  private:
    struct Answer {
        int16_t x = 0, y = 0;
        uint16_t buttons = 0;
        std::size_t keys = 0;
        bool operator==(const Answer&) const = default;
    };
    static Answer Current();

    void CatchUpOnShortPolls();
    void FollowProgramMove();
    void Busy();
    void Repeated(PollKind kind);
    void Scripted(bool waiting);
    void LookAtClock(bool driveInput);
    void TakeIn(bool driveInput);
    void HandOut(PollKind kind);
    int64_t ChordClock();
    void Present();

    PacerHost& host;
    MouseQueue queue;
    std::array<Answer, 2> last;     // of each kind of poll, MouseStatus first
    int16_t knownX = 0, knownY = 0; // the driver's position as the last poll left it
    bool fresh = false;             // host input reached the program since the last present
    uint32_t pollsUntilClock = PollsPerClockCheck;
    int64_t lastTakeInUs = 0, lastPresentUs = 0;
};

} // namespace kleckso
