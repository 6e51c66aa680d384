/*
 * Turns a file result code into a message and shows it in a box as wide as the text needs, until a
 * key or click.
 */
#include "pictures/file_error_box.h"

#include "dialogs/pop_up_box.h"
#include "dialogs/yes_no.h"
#include "platform/graph.h"

namespace kleckso {

namespace {

constexpr uint16_t MessageColour = LightRed;

} // namespace

std::string FileErrorMessage(int16_t code) {
    // The notices lie below every I/O result.
    if (code <= NoticeFor640x200) {
        // Undoes NoticeForMode: -32767 gives -32766 + 32767 = mode 1.
        const auto mode = static_cast<uint16_t>(NoticeFor640x200 - code);
        return "Datei f\x81r 640x" + std::to_string(HeightOfMode(mode));
    }
    return "Datei-Fehler " + std::to_string(code) + " !";
}

void ShowFileError(int16_t code) {
    const std::string message = FileErrorMessage(code);
    // The text starts at 35, which leaves 10 pixels free after it.
    OpenBox(25, 25, static_cast<int16_t>(TextWidth(message) + 45), 45);
    SetColor(MessageColour);
    SetTextJustify(LeftText, CenterText);
    OutTextXY(35, 35, message);
    WaitForAcknowledge();
    CloseBox();
}

} // namespace kleckso
