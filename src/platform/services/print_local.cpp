#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/cp437.h"
#include "platform/devices/notice.h"
#include "platform/devices/print_cups.h"
#include "platform/files/pdf_file.h"
#include "platform/services/print.h"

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

} // namespace

void TellOfPrint(const std::string& message) {
    std::fprintf(stderr, "kleckso: %s\n", message.c_str());
    Notices.Add([message] { ShowNotice(message); });
}

// The page is made and sent off the poll; what became of it is told when the server answered,
// or the time limit passed.
void HandToPrinter(std::shared_ptr<const PrintJob> job) {
    Printer.Add([job] {
        const Clock::time_point deadline = Clock::now() + PrintTimeLimit;
        const std::string pdf =
            PrintPage(job->pixels.data(), job->rows, job->palette, job->caption);
        const std::string name = Cp437ToUtf8(job->name);
        const PrintResult result = SendToPrinter(job->printer, "KLECKSO " + name, pdf, deadline);
        PrintDone(*job, result.outcome == PrintOutcome::Printed);
        TellOfPrint(Outcome(result, name));
    });
}

void FinishPrinting() {
    Printer.Finish();
    Notices.Finish();
}

} // namespace kleckso
