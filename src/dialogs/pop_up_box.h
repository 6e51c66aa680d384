#pragma once
// The single save-under pop-up box, and the confinement of the pointer while it is open.
#include <cstdint>

namespace kleckso {

void OpenBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void CloseBox();
void ConfineMouse(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax);

} // namespace kleckso
