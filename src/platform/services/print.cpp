#include "platform/services/print.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/devices/active_display.h"
#include "platform/devices/poll.h"

namespace kleckso {

namespace {

using Clock = std::chrono::steady_clock;

// The last print that was taken (its key's time), and whether one is still on its way.
std::mutex PrintState;
std::optional<Clock::time_point> LastPrint;
bool OnItsWay = false;

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Put together by hand: the page's runtime brings a whole date formatter of its own for
    // strftime, sent to every first visit for this one date.
    char text[36]; // room for any three numbers
    std::snprintf(text, sizeof text, "%02d.%02d.%d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900);
    return text;
}

// The name of the picture the screen shows, code page 437, without its folder (a picture the
// desktop handed over is named by its path) or its extension.
std::string PictureName() {
    std::string_view shown = PictureShown();
    shown = shown.substr(shown.rfind('/') + 1);
    if (shown.empty()) return "ohne Namen";
    return std::string(shown.substr(0, shown.rfind('.')));
}

// With the paper as the ground, the screen's black is left unprinted and its white is inked.
Palette PaperPalette(const Palette& screen) {
    Palette paper = screen;
    if (!Config.printOnWhite) return paper;
    for (Rgb& c : paper) {
        const bool black = c.r == 0 && c.g == 0 && c.b == 0;
        const bool white = c.r == 255 && c.g == 255 && c.b == 255;
        if (black) c = {255, 255, 255};
        if (white) c = {0, 0, 0};
    }
    return paper;
}

// Why the print key is refused now; empty when it prints. Takes the print when it does.
std::string Refusal(Clock::time_point now, std::optional<Clock::time_point>& before) {
    const auto pause = std::chrono::seconds(Config.printPause);
    std::lock_guard<std::mutex> lock(PrintState);
    if (OnItsWay) return "Nicht gedruckt: Der letzte Druck ist noch unterwegs";
    if (LastPrint && now - *LastPrint < pause) {
        const auto left =
            std::chrono::duration_cast<std::chrono::seconds>(*LastPrint + pause - now).count() + 1;
        return "Nicht gedruckt: Der n\xC3\xA4"
               "chste Druck geht erst in " +
               std::to_string(left) + " s";
    }
    before = LastPrint;
    LastPrint = now;
    OnItsWay = true;
    return "";
}

// The print key: refused in the pause and while the last print is on its way; else the screen
// is copied as it is and handed to the printer.
void PrintKey() {
    auto job = std::make_shared<PrintJob>();
    const std::string refusal = Refusal(Clock::now(), job->before);
    if (!refusal.empty()) {
        TellOfPrint(refusal);
        return;
    }
    job->rows = Screen.maxY + 1;
    job->pixels.assign(Screen.pixels.begin(),
                       Screen.pixels.begin() +
                           static_cast<std::ptrdiff_t>(job->rows) * ScreenWidth);
    job->palette = PaperPalette(Screen.palette);
    job->name = PictureName();
    job->caption = PrintCaption();
    job->printer = Config.printer;
    HandToPrinter(job);
}

} // namespace

void StartPrinting() {
    static bool finishAtExit = false;
    if (!finishAtExit) std::atexit(FinishPrinting);
    finishAtExit = true;
    SetPrintTaker(PrintKey);
}

std::string PrintCaption() {
    return PictureName() + "   " + Today();
}

void PrintDone(const PrintJob& job, bool printed) {
    std::lock_guard<std::mutex> lock(PrintState);
    OnItsWay = false;
    if (!printed) LastPrint = job.before;
}

void ResetPrinting() {
    SetPrintTaker(nullptr);
    FinishPrinting();
    std::lock_guard<std::mutex> lock(PrintState);
    LastPrint.reset();
    OnItsWay = false;
}

} // namespace kleckso
