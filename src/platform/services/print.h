#pragma once
// Inside the platform: Ctrl+P with printing on. The key notes the screen as it is and hands the
// page to a thread of its own, so that a print server that is slow or never answers holds
// nothing of the program; what became of each print (printed, refused for the pause, failed) is
// told in a short German notice and on standard error, never on the program's screen.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_format.h"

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

// The screen as the print key found it, on the paper's ground, with its caption.
struct PrintJob {
    std::vector<uint8_t> pixels; // 640 x rows palette indices
    int rows = 0;
    Palette palette{};
    std::string name, caption, printer;                          // name and caption: code page 437
    std::optional<std::chrono::steady_clock::time_point> before; // the print before it
};
// Where the host prints it: on the desktop the print server, off the poll; on the web page the
// browser. It tells what became of the print and calls PrintDone.
void HandToPrinter(std::shared_ptr<const PrintJob> job);
// A print's end: only a print that was taken starts the pause.
void PrintDone(const PrintJob& job, bool printed);
// What became of a print, in the classroom's words, where the person sees it: a notice on the
// desktop and standard error; on the web page its status line.
void TellOfPrint(const std::string& message);

} // namespace kleckso
