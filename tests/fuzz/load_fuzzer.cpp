// Arbitrary bytes as a picture file: the loader must neither crash nor leak, and must give what
// the reading rules give: the same screen and the same DialogAnswer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "harness.h"
#include "load_model.h"
#include "pictures/load_picture.h"
#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/services/script.h"
// The screen memory itself: compared at once rather than pixel by pixel, and kept between inputs.
#include "platform/core/screen.h"
#include "shared_state.h"

using namespace kleckso;

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "loader differs from the reading rules: %s\n", what);
    std::abort();
}

constexpr std::string_view AnswerTwoBoxes = "idle\nkey Enter\nidle\nkey Enter\n";

// What the harness leaves after switching graphics on in a mode, kept so that the driver file is
// read once per mode rather than once per input.
struct StartedMode {
    bool taken = false;
    ScreenState screen;
    MouseCore mouse;
    SharedState state;
};

void StartInMode(int16_t driver, int16_t mode) {
    static StartedMode started[3];
    StartedMode& s = started[mode];
    if (!s.taken) {
        StartHeadless(AnswerTwoBoxes, driver, mode);
        s.screen = Screen;
        s.mouse = Mouse;
        s.state = State;
        s.taken = true;
        return;
    }
    Screen = s.screen;
    Mouse = s.mouse;
    State = s.state;
    ClearKeyboard();
    Quiet = QuietCounter{};
    std::string error;
    if (!LoadScriptText(AnswerTwoBoxes, error)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterFuzzScratchDirectory();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    WriteScratchFile("FUZZ.KL!", bytes);
    constexpr int16_t Modes[3][2] = {{9, 2}, {3, 1}, {3, 0}};
    const auto& [driver, mode] = Modes[size % 3];

    // At most two boxes: the resolution notice and one error.
    StartInMode(driver, mode);
    const int maxY = GetMaxY();
    static std::vector<uint8_t> expected;
    expected.assign(static_cast<std::size_t>(640 * (maxY + 1)), 0);
    const ExpectedLoad outcome =
        ApplyReadingRules(bytes, static_cast<uint16_t>(mode), maxY, expected);

    LoadPictureFile("FUZZ", false);

    if (State.DialogAnswer != (outcome.failed ? 'J' : 0)) Fail("DialogAnswer");
    if (std::memcmp(Screen.pixels.data(), expected.data(), expected.size()) != 0) Fail("screen");
    return 0;
}
