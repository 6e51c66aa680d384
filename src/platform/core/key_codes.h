#pragma once
// The codes of the keys the program names: scan codes of extended keys, and control bytes.
#include <cstdint>

namespace kleckso {

constexpr uint8_t ScanF1 = 59;
constexpr uint8_t ScanHome = 71;
constexpr uint8_t ScanUp = 72;
constexpr uint8_t ScanLeft = 75;
constexpr uint8_t ScanRight = 77;
constexpr uint8_t ScanEnd = 79;
constexpr uint8_t ScanDown = 80;

constexpr uint8_t KeyBackspace = 8;
constexpr uint8_t KeyEnter = 13;
constexpr uint8_t KeyEsc = 27;

} // namespace kleckso
