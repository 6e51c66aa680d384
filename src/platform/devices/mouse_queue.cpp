#include "platform/devices/mouse_queue.h"

#include <algorithm>

namespace kleckso {

void MouseQueue::Reset(HostMouse now) {
    changes.clear();
    latest = given = now;
    chordEndsUs.reset();
}

// With no button held nothing is drawn from the positions in between, so a move replaces the
// move before it; a backlog at its limit does the same even while a button is held.
void MouseQueue::Add(const Change& change) {
    latest = change.state;
    if (!change.changesButtons && !changes.empty()) {
        Change& last = changes.back();
        const bool plainMove = last.moves && !last.changesButtons;
        if (plainMove && (last.state.buttons == 0 || changes.size() >= Limit)) {
            last = change;
            return;
        }
    }
    changes.push_back(change);
}

void MouseQueue::Moved(int16_t x, int16_t y) {
    if (x == latest.x && y == latest.y) return; // another host pixel of the same block
    Add({{x, y, latest.buttons}, true, false});
}

void MouseQueue::ButtonChanged(uint16_t bit, bool down, int16_t x, int16_t y, ButtonTime when) {
    if (bit == 0) return;
    ButtonsChanged(static_cast<uint16_t>(down ? latest.buttons | bit : latest.buttons & ~bit), x, y,
                   when);
}

void MouseQueue::ButtonsChanged(uint16_t buttons, int16_t x, int16_t y, ButtonTime when) {
    if (buttons == latest.buttons) {
        Moved(x, y);
        return;
    }
    const bool onlyPressed = (buttons & latest.buttons) == latest.buttons;
    if (onlyPressed && JoinChord(buttons, when.after.value_or(when.at))) {
        Moved(x, y);
        return;
    }
    // Any other change of the buttons is the hand's own, so a press waiting for its chord goes
    // ahead of it.
    EndChord();
    const bool moves = x != latest.x || y != latest.y;
    const bool chord = latest.buttons == 0 && chordWindowUs > 0;
    Add({{x, y, buttons}, moves, true, chord});
    if (chord) chordEndsUs = when.at + chordWindowUs;
}

// Buttons that go down while a press waits for its chord, and within its window, are part of
// that press: of it and of every position since.
bool MouseQueue::JoinChord(uint16_t buttons, int64_t atUs) {
    if (!chordEndsUs || atUs >= *chordEndsUs) return false;
    bool joined = false;
    for (Change& c : changes) {
        joined = joined || c.chord;
        if (joined) c.state.buttons = static_cast<uint16_t>(c.state.buttons | buttons);
    }
    latest.buttons = buttons;
    return joined;
}

void MouseQueue::EndChord() {
    chordEndsUs.reset();
    for (Change& c : changes) c.chord = false;
}

bool MouseQueue::Take(Change& change, int64_t nowUs) {
    if (chordEndsUs && nowUs >= *chordEndsUs) EndChord();
    if (changes.empty() || changes.front().chord) return false;
    change = changes.front();
    changes.pop_front();
    if (change.moves) {
        given.x = change.state.x;
        given.y = change.state.y;
    }
    given.buttons = change.state.buttons;
    return true;
}

bool MouseQueue::HandOut(int64_t nowUs) {
    Change change;
    if (!Take(change, nowUs)) return false;
    if (change.moves) MoveMouseTo(given.x, given.y);
    Mouse.buttons = given.buttons;
    return true;
}

bool MouseQueue::MovedByProgram(int16_t knownX, int16_t knownY) const {
    if (Mouse.x == knownX && Mouse.y == knownY) return false;
    return Mouse.x != std::clamp(given.x, Mouse.xMin, Mouse.xMax) ||
           Mouse.y != std::clamp(given.y, Mouse.yMin, Mouse.yMax);
}

void MouseQueue::PointerMovedTo(int16_t x, int16_t y) {
    std::erase_if(changes, [](const Change& c) { return !c.changesButtons; });
    for (Change& c : changes) c.moves = false;
    latest.x = given.x = x;
    latest.y = given.y = y;
}

} // namespace kleckso
