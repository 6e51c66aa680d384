#include "pictures/file_error_box.h"

#include <array>
#include <string_view>

#include "dialogs/pop_up_box.h"
#include "dialogs/yes_no.h"
#include "platform/graph.h"

namespace kleckso {

namespace {

// Indexed by code - NoticeFor640x480; these codes lie below every I/O result.
constexpr std::array<std::string_view, 3> Resolutions = {"640x480", "640x350", "640x200"};
constexpr uint16_t MessageColour = 12; // light red

} // namespace

std::string FileErrorMessage(int16_t code) {
    if (code <= NoticeFor640x200) {
        return std::string("Datei f\x81r ") + std::string(Resolutions[code - NoticeFor640x480]);
    }
    return "Datei-Fehler " + std::to_string(code) + " !";
}

void ShowFileError(int16_t code) {
    const std::string message = FileErrorMessage(code);
    OpenBox(25, 25, static_cast<int16_t>(TextWidth(message) + 45), 45);
    SetColor(MessageColour);
    SetTextJustify(LeftText, CenterText);
    OutTextXY(35, 35, message);
    WaitForAcknowledge();
    CloseBox();
}

} // namespace kleckso
