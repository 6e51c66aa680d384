#pragma once
// The mouse driver: polled, never delivering events.
#include <cstdint>

namespace kleckso {

constexpr uint16_t LeftButton = 1;
constexpr uint16_t RightButton = 2;
constexpr uint16_t MiddleButton = 4;

int16_t MouseReset(); // -1 when a mouse is present
void MouseShow();
void MouseHide();
void MouseStatus(uint16_t& buttons, int16_t& x, int16_t& y);
void MouseSetPosition(int16_t x, int16_t y);
void MouseSetXRange(int16_t min, int16_t max);
void MouseSetYRange(int16_t min, int16_t max);

} // namespace kleckso
