#pragma once
// Undo: what each of the last strokes, clears and loads changed, as it was before them.
#include <cstdint>
#include <deque>
#include <vector>

namespace kleckso {

// The screen is seen in squares of 16 by 16 pixels; a step keeps the squares its command
// changed, as they were before it.
struct UndoStep {
    std::vector<uint16_t> squares; // in the order of pixels; empty: every square, row by row
    std::vector<uint8_t> pixels;   // two to a byte, square after square, row by row in each
};

struct UndoHistory {
    std::deque<UndoStep> steps; // oldest first
    UndoStep change;            // the command under way: the squares it may have changed
    std::vector<bool> kept;     // by square: already in change
    bool on = false;            // a command is under way with undo on
};

// Where a command draws: only along the lines it announces with BeforeLine (a stroke), or
// anywhere on the screen (a clear, a load).
enum class Drawing { ByLines, Anywhere };

// Around a stroke or a command of the main loop: what it may draw on is kept before it draws,
// and forgotten again where the command left the screen as it was. Nothing happens while undo
// is off.
void BeginChange(UndoHistory& history, Drawing drawing);
// Before a line between the two points is drawn (either may lie off the screen).
void BeforeLine(UndoHistory& history, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void EndChange(UndoHistory& history);

// Ctrl+Z: the newest kept step back, if there is one.
void UndoLastChange(UndoHistory& history);

} // namespace kleckso
