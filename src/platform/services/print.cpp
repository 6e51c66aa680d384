#include "platform/services/print.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/cp437.h"
#include "platform/devices/active_display.h"
#include "platform/devices/notice.h"
#include "platform/devices/poll.h"
#include "platform/devices/print_cups.h"
#include "platform/files/pdf_file.h"

namespace kleckso {

namespace {

using Clock = std::chrono::steady_clock;

// Work done one piece after another on a thread of its own, which starts with the first piece.
class Errands {
  public:
    ~Errands() { Finish(); }
    void Add(std::function<void()> errand) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!thread.joinable()) thread = std::thread([this] { Run(); });
        waiting.push_back(std::move(errand));
        changed.notify_all();
    }
    // Every errand done, and the thread ended.
    void Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closing = true;
            changed.notify_all();
        }
        if (thread.joinable()) thread.join();
        closing = false;
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return closing || !waiting.empty(); });
            if (waiting.empty()) return;
            std::function<void()> errand = std::move(waiting.front());
            waiting.pop_front();
            lock.unlock();
            errand();
            lock.lock();
        }
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> waiting;
    bool closing = false;
    std::thread thread;
};

// Notices have their own thread, so that a refusal is told at once while a print still waits
// for its server.
Errands Printer, Notices;

// The last print that was taken (its key's time), and whether one is still on its way.
std::mutex PrintState;
std::optional<Clock::time_point> LastPrint;
bool OnItsWay = false;

void Tell(std::string message) {
    std::fprintf(stderr, "kleckso: %s\n", message.c_str());
    Notices.Add([message] { ShowNotice(message); });
}

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%d.%m.%Y", &local);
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

// What the print server made of it, in the classroom's words; the server's own reason as given.
std::string Outcome(const PrintResult& result, const std::string& name) {
    const std::string reason = result.reason.empty() ? "" : " (" + result.reason + ")";
    switch (result.outcome) {
    case PrintOutcome::Printed:
        return "Gedruckt: " + name + " (Drucker " + result.printer + ")";
    case PrintOutcome::NoLibrary:
        return "Nicht gedruckt: Die Druckbibliothek fehlt" + reason;
    case PrintOutcome::NoServer:
        return "Nicht gedruckt: Der Druckdienst l\xC3\xA4uft nicht" + reason;
    case PrintOutcome::NoAnswer:
        return "Nicht gedruckt: Der Druckserver hat nicht geantwortet";
    case PrintOutcome::NoPrinter:
        return "Nicht gedruckt: Den Drucker \xE2\x80\x9E" + result.printer +
               "\xE2\x80\x9C gibt es nicht";
    case PrintOutcome::NoDefaultPrinter:
        return "Nicht gedruckt: Es ist kein Standarddrucker eingerichtet";
    case PrintOutcome::Refused:
        break;
    }
    return "Nicht gedruckt: " + result.printer + ": " + result.reason;
}

// The screen as the key found it, printed off the poll.
struct PrintJob {
    std::vector<uint8_t> pixels;
    int rows = 0;
    Palette palette{};
    std::string name, caption, printer;
    std::optional<Clock::time_point> before; // the print before it, for a failure
};

void Print(const PrintJob& job) {
    const Clock::time_point deadline = Clock::now() + PrintTimeLimit;
    const std::string pdf = PrintPage(job.pixels.data(), job.rows, job.palette, job.caption);
    const std::string name = Cp437ToUtf8(job.name);
    const PrintResult result = SendToPrinter(job.printer, "KLECKSO " + name, pdf, deadline);
    {
        // Only a print that was taken starts the pause.
        std::lock_guard<std::mutex> lock(PrintState);
        OnItsWay = false;
        if (result.outcome != PrintOutcome::Printed) LastPrint = job.before;
    }
    Tell(Outcome(result, name));
}

// The print key: refused in the pause and while the last print is on its way; else the screen
// is copied as it is and sent.
void PrintKey() {
    const Clock::time_point now = Clock::now();
    const auto pause = std::chrono::seconds(Config.printPause);
    std::lock_guard<std::mutex> lock(PrintState);
    if (OnItsWay) {
        Tell("Nicht gedruckt: Der letzte Druck ist noch unterwegs");
        return;
    }
    if (LastPrint && now - *LastPrint < pause) {
        const auto left =
            std::chrono::duration_cast<std::chrono::seconds>(*LastPrint + pause - now).count() + 1;
        Tell("Nicht gedruckt: Der n\xC3\xA4"
             "chste Druck geht erst in " +
             std::to_string(left) + " s");
        return;
    }
    auto job = std::make_shared<PrintJob>();
    job->rows = Screen.maxY + 1;
    job->pixels.assign(Screen.pixels.begin(),
                       Screen.pixels.begin() +
                           static_cast<std::ptrdiff_t>(job->rows) * ScreenWidth);
    job->palette = PaperPalette(Screen.palette);
    job->name = PictureName();
    job->caption = PrintCaption();
    job->printer = Config.printer;
    job->before = LastPrint;
    LastPrint = now;
    OnItsWay = true;
    Printer.Add([job] { Print(*job); });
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

void FinishPrinting() {
    Printer.Finish();
    Notices.Finish();
}

void ResetPrinting() {
    SetPrintTaker(nullptr);
    FinishPrinting();
    std::lock_guard<std::mutex> lock(PrintState);
    LastPrint.reset();
    OnItsWay = false;
}

} // namespace kleckso
