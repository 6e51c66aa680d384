#pragma once
// Undo: the screen as it was before each of the last strokes, clears and loads that changed it.
#include <cstdint>
#include <deque>
#include <vector>

namespace kleckso {

struct UndoHistory {
    std::deque<std::vector<uint8_t>> screens; // oldest first
};

// Around a stroke or a command of the main loop: the screen before it is kept, and forgotten
// again when the command left the screen as it was. Nothing happens while undo is off.
void BeginChange(UndoHistory& history);
void EndChange(UndoHistory& history);

// Ctrl+Z: the newest kept screen back, if there is one.
void UndoLastChange(UndoHistory& history);

} // namespace kleckso
