#pragma once
// Inside the platform (no host): what a seat sends to the class wall and when. The painting
// thread hands it the screen at its polls; the thread that talks to the server takes the
// messages in order. Neither ever waits for the other longer than a copy of a message.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/core/wall_message.h"

namespace kleckso {

struct WallPointer {
    uint16_t x = 0, y = 0;
    bool shown = false;
};

struct WallOutgoing {
    WallKind kind = WallKind::Spans;
    std::vector<uint8_t> bytes;
};

class WallFeed {
  public:
    // At most thirty messages a second.
    static constexpr int64_t BatchUs = 1'000'000 / 30 + 1;
    // What waits beyond this is dropped for a whole screen.
    static constexpr std::size_t QueueBound = std::size_t{1} << 20;
    // A whole screen goes instead of spans once the spans since the last one have grown past
    // this many times its size (and at least MinSpansBetweenWholes): a wall opened late reads
    // that whole screen and what followed it, never the lesson from its start.
    static constexpr std::size_t WholeEvery = 4;
    static constexpr std::size_t MinSpansBetweenWholes = std::size_t{64} * 1024;

    explicit WallFeed(uint64_t session, std::size_t bound = QueueBound);

    // The painting thread, at a poll: queues what changed since the last message, if the last
    // batch is far enough back; true when it queued something.
    bool AtPoll(int64_t nowUs, const uint8_t* screen, uint16_t rows, WallPointer pointer);
    // The painting thread, at the program's end: what changed, whatever the time, then gone.
    void Final(const uint8_t* screen, uint16_t rows, WallPointer pointer);

    // Any thread: the next poll sends a whole screen (connected again, or asked by the wall).
    void WantWhole();
    // Any thread: the seat says it is there.
    void QueueHere();

    // The sending thread: the oldest message waiting, taken out; false when none waits.
    bool Take(WallOutgoing& out);
    // The sending thread: sleeps until a message waits, the time for a look at the screen has
    // come (true: the painting thread is to be woken for a poll), or the deadline.
    bool WaitForWork(int64_t untilUs, int64_t (*now)());
    // Wakes WaitForWork, for a thread that is to stop.
    void Nudge();

    bool WholeWanted() const;
    std::size_t QueuedBytes() const;
    uint64_t Session() const { return session_; }

  private:
    void QueueLook(const uint8_t* screen, uint16_t rows, WallPointer pointer);
    void QueueChanges(const uint8_t* screen, uint16_t rows, WallPointer pointer);
    void QueueWhole(const uint8_t* screen, uint16_t rows, WallPointer pointer);
    WallHead Head(WallKind kind, uint16_t rows, WallPointer pointer) const;
    void Push(WallKind kind, std::vector<uint8_t> message, const uint8_t* screen, uint16_t rows,
              WallPointer pointer);

    mutable std::mutex mutex_;
    std::condition_variable work_;
    const uint64_t session_;
    uint32_t sequence_ = 0;
    WallQueue queue_;
    std::vector<uint8_t> sent_; // the screen as the messages queued so far leave it
    uint16_t sentRows_ = 0;     // 0: nothing sent yet
    WallPointer sentPointer_;
    bool wholeWanted_ = true;
    std::size_t lastWholeBytes_ = 0, spansSinceWhole_ = 0;
    int64_t lastBatchUs_ = INT64_MIN / 2; // the last look at the screen
    int64_t lookDueUs_ = 0;               // 0: no look due
};

// The feed in use, when the wall is on: the displays' polls hand it the screen.
extern std::atomic<WallFeed*> ActiveWallFeed;
// Set where a look at the screen is due at the next poll (a whole screen asked for, a change
// that may wait since the last batch).
extern std::atomic<bool> WallLookNow;
// At a poll: the screen to the feed in use, if any.
void WallAtPoll();
// At the program's end: the screen and the pointer as they are now, as the feed's last look.
void WallAtEnd(WallFeed& feed);

} // namespace kleckso
