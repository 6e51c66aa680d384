#pragma once
// The host mouse's changes, waiting for the MouseStatus polls that hand them to the driver: one
// change per poll, in the order the host reported them, so that a stroke passes through every
// position and no click is shorter than a poll.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/core/input_state.h"

namespace kleckso {

// A state of the host mouse in screen pixels, before the driver's ranges are applied.
struct HostMouse {
    int16_t x = 0, y = 0;
    uint16_t buttons = 0;
    bool operator==(const HostMouse&) const = default;
};

// When a button change came, on the clock that MouseQueue::HandOut is given: seen at `at`, and
// not before `after` (the host's previous look). A press joins a chord by the earliest time it
// may have come, so that a program kept from looking for a while loses no chord.
struct ButtonTime {
    int64_t at = 0;
    std::optional<int64_t> after;
};

class MouseQueue {
  public:
    // A backlog beyond this (a program that stopped polling) keeps only its newest position.
    static constexpr std::size_t Limit = 16384;

    // Starts anew with the host mouse where it is now.
    void Reset(HostMouse now);
    // A press while no button is held waits this long for further buttons, so that buttons a
    // hand presses together reach the program together, as the mouse's packets brought them
    // (0: no wait).
    void SetChordWindow(int64_t us) { chordWindowUs = us; }
    void Moved(int16_t x, int16_t y);
    // `bit` went down or up at (x, y); a bit that is no button of the driver changes nothing.
    void ButtonChanged(uint16_t bit, bool down, int16_t x, int16_t y, ButtonTime when = {});
    // The buttons held are now `buttons`, at (x, y).
    void ButtonsChanged(uint16_t buttons, int16_t x, int16_t y, ButtonTime when = {});
    // The driver's ranges put the host's position at (x, y): nothing to hand out.
    void KeptInRanges(int16_t x, int16_t y) {
        latest.x = x;
        latest.y = y;
    }

    bool Empty() const { return changes.empty(); }
    std::size_t Size() const { return changes.size(); }
    // The newest state the host reported, whether or not the driver has it yet.
    HostMouse Latest() const { return latest; }
    // The host state of the change handed out last.
    HostMouse Given() const { return given; }

    struct Change {
        HostMouse state;
        bool moves = true; // the position is part of the change
        bool changesButtons = false;
        bool chord = false; // the press that waits for further buttons
    };
    // The oldest change, taken from the queue at the time `nowUs`. False when none was waiting,
    // or when the next one is a press still waiting for its chord.
    bool Take(Change& change, int64_t nowUs = 0);
    // At a MouseStatus poll at the time `nowUs`: the oldest change goes to the driver, its
    // position kept within the driver's ranges. False when none could go.
    bool HandOut(int64_t nowUs = 0);
    // When the press that waits for its chord is due; none while no press waits.
    std::optional<int64_t> ChordEndsAt() const { return chordEndsUs; }
    // The driver's pointer stands elsewhere than (knownX, knownY), where the last poll left it,
    // and not only where the ranges put the host's position: the program moved it.
    bool MovedByProgram(int16_t knownX, int16_t knownY) const;
    // The program moved the pointer: positions the host reported before that are void, and the
    // host pointer is now at (x, y). Button changes keep their place.
    void PointerMovedTo(int16_t x, int16_t y);

  private:
    void Add(const Change& change);
    bool JoinChord(uint16_t buttons, int64_t atUs);
    void EndChord();

    std::deque<Change> changes;
    HostMouse latest, given;
    int64_t chordWindowUs = 0;
    std::optional<int64_t> chordEndsUs;
};

} // namespace kleckso
