#include "dialogs/pop_up_box.h"

#include <cassert>

#include "platform/graph.h"
#include "platform/memory.h"
#include "platform/mouse.h"
#include "platform/process.h"
#include "shared_state.h"

namespace kleckso {

namespace {
constexpr uint16_t PanelShadow = DarkGrey; // bottom and right frame lines
constexpr uint16_t PanelLight = White;     // top and left frame lines
constexpr uint8_t HeapOverflow = 203;

// Nothing of the box has been drawn; the message belongs on the text screen.
[[noreturn]] void HaltOutOfMemory() {
    CloseGraph();
    WriteLn("KLECKSO! Speicher voll: kein Platz f\x81r das Dialogfeld.");
    Halt(HeapOverflow);
}
} // namespace

void OpenBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    assert(!State.BoxOpen && "a second box would lose the first one's picture and memory");
    assert(x1 < x2 && y1 < y2);

    State.BoxImageSize = ImageSize(x1, y1, x2, y2);
    assert(State.BoxImageSize != 0 && "rectangle too large for an image");
    State.BoxImage = GetMem(State.BoxImageSize);
    if (State.BoxImage == nullptr) HaltOutOfMemory();
    GetImage(x1, y1, x2, y2, State.BoxImage);

    Bar(x1, y1, x2, y2);
    // The frame lies one pixel inside the rectangle.
    const auto left = static_cast<int16_t>(x1 + 1);
    const auto top = static_cast<int16_t>(y1 + 1);
    const auto right = static_cast<int16_t>(x2 - 1);
    const auto bottom = static_cast<int16_t>(y2 - 1);
    SetColor(PanelShadow);
    Line(left, bottom, right, bottom);
    Line(right, top, right, bottom);
    // The light lines come last, so they own the corners they share with the dark ones.
    SetColor(PanelLight);
    Line(left, top, right, top);
    Line(left, top, left, bottom);

    State.BoxX = x1;
    State.BoxY = y1;
    State.BoxOpen = true;
}

void OpenLineBox(int16_t right) {
    OpenBox(LineBoxLeft, LineBoxTop, right, LineBoxBottom);
}

void CloseBox() {
    assert(State.BoxOpen && "CloseBox with no box open");

    PutImage(State.BoxX, State.BoxY, State.BoxImage, NormalPut);
    MouseSetXRange(0, GetMaxX());
    MouseSetYRange(0, GetMaxY());
    FreeMem(State.BoxImage, State.BoxImageSize);

    State.BoxImage = nullptr;
    State.BoxOpen = false;
    State.Box = BoxKind::None;
}

void ConfineMouse(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax) {
    assert(State.BoxOpen && "the pointer is confined only while a box is open");
    MouseSetXRange(xMin, xMax);
    MouseSetYRange(yMin, yMax);
}

} // namespace kleckso
