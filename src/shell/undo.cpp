/*
 * Keeps whole copies of the screen, the newest at the back: a change pushes one and drops it if
 * the screen came out equal, and undoing restores and removes the newest.
 */
#include "shell/undo.h"

#include "platform/classroom.h"
#include "platform/graph.h"
#include "platform/mouse.h"

namespace kleckso {

void BeginChange(UndoHistory& history) {
    const uint16_t steps = UndoSteps();
    if (steps == 0) return;
    // Pushed before trimming, so the oldest copies make room for this one.
    history.screens.push_back(SaveScreenPixels());
    while (history.screens.size() > steps) history.screens.pop_front();
}

void EndChange(UndoHistory& history) {
    if (UndoSteps() == 0 || history.screens.empty()) return;
    if (SaveScreenPixels() == history.screens.back()) history.screens.pop_back();
}

void UndoLastChange(UndoHistory& history) {
    if (history.screens.empty()) return;
    MouseHide();
    RestoreScreenPixels(history.screens.back());
    history.screens.pop_back();
    MouseShow();
}

} // namespace kleckso
