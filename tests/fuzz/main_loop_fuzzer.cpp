// Arbitrary input scripts driving the whole program from its main loop, in a scratch directory
// beyond which the process can write nothing: no crash, no leak, no assertion, and the program
// either quits, waits at the script's end, or is cut off after a bounded number of polls.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fake_display.h"
#include "fuzz_support.h"
#include "harness.h"
#include "pictures/load_picture.h"
#include "platform/display.h"
#include "platform/services/script.h"
#include "shell/main_loop.h"

using namespace kleckso;

namespace {

int SavedArgc = 0;
char** SavedArgv = nullptr;

// Far more than a stroke or a dialog takes; a save's scan takes about 600,000.
constexpr uint64_t PollBudget = 3'000'000;

struct OutOfPolls {};

// The headless display, counting the polls of one input.
struct CountingDisplay final : FakeDisplay {
    uint64_t polls = 0;
    void Poll(PollKind, bool, bool) override {
        if (++polls > PollBudget) throw OutOfPolls{};
    }
};

// A small picture to find in the load dialog.
std::string SmallPicture() {
    std::string file("\x09\x00\x02\x00\xFF", 5);
    for (uint16_t x = 100; x < 140; ++x) {
        const char record[] = {static_cast<char>(x), 0, 50, 0, 4};
        file.append(record, 5);
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    SavedArgc = *argc;
    SavedArgv = *argv;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool confined = false;
    if (!confined) {
        ConfineWritesToScratch(SavedArgc, SavedArgv);
        confined = true;
    }
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (!LoadScriptText(script, error)) return 0; // the script parser's own target covers these
    UnloadScript();

    ClearScratchDirectory();
    EnterFuzzScratchDirectory();
    WriteScratchFile("BILD.KL!", SmallPicture());
    StartHeadless(script);
    SetDisplay(std::make_unique<CountingDisplay>());
    try {
        MainLoop();
    } catch (const ScriptEnded&) {
    } catch (const OutOfPolls&) {}
    StopHeadless();
    return 0;
}
