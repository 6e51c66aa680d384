#pragma once
// The codes a PC keyboard gives: control bytes, and the scan codes of extended keys (which the
// keyboard service gives as 0 and then the scan code). The script's key names and the window's
// key table both take them from here.
#include <cstdint>

namespace kleckso {

constexpr uint8_t KeyCtrlBreak = 3;
constexpr uint8_t KeyBackspace = 8;
constexpr uint8_t KeyTab = 9;
constexpr uint8_t KeyCtrlEnter = 10;
constexpr uint8_t KeyEnter = 13;
constexpr uint8_t KeyCtrlP = 16; // print, where the platform takes it
constexpr uint8_t KeyCtrlZ = 26; // undo, where it is switched on
constexpr uint8_t KeyEsc = 27;
constexpr uint8_t KeySpace = 32;
constexpr uint8_t KeyCtrlBackspace = 127;

constexpr uint8_t ScanShiftTab = 15;
// F1 to F10 in turn from each of these, alone and with Shift, Ctrl and Alt.
constexpr uint8_t ScanF1 = 59;
constexpr uint8_t ScanShiftF1 = 84;
constexpr uint8_t ScanCtrlF1 = 94;
constexpr uint8_t ScanAltF1 = 104;
constexpr uint8_t ScanHome = 71;
constexpr uint8_t ScanUp = 72;
constexpr uint8_t ScanPageUp = 73;
constexpr uint8_t ScanLeft = 75;
constexpr uint8_t ScanRight = 77;
constexpr uint8_t ScanEnd = 79;
constexpr uint8_t ScanDown = 80;
constexpr uint8_t ScanPageDown = 81;
constexpr uint8_t ScanInsert = 82;
constexpr uint8_t ScanDelete = 83;
constexpr uint8_t ScanCtrlLeft = 115;
constexpr uint8_t ScanCtrlRight = 116;
constexpr uint8_t ScanCtrlEnd = 117;
constexpr uint8_t ScanCtrlPageDown = 118;
constexpr uint8_t ScanCtrlHome = 119;
// Alt+1 to Alt+9, then Alt+0.
constexpr uint8_t ScanAltOne = 120;
constexpr uint8_t ScanAltZero = 129;
constexpr uint8_t ScanCtrlPageUp = 132;

// Function key n (1 to 10) from the scan code of F1 of its modifier.
constexpr uint8_t FunctionKey(uint8_t f1, int n) {
    return static_cast<uint8_t>(f1 + n - 1);
}

} // namespace kleckso
