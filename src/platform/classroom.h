#pragma once
// What the classroom settings change in the program itself: whether the quit question may be
// asked, how many steps undo keeps, and whether Ctrl+P prints.
#include <cstdint>
#include <string_view>

namespace kleckso {

// The teacher's settings file, read first; on the page the kleckso.conf beside it is put here.
constexpr std::string_view TeachersSettingsFile = "/etc/kleckso/kleckso.conf";

// True unless "ende = nein" is set; then only once after the teacher's key combination.
bool QuitMayBeAsked();
// The snapshots undo keeps ("schritte"); 0 when undo ("rückgängig") is off.
uint16_t UndoSteps();
// "drucken = ja": Ctrl+P prints the screen (on the page the page prints it).
bool PrintingOn();

} // namespace kleckso
