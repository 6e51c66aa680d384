#include "dialogs/file_name_entry.h"

#include <algorithm>
#include <array>
#include <utility>

#include "dialogs/pop_up_box.h"
#include "dialogs/yes_no.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"

namespace kleckso {

namespace {

// Characters a picture name never holds, besides space and the control characters.
constexpr std::array<uint8_t, 16> RefusedCharacters = {
    0x22, 0x2A, 0x2B, 0x2C, 0x2E, 0x2F, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x5B, 0x5C, 0x5D, 0x7C,
};

// UpCase leaves the umlauts alone.
constexpr std::array<std::pair<uint8_t, uint8_t>, 3> UmlautCapitals = {{
    {0x84, 0x8E}, // ä Ä
    {0x94, 0x99}, // ö Ö
    {0x81, 0x9A}, // ü Ü
}};

void DeleteLast(std::string& text) {
    if (!text.empty()) text.pop_back();
}

// Reads one key and applies it; gives the value read (the scan code of an extended key).
uint8_t HandleKey(std::string& text, int16_t& result) {
    uint8_t ch = ReadKey();
    if (ch == 0) {
        const uint8_t scan = ReadKey();
        if (scan == ScanLeft) DeleteLast(text);
        if (scan == ScanUp || scan == ScanDown) result = static_cast<int16_t>(-scan);
        return scan;
    }
    ch = NameCapital(ch);
    if (NameMayHold(ch) && text.size() < MaxNameLength) text.push_back(static_cast<char>(ch));
    if (ch == KeyBackspace) DeleteLast(text);
    if (ch == KeyEnter) result = ResultConfirm;
    if (ch == KeyEsc) result = ResultCancel;
    return ch;
}

// A press inside the marks' band is decided by where all buttons are up again.
void HandleClick(int16_t& result) {
    uint16_t buttons = 0;
    int16_t x = 0, y = 0;
    MouseStatus(buttons, x, y);
    if (buttons == 0 || y <= MarkBandAbove || y >= MarkBandBelow) return;
    WaitForButtonsUp(x, y);
    for (const EntryMark& mark : EntryMarks) {
        if (x >= mark.left && x <= mark.right) result = mark.result;
    }
}

} // namespace

bool NameMayHold(uint8_t ch) {
    return ch >= 33 && std::find(RefusedCharacters.begin(), RefusedCharacters.end(), ch) ==
                           RefusedCharacters.end();
}

uint8_t NameCapital(uint8_t ch) {
    ch = UpCase(ch);
    for (const auto& [small, capital] : UmlautCapitals) {
        if (ch == small) return capital;
    }
    return ch;
}

void EditFileName(int16_t x, int16_t y, std::string& text, int16_t& result, uint8_t colour) {
    std::string shownText = text;
    result = 0;
    while (result == 0) {
        // Redraw: erase what is shown, then the text and the cursor.
        MouseHide();
        SetColor(PanelColour);
        OutTextXY(x, y, shownText);
        shownText = text + "_";
        SetColor(colour);
        OutTextXY(x, y, shownText);
        MouseShow();

        // Poll until a key has been read or the call has a result.
        uint8_t key = 0;
        do {
            if (KeyPressed()) key = HandleKey(text, result);
            HandleClick(result);
        } while (key == 0 && result == 0);
    }
    SetColor(PanelColour);
    OutTextXY(x, y, shownText);
}

} // namespace kleckso
