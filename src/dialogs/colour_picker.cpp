/*
 * Shows a strip of sixteen colours and a cancel field in a pop-up box and stores the choice in
 * State.DrawColour. The pointer's x is the selection itself: arrow keys only move the pointer, and
 * the next MouseStatus reads the new place back. KeysTakingColour works out the keystrokes for a
 * colour with the same stepping rule as the live strip.
 */
#include "dialogs/colour_picker.h"

#include "dialogs/pop_up_box.h"
#include "dialogs/yes_no.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "shared_state.h"

namespace kleckso {

namespace {
// Strip positions 0 to 15 are the colours, then the cancel field "X".
constexpr uint8_t CancelIndex = PickerCancelField;
constexpr int16_t SwatchWidth = 15;
constexpr int16_t SwatchLeft = 30, SwatchTop = 25, SwatchBottom = 40;
constexpr int16_t CancelX = 270; // from here on the strip is the cancel field
constexpr int16_t PointerY = 33;

// Lands mid-swatch so that IndexOf gives the index back: 3 gives x 82, and 82 / 15 - 2 is 3.
int16_t PointerX(uint8_t index) {
    return static_cast<int16_t>(SwatchWidth * index + 37);
}

// The strip position under x, as an unsigned byte.
uint8_t IndexOf(int16_t x) {
    // Needs x of at least 30, which ConfineMouse ensures; x 0 would wrap to 254.
    return static_cast<uint8_t>(x / SwatchWidth - 2);
}

uint8_t MovedIndex(uint8_t index, uint8_t scanCode) {
    switch (scanCode) {
    case ScanRight:
    case ScanDown:
        return index >= CancelIndex ? 0 : static_cast<uint8_t>(index + 1);
    case ScanUp:
    case ScanLeft:
        return index == 0 ? CancelIndex : static_cast<uint8_t>(index - 1);
    case ScanHome:
        return 0;
    case ScanEnd:
        return CancelIndex;
    default:
        return index;
    }
}

void DrawStrip() {
    for (uint8_t i = 0; i < 16; ++i) {
        SetFillStyle(SolidFill, i);
        const auto left = static_cast<int16_t>(SwatchWidth * i + SwatchLeft);
        Bar(left, SwatchTop, static_cast<int16_t>(left + SwatchWidth), SwatchBottom);
    }
    Rectangle(29, 24, CancelX, 41);
    // OpenBox fills its panel with the current fill style, so the grey must be put back after the
    // swatches.
    SetFillStyle(SolidFill, PanelColour);
    SetTextJustify(CenterText, CenterText);
    OutTextXY(279, 34, "X");
}
} // namespace

std::vector<TypedKey> KeysTakingColour(uint8_t colour) {
    if (colour >= CancelIndex) return {};
    const bool fromStart = colour <= CancelIndex / 2;
    std::vector<TypedKey> keys{{true, fromStart ? ScanHome : ScanEnd}};
    const uint8_t step = fromStart ? ScanRight : ScanLeft;
    // Colour 14 starts at End (16) and takes two steps left; colour 0 needs none after Home.
    for (uint8_t at = MovedIndex(0, keys.front().code); at != colour; at = MovedIndex(at, step))
        keys.push_back({true, step});
    keys.push_back({false, KeyEnter});
    return keys;
}

void PickColour() {
    uint16_t buttons = 0;
    int16_t x = 0, y = 0;
    MouseHide();
    MouseStatus(buttons, State.SavedMouseX, State.SavedMouseY);
    // A leftover Esc or Enter would end the loop on its first pass.
    State.DialogAnswer = 0;

    OpenBox(20, 20, 293, 45);
    State.Box = BoxKind::Colours;
    ConfineMouse(30, 24, 284, 41);
    SetColor(Black);
    DrawStrip();
    MouseSetPosition(PointerX(State.DrawColour), PointerY);
    MouseShow();

    do {
        MouseStatus(buttons, x, y);
        if (KeyPressed()) {
            State.DialogAnswer = ReadKey();
            if (State.DialogAnswer == 0) {
                const uint8_t index = MovedIndex(IndexOf(x), ReadKey());
                MouseSetPosition(PointerX(index), PointerY);
                State.DialogAnswer = 0;
            }
        }
    } while (buttons == 0 && State.DialogAnswer != KeyEnter && State.DialogAnswer != KeyEsc);

    // x becomes the release position, so a press can still be dragged to another field.
    if (buttons != 0) WaitForButtonsUp(x, y);
    // Only x decides: every column left of the cancel field belongs to one colour.
    if (x < CancelX && State.DialogAnswer != KeyEsc) State.DrawColour = IndexOf(x);

    SetColor(State.DrawColour);
    MouseHide();
    // Lifts the pointer's confinement, so it must come before the saved position is restored.
    CloseBox();
    State.DialogAnswer = 0;
    MouseSetPosition(State.SavedMouseX, State.SavedMouseY);
    MouseShow();
}

} // namespace kleckso
