#include "platform/devices/wall_feed.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/core/input_state.h"
#include "platform/core/screen.h"

namespace kleckso {

std::atomic<WallFeed*> ActiveWallFeed{nullptr};
std::atomic<bool> WallLookNow{false};

namespace {

int64_t SteadyNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Spans that would code larger than this are weighed against a whole screen.
constexpr std::size_t SpansWorthWeighing = std::size_t{16} * 1024;
constexpr uint32_t PollsPerLook = 128;

uint16_t ScreenRows() {
    return static_cast<uint16_t>(Screen.maxY + 1);
}

// The pointer as the feed codes it: a position off the screen's top or left at its edge.
WallPointer PointerNow() {
    const MouseCore& m = Mouse;
    return {static_cast<uint16_t>(std::max<int16_t>(m.x, 0)),
            static_cast<uint16_t>(std::max<int16_t>(m.y, 0)), m.shown};
}

} // namespace

WallFeed::WallFeed(uint64_t session, std::size_t bound)
    : session_(session), queue_(bound), sent_(ScreenPixels, 0) {}

WallHead WallFeed::Head(WallKind kind, uint16_t rows, WallPointer pointer) const {
    WallHead head;
    head.kind = kind;
    head.session = session_;
    head.sequence = sequence_;
    head.rows = rows;
    head.pointerX = std::min<uint16_t>(pointer.x, ScreenWidth - 1);
    head.pointerY = std::min<uint16_t>(pointer.y, static_cast<uint16_t>(rows - 1));
    head.pointerShown = pointer.shown;
    return head;
}

bool WallFeed::AtPoll(int64_t nowUs, const uint8_t* screen, uint16_t rows, WallPointer pointer) {
    std::lock_guard lock(mutex_);
    // Also a look that found nothing counts: comparing the screen at every poll of a program
    // that waits would cost more than all the rest of its polls.
    if (nowUs - lastBatchUs_ < BatchUs) return false;
    lastBatchUs_ = nowUs;
    const uint32_t sequence = sequence_;
    QueueLook(screen, rows, pointer);
    if (sequence_ == sequence) return false;
    // One look after each batch: a change made just after it is not left waiting for the next
    // input when the program then sleeps.
    lookDueUs_ = nowUs + BatchUs;
    work_.notify_one();
    return true;
}

void WallFeed::Final(const uint8_t* screen, uint16_t rows, WallPointer pointer) {
    std::lock_guard lock(mutex_);
    QueueLook(screen, rows, pointer);
    std::vector<uint8_t> gone;
    AppendSignalMessage(Head(WallKind::Gone, rows, pointer), gone);
    queue_.Push(WallKind::Gone, std::move(gone));
    lookDueUs_ = 0;
    work_.notify_one();
}

// A whole screen when one is asked for or the mode changed the rows, else what changed.
void WallFeed::QueueLook(const uint8_t* screen, uint16_t rows, WallPointer pointer) {
    if (wholeWanted_ || rows != sentRows_) {
        QueueWhole(screen, rows, pointer);
    } else {
        QueueChanges(screen, rows, pointer);
    }
}

void WallFeed::QueueChanges(const uint8_t* screen, uint16_t rows, WallPointer pointer) {
    const std::vector<WallSpan> spans = ChangedSpans(screen, sent_.data(), rows);
    if (spans.empty()) return;
    std::size_t bytes = 0;
    for (const WallSpan& span : spans) bytes += 6 + (std::size_t{span.length} + 1) / 2;
    // Spans that outgrew the whole screen, or that a wall opened late would read a long time
    // through, go as one whole screen instead.
    if (spansSinceWhole_ + bytes >= std::max(WholeEvery * lastWholeBytes_, MinSpansBetweenWholes) ||
        bytes + WallHeadSize + 2 > WallMaxMessage) {
        QueueWhole(screen, rows, pointer);
        return;
    }
    ++sequence_;
    std::vector<uint8_t> message;
    AppendSpansMessage(Head(WallKind::Spans, rows, pointer), spans, screen, message);
    if (bytes > SpansWorthWeighing) {
        std::vector<uint8_t> whole;
        AppendWholeMessage(Head(WallKind::Whole, rows, pointer), screen, whole);
        if (whole.size() <= message.size()) {
            lastWholeBytes_ = whole.size();
            spansSinceWhole_ = 0;
            Push(WallKind::Whole, std::move(whole), screen, rows, pointer);
            return;
        }
    }
    spansSinceWhole_ += message.size();
    Push(WallKind::Spans, std::move(message), screen, rows, pointer);
}

void WallFeed::QueueWhole(const uint8_t* screen, uint16_t rows, WallPointer pointer) {
    ++sequence_;
    std::vector<uint8_t> whole;
    AppendWholeMessage(Head(WallKind::Whole, rows, pointer), screen, whole);
    wholeWanted_ = false;
    lastWholeBytes_ = whole.size();
    spansSinceWhole_ = 0;
    Push(WallKind::Whole, std::move(whole), screen, rows, pointer);
}

void WallFeed::Push(WallKind kind, std::vector<uint8_t> message, const uint8_t* screen,
                    uint16_t rows, WallPointer pointer) {
    std::copy(screen, screen + std::size_t{rows} * ScreenWidth, sent_.begin());
    sentRows_ = rows;
    sentPointer_ = pointer;
    if (queue_.Push(kind, std::move(message))) return;
    // The queue let its spans go: one whole screen says everything they said.
    QueueWhole(screen, rows, pointer);
}

void WallFeed::WantWhole() {
    std::lock_guard lock(mutex_);
    wholeWanted_ = true;
    lastBatchUs_ = INT64_MIN / 2; // at the very next poll
    WallLookNow = true;
}

void WallFeed::QueueHere() {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> here;
    AppendSignalMessage(
        Head(WallKind::Here, sentRows_ != 0 ? sentRows_ : MaxScreenHeight, sentPointer_), here);
    queue_.Push(WallKind::Here, std::move(here));
    work_.notify_one();
}

bool WallFeed::Take(WallOutgoing& out) {
    std::lock_guard lock(mutex_);
    if (queue_.Empty()) return false;
    out.kind = static_cast<WallKind>(queue_.Front()[3]);
    out.bytes = queue_.Front();
    queue_.Pop();
    return true;
}

bool WallFeed::WaitForWork(int64_t untilUs, int64_t (*now)()) {
    std::unique_lock lock(mutex_);
    if (queue_.Empty()) {
        const int64_t t = now();
        const int64_t until = lookDueUs_ != 0 ? std::min(untilUs, lookDueUs_) : untilUs;
        if (t < until) work_.wait_for(lock, std::chrono::microseconds(until - t));
    }
    if (!queue_.Empty() || lookDueUs_ == 0 || now() < lookDueUs_) return false;
    lookDueUs_ = 0;
    WallLookNow = true;
    return true;
}

void WallFeed::Nudge() {
    std::lock_guard lock(mutex_);
    work_.notify_all();
}

bool WallFeed::WholeWanted() const {
    std::lock_guard lock(mutex_);
    return wholeWanted_;
}

std::size_t WallFeed::QueuedBytes() const {
    std::lock_guard lock(mutex_);
    return queue_.Bytes();
}

void WallAtPoll() {
    // A script polls millions of times a second: the clock is read at every PollsPerLook-th
    // poll only, and at once when a look is asked for.
    static uint32_t polls = 0;
    if (++polls < PollsPerLook && !WallLookNow.load(std::memory_order_relaxed)) return;
    polls = 0;
    WallLookNow.store(false, std::memory_order_relaxed);
    WallFeed* feed = ActiveWallFeed.load(std::memory_order_acquire);
    if (feed == nullptr || !Screen.on) return;
    feed->AtPoll(SteadyNowUs(), Screen.pixels.data(), ScreenRows(), PointerNow());
}

void WallAtEnd(WallFeed& feed) {
    feed.Final(Screen.pixels.data(), ScreenRows(), PointerNow());
}

} // namespace kleckso
