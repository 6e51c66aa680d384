#include "platform/core/close_request.h"

#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/core/key_codes.h"
#include "platform/core/settings.h"

namespace kleckso {

bool CloseRequestCarried = false;
bool TeacherAsksToQuit = false;

namespace {

// The one question a request must not lead to again: it is the one the request leads to.
constexpr std::string_view QuitQuestion = "Ende (J/N) ?";

struct Boxes {
    bool open = false;
    bool quitQuestion = false; // the open box shows the quit question
};
Boxes Box;

// A key the platform puts in the buffer is news to the program, as a host's key is: the poll
// after it is no repetition, and the window does not sleep on it.
void QueueEsc() {
    QueueKey(KeyEsc);
    NoteWork();
}

} // namespace

void RequestClose() {
    if (Box.quitQuestion) {
        QueueEsc();
        return;
    }
    // A pupil's close button, Ctrl+C or Esc must not end a lesson's picture.
    if (!Config.mayQuit && !TeacherAsksToQuit) return;
    CloseRequestCarried = true;
    ShortWay.Close();
}

void RequestCloseForTeacher() {
    TeacherAsksToQuit = true;
    RequestClose();
}

void NoteScreenSaved() {
    Box.open = true;
    Box.quitQuestion = false;
}

void NoteScreenRestored() {
    Box = Boxes{};
}

bool BoxOnScreen() {
    return Box.open;
}

// The question a carried request leads to: it has arrived.
void NoteText(std::string_view text) {
    if (!Box.open || text != QuitQuestion) return;
    Box.quitQuestion = true;
    CloseRequestCarried = false;
}

// Only while the program waits: a busy save or load keeps its work, and Esc arrives when the
// next box or the main loop asks for input. A key already waiting is read first; Esc follows.
void DeliverCloseRequest(bool waiting) {
    if (waiting && KeysWaiting() == 0) QueueEsc();
}

void ResetCloseRequest() {
    CloseRequestCarried = false;
    TeacherAsksToQuit = false;
    Box = Boxes{};
}

} // namespace kleckso
