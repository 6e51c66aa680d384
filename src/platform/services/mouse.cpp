/*
 * Keeps the mouse driver's state in the shared Mouse record: visibility, the range of each axis
 * and the pointer position. Moves by the program go through MoveMouseTo, and while a recording
 * runs they are also passed to the recorder. Reading the status polls first, so callers that loop
 * on it see new input.
 */
#include "platform/mouse.h"

#include <utility>

#include "platform/core/input_state.h"
#include "platform/core/screen.h"
#include "platform/devices/poll.h"
#include "platform/display.h"
#include "platform/services/record.h"

namespace kleckso {

namespace {

// While graphics are off the driver assumes the 640x480 screen.
int16_t ScreenMaxY() {
    return Screen.on ? Screen.maxY : static_cast<int16_t>(MaxScreenHeight - 1);
}

// The range of one axis, its ends given in either order; the pointer is kept within it.
void SetRange(int16_t& low, int16_t& high, int16_t min, int16_t max) {
    if (min > max) std::swap(min, max);
    low = min;
    high = max;
    // Moving the pointer to where it already is applies the new limits.
    MoveMouseTo(Mouse.x, Mouse.y);
    NoteWork();
    if (RecordingOn) RecordRangeChange();
}

} // namespace

int16_t MouseReset() {
    // Without a mouse nothing is changed.
    if (!ActiveDisplay().HasMouse()) return 0;
    NoteWork();
    Mouse.shown = false;
    Mouse.xMin = 0;
    Mouse.xMax = ScreenWidth - 1;
    Mouse.yMin = 0;
    Mouse.yMax = ScreenMaxY();
    // Comes after the ranges, which give the centre: 639 and 479 lead to (319, 239).
    MoveMouseTo(static_cast<int16_t>(Mouse.xMax / 2), static_cast<int16_t>(Mouse.yMax / 2));
    if (RecordingOn) RecordProgramMove();
    return -1;
}

void MouseShow() {
    Mouse.shown = true;
    NoteWork();
}
void MouseHide() {
    Mouse.shown = false;
    NoteWork();
}

void MouseStatus(uint16_t& buttons, int16_t& x, int16_t& y) {
    Poll(PollKind::MouseStatus);
    if (RecordingOn) {
        // While recording, the recorder supplies the values the program sees.
        RecordedMouseStatus(buttons, x, y);
        return;
    }
    buttons = Mouse.buttons;
    x = Mouse.x;
    y = Mouse.y;
}

void MouseSetPosition(int16_t x, int16_t y) {
    MoveMouseTo(x, y);
    NoteWork();
    if (RecordingOn) RecordProgramMove();
}

void MouseSetXRange(int16_t min, int16_t max) {
    SetRange(Mouse.xMin, Mouse.xMax, min, max);
}

void MouseSetYRange(int16_t min, int16_t max) {
    SetRange(Mouse.yMin, Mouse.yMax, min, max);
}

} // namespace kleckso
