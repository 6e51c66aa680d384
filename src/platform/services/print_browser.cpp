// Printing on the web page: the browser prints the canvas at once, so a print is taken as soon
// as it is handed over, and what the program says of it goes to the page's status line.
#include "platform/cp437.h"
#include "platform/devices/notice.h"
#include "platform/devices/page_print.h"
#include "platform/services/print.h"

namespace kleckso {

void TellOfPrint(const std::string& message) {
    ShowNotice(message);
}

void HandToPrinter(std::shared_ptr<const PrintJob> job) {
    PrintOnThePage(job->pixels.data(), job->rows, job->palette, job->caption);
    PrintDone(*job, true);
    TellOfPrint("Zum Drucken gegeben: " + Cp437ToUtf8(job->name));
}

void FinishPrinting() {}

} // namespace kleckso
