#pragma once
// What the classroom settings change in the program itself: whether the quit question may be
// asked, and how many steps undo keeps.
#include <cstdint>

namespace kleckso {

// True unless "ende = nein" is set; then only once after the teacher's key combination.
bool QuitMayBeAsked();
// The snapshots undo keeps ("schritte"); 0 when undo ("rückgängig") is off.
uint16_t UndoSteps();

} // namespace kleckso
