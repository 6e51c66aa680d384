#pragma once
// In-process tests: the headless platform driven by a script, with graphics on.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/graph.h"

using namespace kleckso;

// Thrown when the script runs out while the code under test still waits for input, so that a
// test fails instead of the process ending with 124.
struct ScriptEnded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Resets the shared state and the platform, loads the script (a bad script fails the test),
// selects the headless display and switches graphics on in the given mode, leaving what
// start-up leaves before the picture load: MouseReset done, CentreX/CentreY set,
// SetTextJustify(1, 1), SetFillStyle(1, 7), SetColor(0), DrawColour 15, pointer hidden.
void StartHeadless(std::string_view script, int16_t driver = VGA, int16_t mode = 2);
void StopHeadless();

// The screen as a string of hex digits, one line per row, for a rectangle (both corners
// included; off the screen reads 0); handy to compare before and after.
std::string ScreenRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
