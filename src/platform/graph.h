#pragma once
// The 16-colour graphics device: an in-memory screen of palette indices 0 to 15, 640 pixels
// wide and 480, 350 or 200 high, shown by the active display (window or headless).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_format.h"

namespace kleckso {

// GraphResult codes.
constexpr int16_t grOk = 0;
constexpr int16_t grNotDetected = -2;   // no suitable adapter
constexpr int16_t grFileNotFound = -3;  // driver file missing
constexpr int16_t grInvalidDriver = -4; // driver file malformed
constexpr int16_t grInvalidMode = -10;  // mode not offered by the adapter
constexpr int16_t grError = -11;        // e.g. an image too large for ImageSize
constexpr int16_t grNoDisplay = -15;    // the window could not be opened

// Driver numbers.
constexpr int16_t DetectDriver = 0;
constexpr int16_t EGA = 3;
constexpr int16_t EGA64 = 4;
constexpr int16_t VGA = 9;
// The drivers of the EGA and VGA adapters, the 16-colour modes of 640 columns.
constexpr std::array<int16_t, 3> EgaVgaDrivers = {VGA, EGA64, EGA};

// The graphics modes, by mode number: the rows of the screen in each (EGA and VGA 0 and 1,
// VGA 2).
constexpr std::array<int16_t, 3> ModeHeights = {200, 350, 480};
// The rows of the screen in a mode; 0 for a mode there is not.
constexpr int HeightOfMode(uint16_t mode) {
    return mode < ModeHeights.size() ? ModeHeights[mode] : 0;
}
// The driver that goes with each mode, by mode number: the pair a switch of the command line
// sets, that every adapter offers for the modes it runs, and that a picture of the mode names.
constexpr std::array<int16_t, ModeHeights.size()> DriverOfMode = {EGA, EGA, VGA};

constexpr uint16_t NormalPut = 0;
constexpr uint16_t SolidFill = 1;
constexpr uint16_t LeftText = 0;
constexpr uint16_t CenterText = 1;

void DetectGraph(int16_t& driver, int16_t& mode);
void InitGraph(int16_t& driver, int16_t& mode, std::string_view path);
int16_t GraphResult();                   // reading clears it
std::string GraphErrorMsg(int16_t code); // German, code page 437
void CloseGraph();

int16_t GetMaxX();
int16_t GetMaxY();
// The palette in force since InitGraph and its colours' names, as the driver file gives them.
const Palette& GetPalette();
const ColourNames& GetColourNames();

void SetColor(uint16_t colour);
void SetFillStyle(uint16_t pattern, uint16_t colour);
void SetTextJustify(uint16_t horiz, uint16_t vert);
void OutTextXY(int16_t x, int16_t y, std::string_view text); // code page 437
uint16_t TextWidth(std::string_view text);

void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void Rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void Bar(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void ClearDevice();
uint8_t GetPixel(int16_t x, int16_t y);               // 0 off the screen
void PutPixel(int16_t x, int16_t y, uint16_t colour); // low four bits of colour

uint16_t ImageSize(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void GetImage(int16_t x1, int16_t y1, int16_t x2, int16_t y2, void* buffer);
void PutImage(int16_t x, int16_t y, const void* buffer, uint16_t mode);

// A rectangle's pixels, two to a byte, row by row: what undo keeps of a picture. The rectangle
// lies on the screen and begins and ends between two pixels (x1 even, x2 odd); packed holds
// (x2 - x1 + 1) / 2 bytes a row. A graphics operation, as GetImage is, that opens no box.
void SaveScreenPixels(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* packed);
// Puts back what SaveScreenPixels gave for the same rectangle; a graphics operation.
void RestoreScreenPixels(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* packed);

} // namespace kleckso
