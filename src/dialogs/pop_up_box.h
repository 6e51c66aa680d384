#pragma once
// The single save-under pop-up box, and the confinement of the pointer while it is open.
#include <cstdint>

namespace kleckso {

// The grey of a box's panel: start-up makes it the fill of every box, and text drawn in it is
// erased.
constexpr uint8_t PanelColour = 7;
// The other colours of the palette that the program draws with, by name.
constexpr uint8_t Black = 0, Blue = 1, DarkGrey = 8, LightRed = 12, White = 15;

// The boxes of one line (the questions, the name field, the load browser, a save's or a load's
// notice) stand at the top left, from (LineBoxLeft, LineBoxTop) to their right end and
// LineBoxBottom, their text from (LineTextX, LineTextY). A press on one of their marks counts
// between the rows MarkBandAbove and MarkBandBelow, neither included.
constexpr int16_t LineBoxLeft = 20, LineBoxTop = 20, LineBoxBottom = 40;
constexpr int16_t LineTextX = 30, LineTextY = 30;
constexpr int16_t MarkBandAbove = 24, MarkBandBelow = 36;

void OpenBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// A box of one line that ends at right.
void OpenLineBox(int16_t right);
void CloseBox();
void ConfineMouse(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax);

} // namespace kleckso
