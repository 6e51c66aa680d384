// Arbitrary bytes as a picture file: the loader must neither crash nor leak, and must give what
// the reading rules give: the same screen and the same DialogAnswer.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "load_model.h"
#include "pictures/load_picture.h"
#include "shared_state.h"

using namespace kleckso;

namespace {

char ScratchDir[] = "/tmp/kleckso-fuzz-XXXXXX";

void RemoveScratchDirectory() {
    unlink("FUZZ.KL!");
    rmdir(ScratchDir);
}

// The file is written here; corpus paths given to the fuzzer must therefore be absolute.
void EnterScratchDirectory() {
    static bool entered = false;
    if (entered) return;
    if (mkdtemp(ScratchDir) == nullptr || chdir(ScratchDir) != 0) abort();
    std::atexit(RemoveScratchDirectory);
    entered = true;
}

void Fail(const char* what) {
    std::fprintf(stderr, "loader differs from the reading rules: %s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterScratchDirectory();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out("FUZZ.KL!", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    constexpr int16_t Modes[3][2] = {{9, 2}, {3, 1}, {3, 0}};
    const auto& [driver, mode] = Modes[size % 3];

    // At most two boxes: the resolution notice and one error.
    StartHeadless("idle\nkey Enter\nidle\nkey Enter\n", driver, mode);
    const int maxY = GetMaxY();
    std::vector<uint8_t> expected(static_cast<std::size_t>(640 * (maxY + 1)), 0);
    const ExpectedLoad outcome =
        ApplyReadingRules(bytes, static_cast<uint16_t>(mode), maxY, expected);

    LoadPictureFile("FUZZ", false);

    if (State.DialogAnswer != (outcome.failed ? 'J' : 0)) Fail("DialogAnswer");
    for (int y = 0; y <= maxY; ++y)
        for (int x = 0; x < 640; ++x)
            if (GetPixel(static_cast<int16_t>(x), static_cast<int16_t>(y)) !=
                expected[static_cast<std::size_t>(y) * 640 + x])
                Fail("screen");
    StopHeadless();
    return 0;
}
