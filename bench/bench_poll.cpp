// The save scan polls the mouse and the keyboard once per pixel each: 614,400 polls a screen.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/services/script.h"

using namespace kleckso;

namespace {

constexpr int PixelsOfTheScreen = 640 * 480;

void ScanPolls(benchmark::State& state, const char* script) {
    SetDisplay(MakeHeadlessDisplay());
    uint16_t buttons;
    int16_t x, y;
    for (auto _ : state) {
        if (script != nullptr) {
            // Anew for each screen, so the idle never reaches its stuck limit.
            state.PauseTiming();
            std::string error;
            if (!LoadScriptText(script, error)) state.SkipWithError(error.c_str());
            state.ResumeTiming();
        }
        for (int pixel = 0; pixel < PixelsOfTheScreen; ++pixel) {
            benchmark::DoNotOptimize(KeyPressed());
            MouseStatus(buttons, x, y);
            benchmark::DoNotOptimize(buttons);
            NoteGraphicsOperation(); // the GetPixel of the scan
        }
    }
    UnloadScript();
}

void BM_SaveScanPollsHeadless(benchmark::State& state) {
    ScanPolls(state, nullptr);
}
void BM_SaveScanPollsScriptIdle(benchmark::State& state) {
    ScanPolls(state, "idle\nidle\n");
}

} // namespace

BENCHMARK(BM_SaveScanPollsHeadless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveScanPollsScriptIdle)->Unit(benchmark::kMillisecond);
