#include "platform/devices/poll_pacer.h"

#include <algorithm>

#include "platform/core/close_request.h"
#include "platform/core/key_buffer.h"
#include "platform/devices/poll.h"

namespace kleckso {

PollPacer::Answer PollPacer::Current() {
    return {Mouse.x, Mouse.y, Mouse.buttons, KeysWaiting()};
}

void PollPacer::Start() {
    queue.Reset({Mouse.x, Mouse.y, 0});
    knownX = Mouse.x;
    knownY = Mouse.y;
    last = {Current(), Current()};
    ShortWay.workSince = {true, true};
    fresh = false;
    pollsUntilClock = PollsPerClockCheck;
    lastTakeInUs = lastPresentUs = host.NowUs();
}

// A poll that gives the answer of the one of its kind before it, with no work since, is the
// program repeating itself: it may sleep until the host has something new. Any other poll
// returns at once, and the host is looked at only as often as the clock says. Polls of the two
// kinds alternate in the program's loops (the save scan asks the mouse, then the keys, then
// reads a pixel), so each is compared with its own kind.
void PollPacer::Poll(PollKind kind, bool waiting, bool driveInput) {
    CatchUpOnShortPolls();
    if (!driveInput) {
        Scripted(waiting);
        return;
    }
    const auto k = static_cast<std::size_t>(kind);
    // The save scan's and a load's every poll: work since the last one, nothing from the host.
    if (WorkNoted && !fresh && queue.Empty() && Mouse.x == knownX && Mouse.y == knownY) {
        WorkNoted = false;
        ShortWay.workSince = {true, true};
        ShortWay.workSince[k] = false;
        last[k] = Current();
        if (--pollsUntilClock == 0) LookAtClock(true);
        return;
    }
    FollowProgramMove();
    const bool handedOut = kind == PollKind::MouseStatus && queue.HandOut(ChordClock());
    if (handedOut) fresh = true;
    if (WorkNoted) {
        ShortWay.workSince = {true, true};
        WorkNoted = false;
    }
    // A carried close request reaches the program once it has waited a few polls with no
    // graphics between them; the polls must come for that. Drawing between two polls (a stroke
    // held still) holds the request back anyway, so those polls may sleep.
    const bool deliveryDue = CloseRequestCarried && Quiet.polls > 1;
    const bool repeat =
        !handedOut && !ShortWay.workSince[k] && !deliveryDue && Current() == last[k];
    ShortWay.workSince[k] = false;
    if (repeat) {
        Repeated(kind);
    } else {
        Busy();
    }
    last[k] = Current();
    knownX = Mouse.x;
    knownY = Mouse.y;
}

uint32_t PollPacer::PollsToLetPass() const {
    return !fresh && queue.Empty() ? pollsUntilClock - 1 : 0;
}

// A short poll is one that would have taken the busy way here; what it would have left behind
// is made up now. With no work since, the answer it gave is still the answer.
void PollPacer::CatchUpOnShortPolls() {
    if (ShortWay.taken == 0) return;
    pollsUntilClock -= std::min(ShortWay.taken, pollsUntilClock - 1);
    for (std::size_t k = 0; k < last.size(); ++k) {
        if (ShortWay.shortSince[k]) last[k] = Current();
    }
    ShortWay.taken = 0;
    ShortWay.shortSince = {false, false};
}

// The program moved the pointer (MouseSetPosition): the host pointer follows. A position that
// only the ranges moved leaves the host pointer free.
void PollPacer::FollowProgramMove() {
    if (!queue.MovedByProgram(knownX, knownY)) return;
    queue.PointerMovedTo(Mouse.x, Mouse.y);
    host.MoveHostPointer(Mouse.x, Mouse.y);
}

// What new input caused is on the display at the first poll after the program drew it; once
// the queue is worked off, so that a backlog costs no present per position.
void PollPacer::Busy() {
    if (fresh && queue.Empty() && host.Behind()) Present();
    if (--pollsUntilClock == 0) LookAtClock(true);
}

// The wait ends at once when the host has already sent something.
void PollPacer::Repeated(PollKind kind) {
    // A press waiting for its chord: the host is looked at, for the buttons that join it, until
    // the press goes out at the window's end. No sleep could end at that moment.
    if (queue.ChordEndsAt()) {
        TakeIn(true);
        HandOut(kind);
        return;
    }
    if (!queue.Empty()) return; // a change waits for the next MouseStatus poll
    if (host.Behind()) Present();
    InputWaitBegins();
    host.WaitForInput();
    TakeIn(true);
    HandOut(kind);
}

// A script decides every answer and must never be held up; the display only shows what it
// caused, at once when the program waits for the next command.
void PollPacer::Scripted(bool waiting) {
    if (!queue.Empty()) queue.Reset({Mouse.x, Mouse.y, 0});
    knownX = Mouse.x;
    knownY = Mouse.y;
    WorkNoted = false;
    if (waiting) {
        TakeIn(false);
        if (host.Behind()) Present();
        return;
    }
    if (--pollsUntilClock == 0) LookAtClock(false);
}

void PollPacer::LookAtClock(bool driveInput) {
    pollsUntilClock = PollsPerClockCheck;
    const int64_t now = host.NowUs();
    if (now - lastTakeInUs >= TakeInIntervalUs) TakeIn(driveInput);
    if (now - lastPresentUs >= PresentIntervalUs && host.Behind()) Present();
}

void PollPacer::TakeIn(bool driveInput) {
    if (host.TakeIn(driveInput)) fresh = true;
    lastTakeInUs = host.NowUs();
}

void PollPacer::HandOut(PollKind kind) {
    if (kind == PollKind::MouseStatus && queue.HandOut(ChordClock())) fresh = true;
}

// The host's clock, where a press waits for its chord; the clock is not read otherwise.
int64_t PollPacer::ChordClock() {
    return queue.ChordEndsAt() ? host.NowUs() : 0;
}

void PollPacer::Present() {
    host.Present();
    fresh = false;
    lastPresentUs = host.NowUs();
}

} // namespace kleckso
