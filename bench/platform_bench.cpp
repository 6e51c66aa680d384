// What polling costs the program, and how soon a drawn stroke is on the window.
// The window runs on whatever SDL finds: SDL_VIDEODRIVER=offscreen, or an X server in DISPLAY.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/devices/window.h"
#include "platform/display.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"

using namespace kleckso;

namespace {

// Measures how much polling the mouse and keyboard adds to a scan of the whole screen, and how
// long a drawn change takes to reach the window. Each benchmark starts with OpenGraphics, which
// resets the global state they share within one process, and closes graphics after its loop. The
// two latency benchmarks draw, keep calling MouseStatus, and watch the frame count in
// WindowPresentFigures; a changed count yields a sample, lastShownUs minus a WindowClockUs stamp
// taken around the drawing.
enum class Where { Headless, Window };

// On failure the benchmark is already marked as skipped, and the caller must return without
// entering its loop or closing graphics.
bool OpenGraphics(Where where, benchmark::State& state) {
    // Replaced before the display is set and graphics start, so that nothing from the previous
    // benchmark carries over.
    Screen = ScreenState{};
    Mouse = MouseCore{};
    Quiet = QuietCounter{};
    Config = Settings{};
    ClearKeyboard();
    SetDisplay(where == Where::Window ? MakeWindowDisplay() : MakeHeadlessDisplay());
    int16_t driver = VGA, mode = 2;
    InitGraph(driver, mode, KLECKSO_SOURCE_DIR "/data/");
    const int16_t result = GraphResult();
    if (result != grOk) {
        state.SkipWithError(("InitGraph: " + GraphErrorMsg(result)).c_str());
        return false;
    }
    MouseReset();
    return true;
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The save scan: MouseStatus and KeyPressed before each of the 307,200 GetPixel calls.
void SaveScanPolls(benchmark::State& state, Where where) {
    if (!OpenGraphics(where, state)) return;
    using Clock = std::chrono::steady_clock;
    // The first pass polls and reads pixels, the second only reads them in the same order, so the
    // difference is the cost of polling: 12 ms against 2 ms gives a polling_ms of 10.
    double scanMs = 0, pixelsMs = 0;
    for (auto _ : state) {
        uint32_t sum = 0;
        const auto start = Clock::now();
        for (int16_t x = 0; x < ScreenWidth; ++x) {
            for (int16_t y = 0; y <= Screen.maxY; ++y) {
                uint16_t buttons = 0;
                int16_t mx = 0, my = 0;
                MouseStatus(buttons, mx, my);
                // A key that arrives during the scan is thrown away, so the following polls do not
                // keep finding it.
                if (KeyPressed()) ClearKeyboard();
                sum += GetPixel(x, y);
            }
        }
        const auto scanned = Clock::now();
        for (int16_t x = 0; x < ScreenWidth; ++x) {
            for (int16_t y = 0; y <= Screen.maxY; ++y) sum += GetPixel(x, y);
        }
        const auto end = Clock::now();
        benchmark::DoNotOptimize(sum);
        scanMs += Ms(scanned - start);
        pixelsMs += Ms(end - scanned);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["scan_ms"] = scanMs / n;
    state.counters["getpixel_ms"] = pixelsMs / n;
    state.counters["polling_ms"] = (scanMs - pixelsMs) / n;
    // Two polls a pixel: 2 * 640 * 480 = 614,400 when maxY is 479.
    state.counters["polls"] = 2.0 * ScreenWidth * (Screen.maxY + 1);
    CloseGraph();
}
BENCHMARK_CAPTURE(SaveScanPolls, headless, Where::Headless)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SaveScanPolls, window, Where::Window)->Unit(benchmark::kMillisecond);

// The stroke loop: MouseStatus, then a segment, as fast as the machine allows. A sample is the
// time from the first segment not yet on the window to the end of the frame that shows it.
void StrokeLatency(benchmark::State& state) {
    if (!OpenGraphics(Where::Window, state)) return;
    SetColor(15);
    double sumMs = 0, maxMs = 0, costMs = 0;
    int64_t samples = 0;
    // -1 means that no segment is waiting to be shown.
    int64_t firstUnshownUs = -1;
    uint64_t frames = WindowPresentFigures().frames;
    int16_t lastX = 320, lastY = 240;
    double angle = 0;
    for (auto _ : state) {
        uint16_t buttons = 0;
        int16_t x = 0, y = 0;
        MouseStatus(buttons, x, y);
        const PresentFigures figures = WindowPresentFigures();
        // Checked before this turn's Line, so the pending stamp belongs to an earlier segment. A
        // segment stamped at 5,000 us and shown at 21,000 us gives 16 ms. Several frames between
        // two polls make one sample, timed by the last of them.
        if (figures.frames != frames) {
            frames = figures.frames;
            if (firstUnshownUs >= 0) {
                const double ms = static_cast<double>(figures.lastShownUs - firstUnshownUs) / 1000;
                sumMs += ms;
                maxMs = std::max(maxMs, ms);
                costMs += static_cast<double>(figures.lastCostUs) / 1000;
                ++samples;
                firstUnshownUs = -1;
            }
        }
        angle += 0.001;
        // The first segment runs from the centre to (519, 240), as the cast cuts off the fraction;
        // after that the pen follows a circle of radius 200, about 0.2 pixels a turn.
        const auto nextX = static_cast<int16_t>(320 + 200 * std::cos(angle));
        const auto nextY = static_cast<int16_t>(240 + 200 * std::sin(angle));
        Line(lastX, lastY, nextX, nextY);
        // Later segments keep the first stamp, so a sample measures the one that has waited
        // longest.
        if (firstUnshownUs < 0) firstUnshownUs = WindowClockUs();
        lastX = nextX;
        lastY = nextY;
    }
    // At least 1, so a run without a sample does not divide by zero.
    const double n = static_cast<double>(std::max<int64_t>(samples, 1));
    state.counters["frames"] = static_cast<double>(samples);
    state.counters["mean_latency_ms"] = sumMs / n;
    state.counters["max_latency_ms"] = maxMs;
    state.counters["frame_cost_ms"] = costMs / n;
    CloseGraph();
}
// One iteration draws a single short segment, so the run needs a minimum time to span many frames.
BENCHMARK(StrokeLatency)->MinTime(3.0);

// A dialog draws, then waits for input: the change is shown as soon as the program waits.
void ShowWhenWaiting(benchmark::State& state) {
    if (!OpenGraphics(Where::Window, state)) return;
    double sumMs = 0, maxMs = 0;
    int64_t samples = 0;
    uint16_t colour = 1;
    for (auto _ : state) {
        // Taken before PutPixel, so the sample includes the drawing itself.
        const int64_t drawnUs = WindowClockUs();
        PutPixel(10, 10, colour);
        // Cycles through 1 to 15 (15 % 15 + 1 is 1 again), so each PutPixel really changes the
        // pixel.
        colour = static_cast<uint16_t>(colour % 15 + 1);
        const uint64_t frames = WindowPresentFigures().frames;
        // Has no time limit: it ends only when the frame count moves on from the value read after
        // drawing.
        while (WindowPresentFigures().frames == frames) {
            uint16_t buttons = 0;
            int16_t x = 0, y = 0;
            MouseStatus(buttons, x, y);
        }
        const double ms = static_cast<double>(WindowPresentFigures().lastShownUs - drawnUs) / 1000;
        sumMs += ms;
        maxMs = std::max(maxMs, ms);
        ++samples;
    }
    state.counters["mean_latency_ms"] = sumMs / static_cast<double>(samples);
    state.counters["max_latency_ms"] = maxMs;
    CloseGraph();
}
// The count is fixed because each iteration waits for a frame; it also keeps samples above zero
// for the division.
BENCHMARK(ShowWhenWaiting)->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
