#include "platform/core/close_request.h"

#include "platform/core/key_buffer.h"
#include "platform/core/key_codes.h"

namespace kleckso {

bool CloseRequestCarried = false;

namespace {

// The one question a request must not lead to again: it is the one the request leads to.
constexpr std::string_view QuitQuestion = "Ende (J/N) ?";

struct Boxes {
    bool open = false;
    bool quitQuestion = false; // the open box shows the quit question
};
Boxes Box;

} // namespace

void RequestClose() {
    if (Box.quitQuestion) {
        QueueKey(KeyEsc);
        return;
    }
    CloseRequestCarried = true;
}

void NoteScreenSaved() {
    Box.open = true;
    Box.quitQuestion = false;
}

void NoteScreenRestored() {
    Box = Boxes{};
}

void NoteText(std::string_view text) {
    if (Box.open && text == QuitQuestion) Box.quitQuestion = true;
}

void NoteEscRead() {
    if (!Box.open) CloseRequestCarried = false;
}

// Only while the program waits: a busy save or load keeps its work, and Esc arrives when the
// next box or the main loop asks for input. A key already waiting is read first; Esc follows.
void DeliverCloseRequest(bool waiting) {
    if (Box.quitQuestion) {
        CloseRequestCarried = false;
        return;
    }
    if (waiting && KeysWaiting() == 0) QueueKey(KeyEsc);
}

void ResetCloseRequest() {
    CloseRequestCarried = false;
    Box = Boxes{};
}

} // namespace kleckso
