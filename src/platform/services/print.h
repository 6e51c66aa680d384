#pragma once
// Inside the platform: Ctrl+P with printing on. The key notes the screen as it is and hands the
// page to a thread of its own, so that a print server that is slow or never answers holds
// nothing of the program; what became of each print (printed, refused for the pause, failed) is
// told in a short German notice and on standard error, never on the program's screen.
#include <chrono>
#include <string>

namespace kleckso {

// How long a print may wait for the print server before it is given up.
constexpr std::chrono::seconds PrintTimeLimit{5};

// From now on the print key prints (the classroom's "drucken = ja").
void StartPrinting();

// The caption of the page the screen would print now: the name of the picture it shows (or
// "ohne Namen") and the date.
std::string PrintCaption();

// Waits for a print on its way and the notices told (each bounded by its time limit): at the
// program's end, so that a print sent just before is not lost, and for tests.
void FinishPrinting();

// Forgets the last print and takes the print key no longer, for a test.
void ResetPrinting();

} // namespace kleckso
