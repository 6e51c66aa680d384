#pragma once
// The keyboard service: a buffer of code page 437 bytes; an extended key is 0 then its scan code.
#include <cstdint>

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

bool KeyPressed();          // never waits
uint8_t ReadKey();          // waits for a key
uint8_t UpCase(uint8_t ch); // a..z only
