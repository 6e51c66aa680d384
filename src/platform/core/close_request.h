#pragma once
// Inside the platform: a request to close the program (the window's close button, Ctrl+C in the
// terminal) always leads to the quit question "Ende (J/N) ?", which the main loop asks when it
// reads Esc. The program's pop-up box saves the screen beneath it and puts it back when it
// closes, so the graphics device knows when a box is open. A request that finds a box open (or
// the program busy) is carried: Esc goes into the keyboard buffer whenever the program waits for
// input with no key waiting, so each box ends as Esc ends it, until the quit question is shown.
// While the quit question itself is shown, a request answers it as Esc does.
#include <string_view>

namespace kleckso {

void RequestClose();
// With "ende = nein" a close request is no question; the teacher's key combination asks for it.
void RequestCloseForTeacher();
// The teacher's key combination has asked for the quit question (with "ende = nein").
extern bool TeacherAsksToQuit;

// From the graphics device: the screen beneath a box saved and put back, text drawn.
void NoteScreenSaved();
void NoteScreenRestored();
void NoteText(std::string_view text);
// Whether a box is open on the screen now.
bool BoxOnScreen();

// Whether a request waits for its question; the poll asks this before anything else, and the
// window does not sleep while it does.
extern bool CloseRequestCarried;
// At a poll: puts Esc into the keyboard buffer for a carried request when the program waits.
void DeliverCloseRequest(bool waiting);

// Forgets every request and box, for a test that starts afresh.
void ResetCloseRequest();

} // namespace kleckso
