/*
 * Sends a PDF to the CUPS server as one Print-Job request, with the library loaded at run time, so
 * that a machine without it gets a result instead of a program that won't start. SendToPrinter
 * loads the calls, connects, finds the default printer if none is named, and lets PrintJob send
 * the document. One deadline spans connecting and every wait for the server. The result is handed
 * by value from step to step, and Failed turns the library's last error into an outcome.
 */
#include "platform/devices/print_cups.h"

#include <cups/cups.h>

#include <mutex>
#include <string>

#include "platform/core/library_calls.h"

namespace kleckso {

namespace {

using Clock = std::chrono::steady_clock;

// The library's calls this sender makes, found when the first print loads it.
struct CupsCalls {
    // decltype takes each type from the CUPS headers without using the function, so the pointers
    // match the declarations and the program needs no link to the library.
    decltype(&cupsServer) server;
    decltype(&ippPort) port;
    decltype(&cupsEncryption) encryption;
    decltype(&cupsSetPasswordCB2) setPasswordCallback;
    decltype(&httpConnect2) connect;
    decltype(&httpSetTimeout) setTimeout;
    decltype(&httpClose) close;
    decltype(&httpAssembleURI) assembleUri;
    decltype(&cupsGetDefault2) defaultPrinter;
    decltype(&cupsUser) user;
    decltype(&ippNewRequest) newRequest;
    decltype(&ippAddString) addString;
    decltype(&ippDelete) deleteIpp;
    decltype(&ippLength) length;
    decltype(&cupsSendRequest) sendRequest;
    decltype(&cupsWriteRequestData) writeRequestData;
    decltype(&cupsGetResponse) getResponse;
    decltype(&cupsLastError) lastError;
    decltype(&cupsLastErrorString) lastErrorString;
};

// Loaded once for the program's life; nullptr with the reason when it cannot be.
const CupsCalls* LoadCups(std::string& reason) {
    // The attempt is made once, even when several threads print at the same time. A failure is
    // remembered too: later prints get the same reason, and a library installed meanwhile is found
    // only after a restart.
    static std::once_flag once;
    static CupsCalls calls;
    static bool loaded = false;
    static std::string failure;
    std::call_once(once, [] {
        // RTLD_NOW makes a library with unresolved symbols fail here, not in the middle of a
        // print. The handle is never closed, so the pointers stay valid.
        void* library = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            failure = dlerror();
            return;
        }
        CupsCalls& c = calls;
        // The chain stops at the first call not found. A partly filled table is never handed out,
        // because loaded then stays false.
        loaded = FindCall(library, "cupsServer", c.server) &&
                 FindCall(library, "ippPort", c.port) &&
                 FindCall(library, "cupsEncryption", c.encryption) &&
                 FindCall(library, "cupsSetPasswordCB2", c.setPasswordCallback) &&
                 FindCall(library, "httpConnect2", c.connect) &&
                 FindCall(library, "httpSetTimeout", c.setTimeout) &&
                 FindCall(library, "httpClose", c.close) &&
                 FindCall(library, "httpAssembleURI", c.assembleUri) &&
                 FindCall(library, "cupsGetDefault2", c.defaultPrinter) &&
                 FindCall(library, "cupsUser", c.user) &&
                 FindCall(library, "ippNewRequest", c.newRequest) &&
                 FindCall(library, "ippAddString", c.addString) &&
                 FindCall(library, "ippDelete", c.deleteIpp) &&
                 FindCall(library, "ippLength", c.length) &&
                 FindCall(library, "cupsSendRequest", c.sendRequest) &&
                 FindCall(library, "cupsWriteRequestData", c.writeRequestData) &&
                 FindCall(library, "cupsGetResponse", c.getResponse) &&
                 FindCall(library, "cupsLastError", c.lastError) &&
                 FindCall(library, "cupsLastErrorString", c.lastErrorString);
        if (!loaded) failure = "libcups.so.2: a call is missing";
    });
    // After a successful load this empties the caller's reason.
    reason = failure;
    return loaded ? &calls : nullptr;
}

// A deadline already passed gives 0, never a negative timeout.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// One exchange with the server, ended where the deadline passes.
struct Exchange {
    Clock::time_point deadline;
    // Set by GoOnWaiting, so that Failed can tell a wait broken off here from an error of the
    // server's.
    bool timedOut = false;
};

// Asked each time the server keeps the connection waiting: go on only before the deadline.
int GoOnWaiting(http_t*, void* data) {
    // The pointer is the one given to setTimeout; the Exchange it points to must live until the
    // connection is closed.
    Exchange& exchange = *static_cast<Exchange*>(data);
    if (Clock::now() < exchange.deadline) return 1;
    exchange.timedOut = true;
    return 0;
}

// A program without a terminal must never be asked for a password: none is given.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

// Reads the library's last error, so it must come before another request replaces that. Time is
// tested first, since a wait that was broken off leaves an error as well and would otherwise pass
// for a refusal. The clock is looked at besides the flag because the deadline can pass without the
// callback being asked.
PrintResult Failed(const CupsCalls& cups, const Exchange& exchange, PrintResult result) {
    if (exchange.timedOut || Clock::now() >= exchange.deadline) {
        result.outcome = PrintOutcome::NoAnswer;
    } else if (cups.lastError() == IPP_STATUS_ERROR_NOT_FOUND) {
        result.outcome =
            result.printer.empty() ? PrintOutcome::NoDefaultPrinter : PrintOutcome::NoPrinter;
    } else {
        result.outcome = PrintOutcome::Refused;
        // A connection that broke off leaves an error without words: its number is told then.
        const char* said = cups.lastErrorString();
        // Copied, because the text belongs to the library.
        result.reason = said != nullptr
                            ? std::string(said)
                            : "Fehler " + std::to_string(static_cast<int>(cups.lastError()));
    }
    return result;
}

// A Print-Job request with the document in it, to the printer's own resource.
PrintResult PrintJob(const CupsCalls& cups, http_t* http, const Exchange& exchange,
                     PrintResult result, std::string_view title, const std::string& pdf) {
    // The path the request is posted to; the URI below names the same printer inside the request,
    // with special characters encoded.
    const std::string resource = "/printers/" + result.printer;
    char uri[HTTP_MAX_URI];
    cups.assembleUri(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", cups.port(),
                     resource.c_str());
    ipp_t* request = cups.newRequest(IPP_OP_PRINT_JOB);
    // A string_view need not end in a zero byte, which the C call relies on.
    const std::string jobName(title);
    // The new request already holds its character set and language; IPP wants the printer's URI
    // directly after those.
    cups.addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    cups.addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                   cups.user());
    cups.addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, jobName.c_str());
    cups.addString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                   "application/pdf");
    // The request's length is its attributes' and the document's.
    http_status_t status =
        cups.sendRequest(http, request, resource.c_str(), cups.length(request) + pdf.size());
    // CONTINUE means the server is ready for the document. Any other status skips both the writing
    // and the wait for a response.
    if (status == HTTP_STATUS_CONTINUE)
        status = cups.writeRequestData(http, pdf.data(), pdf.size());
    ipp_t* response =
        status == HTTP_STATUS_CONTINUE ? cups.getResponse(http, resource.c_str()) : nullptr;
    // cupsSendRequest leaves the request with its caller, so it is freed here whether or not
    // sending worked.
    cups.deleteIpp(request);
    // A response can also carry a refusal, so its status counts as well; the successful ones are
    // those up to this value. Printed means that the server accepted the job, not that paper has
    // come out.
    const bool printed = response != nullptr && cups.lastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
    // ippDelete accepts null, which is what response holds after a failed exchange.
    cups.deleteIpp(response);
    if (!printed) return Failed(cups, exchange, result);
    result.outcome = PrintOutcome::Printed;
    return result;
}

} // namespace

PrintResult SendToPrinter(const std::string& printer, std::string_view title,
                          const std::string& pdf, Clock::time_point deadline) {
    PrintResult result;
    result.printer = printer;
    const CupsCalls* loaded = LoadCups(result.reason);
    if (loaded == nullptr) {
        result.outcome = PrintOutcome::NoLibrary;
        return result;
    }
    const CupsCalls& cups = *loaded;
    // Set before connecting, so that a server asking for a login ends the request instead of
    // prompting. CUPS keeps this callback per thread, and setting it at each print covers
    // whichever thread is printing.
    cups.setPasswordCallback(NoPassword, nullptr);
    Exchange exchange{deadline};
    int cancel = 0;
    // AF_UNSPEC allows IPv4 and IPv6. cancel stays 0, so only the timeout, the time left to the
    // deadline, cuts the attempt short.
    http_t* http = cups.connect(cups.server(), cups.port(), nullptr, AF_UNSPEC, cups.encryption(),
                                1, MillisecondsLeft(deadline), &cancel);
    if (http == nullptr) {
        result.outcome = Clock::now() >= deadline ? PrintOutcome::NoAnswer : PrintOutcome::NoServer;
        // Here the reason is the server's name, not an error text.
        result.reason = cups.server();
        return result;
    }
    // The callback is asked every quarter of a second while the server keeps silent.
    cups.setTimeout(http, 0.25, GoOnWaiting, &exchange);
    if (result.printer.empty()) {
        const char* named = cups.defaultPrinter(http);
        if (named == nullptr) {
            // Without an error the server simply has no default printer.
            const bool answered = cups.lastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
            result = Failed(cups, exchange, result);
            if (result.outcome == PrintOutcome::Refused && answered)
                result.outcome = PrintOutcome::NoDefaultPrinter;
            cups.close(http);
            return result;
        }
        // Kept in the result, so that PrintJob can address the printer and the caller learns which
        // one was chosen.
        result.printer = named;
    }
    result = PrintJob(cups, http, exchange, result, title, pdf);
    // Closed before exchange goes out of scope, since the connection's callback still points to
    // it.
    cups.close(http);
    return result;
}

} // namespace kleckso
