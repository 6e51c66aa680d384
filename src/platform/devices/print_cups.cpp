// The page handed to CUPS, which knows the printers of the machine and of its network.
#include <cups/cups.h>

#include "platform/devices/print.h"

namespace kleckso {

// True means CUPS has taken the whole job, not that a page has come out.
bool SendToPrinter(const std::string& printer, std::string_view title, const std::string& pdf,
                   std::string& error) {
    cups_dest_t* dest =
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.empty() ? nullptr : printer.c_str(), nullptr);
    if (dest == nullptr) {
        error = printer.empty() ? "there is no default printer"
                                : "there is no printer \"" + printer + "\"";
        // Statuses up to this one are successes, whose text would explain nothing.
        if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
            error += std::string(" (") + cupsLastErrorString() + ")";
        return false;
    }
    // The name is copied out because cupsFreeDests releases it with dest.
    const std::string name = dest->name;
    cupsFreeDests(1, dest);
    const std::string jobTitle(title);
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.c_str(), jobTitle.c_str(), 0, nullptr);
    if (job == 0) {
        error = name + ": " + cupsLastErrorString();
        return false;
    }
    // The chain stops at the first step that fails; the 1 marks the job's last document.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.c_str(), job, jobTitle.c_str(), CUPS_FORMAT_PDF,
                          1) != HTTP_STATUS_CONTINUE ||
        cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data(), pdf.size()) != HTTP_STATUS_CONTINUE ||
        cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str()) != IPP_STATUS_OK) {
        // The error text is fetched first, since the cancel is a request of its own and can
        // replace it. Without the cancel an unfinished job could stay in the queue.
        error = name + ": " + cupsLastErrorString();
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
        return false;
    }
    return true;
}

} // namespace kleckso
