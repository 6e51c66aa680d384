#pragma once
// Inside the platform: a page handed to the print server (CUPS), which knows the printers of the
// machine and of its network. Its library is loaded by the first print, so that a program that
// never prints never carries it.
#include <chrono>
#include <string>
#include <string_view>

namespace kleckso {

enum class PrintOutcome {
    Printed,          // the server took the job
    NoLibrary,        // the print server's library is not installed
    NoServer,         // no print server runs where the machine's settings point
    NoAnswer,         // it did not answer before the deadline
    NoPrinter,        // it has no printer of that name
    NoDefaultPrinter, // no printer was named and it has no default one
    Refused,          // it refused the job
};

struct PrintResult {
    PrintOutcome outcome = PrintOutcome::Refused;
    std::string printer; // the queue that was asked
    std::string reason;  // the system's or the server's own words, where it gave any
};

// The PDF as one job of the named printer, or of the default one when printer is empty. Waits
// for the server no longer than the deadline. Safe to call from a thread of its own.
PrintResult SendToPrinter(const std::string& printer, std::string_view title,
                          const std::string& pdf, std::chrono::steady_clock::time_point deadline);

} // namespace kleckso
