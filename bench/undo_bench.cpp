// Undo's memory and time, headless and in-process: the steps the program keeps (the squares a
// command changed) beside the way it kept them before (the whole screen before every command,
// packed two pixels to a byte, kept here as the baseline), for short strokes, strokes across the
// whole screen and commands that change every pixel; then what a stroke and a Ctrl+Z cost with
// undo off, with the squares and with whole screens, in interleaved rounds (medians).
//
//   undo_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/core/settings.h"
#include "shell/undo.h"

using namespace kleckso;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Steps = 100;

// The baseline: the whole screen before each command, dropped again when nothing changed.
struct WholeScreens {
    std::deque<std::vector<uint8_t>> screens;

    static std::vector<uint8_t> Screen() {
        std::vector<uint8_t> packed(static_cast<std::size_t>(GetMaxX() + 1) *
                                    static_cast<std::size_t>(GetMaxY() + 1) / 2);
        SaveScreenPixels(0, 0, GetMaxX(), GetMaxY(), packed.data());
        return packed;
    }
    void Begin() {
        screens.push_back(Screen());
        while (screens.size() > Steps) screens.pop_front();
    }
    void End() {
        if (Screen() == screens.back()) screens.pop_back();
    }
    void Undo() {
        if (screens.empty()) return;
        RestoreScreenPixels(0, 0, GetMaxX(), GetMaxY(), screens.back().data());
        screens.pop_back();
    }
    std::size_t Bytes() const {
        std::size_t bytes = 0;
        for (const std::vector<uint8_t>& screen : screens) bytes += screen.capacity();
        return bytes;
    }
};

std::size_t Bytes(const UndoHistory& history) {
    std::size_t bytes = history.change.pixels.capacity() +
                        history.change.squares.capacity() * sizeof(uint16_t) +
                        history.kept.capacity() / 8;
    for (const UndoStep& step : history.steps)
        bytes += step.pixels.capacity() + step.squares.capacity() * sizeof(uint16_t);
    return bytes;
}

struct Point {
    int16_t x, y;
};
using Stroke = std::vector<Point>;

// A short stroke of about 30 by 10 pixels, as a hand draws it: a point at every poll.
Stroke ShortStroke(std::mt19937& random) {
    const auto x = static_cast<int16_t>(std::uniform_int_distribution<int>(0, 600)(random));
    const auto y = static_cast<int16_t>(std::uniform_int_distribution<int>(0, 460)(random));
    Stroke stroke;
    for (int i = 0; i <= 15; ++i)
        stroke.push_back({static_cast<int16_t>(x + 2 * i), static_cast<int16_t>(y + (i * 2) % 10)});
    return stroke;
}

// From one corner of the screen to the other, 60 polls on the way.
Stroke AcrossTheScreen(std::mt19937& random) {
    const bool down = std::uniform_int_distribution<int>(0, 1)(random) == 1;
    Stroke stroke;
    for (int i = 0; i <= 60; ++i) {
        const auto x = static_cast<int16_t>(639 * i / 60);
        const auto y = static_cast<int16_t>(down ? 479 * i / 60 : 479 - 479 * i / 60);
        stroke.push_back({x, y});
    }
    return stroke;
}

uint16_t Colour = 1;

void Lines(const Stroke& stroke, UndoHistory* history) {
    Colour = static_cast<uint16_t>(Colour % 15 + 1);
    SetColor(Colour);
    for (std::size_t i = 1; i < stroke.size(); ++i) {
        if (history != nullptr)
            BeforeLine(*history, stroke[i - 1].x, stroke[i - 1].y, stroke[i].x, stroke[i].y);
        Line(stroke[i - 1].x, stroke[i - 1].y, stroke[i].x, stroke[i].y);
    }
}

// A load or a clear: every pixel changes.
void EveryPixel(UndoHistory* /*unused*/) {
    Colour = static_cast<uint16_t>(Colour % 15 + 1);
    SetFillStyle(SolidFill, Colour);
    Bar(0, 0, GetMaxX(), GetMaxY());
}

enum class Way { Off, Squares, WholeScreens };

struct Run {
    UndoHistory history;
    WholeScreens whole;
};

// One command the way undo is kept; Off runs the program's code with the setting off.
void Command(Run& run, Way way, const std::function<void(UndoHistory*)>& draw, Drawing drawing) {
    if (way == Way::WholeScreens) {
        run.whole.Begin();
        draw(nullptr);
        run.whole.End();
        return;
    }
    Config.undo = way == Way::Squares;
    BeginChange(run.history, drawing);
    draw(&run.history);
    EndChange(run.history);
}

void Start() {
    StartHeadless("");
    Config.steps = Steps;
}

struct Memory {
    std::size_t squares, whole;
};

Memory MemoryOf(const std::function<void(Run&, Way, std::mt19937&)>& command) {
    Memory memory{};
    for (const Way way : {Way::Squares, Way::WholeScreens}) {
        Start();
        Run run;
        std::mt19937 random(1);
        for (int i = 0; i < Steps; ++i) command(run, way, random);
        (way == Way::Squares ? memory.squares : memory.whole) =
            way == Way::Squares ? Bytes(run.history) : run.whole.Bytes();
        StopHeadless();
    }
    return memory;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds a command, with a full history of such commands behind it.
double TimeOf(Way way, const std::function<void(Run&, Way, std::mt19937&)>& command, int count) {
    Start();
    Run run;
    std::mt19937 random(2);
    for (int i = 0; i < Steps; ++i) command(run, way, random);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) command(run, way, random);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    StopHeadless();
    return ms / count;
}

// Milliseconds a Ctrl+Z of such commands.
double UndoTimeOf(Way way, const std::function<void(Run&, Way, std::mt19937&)>& command) {
    Start();
    Run run;
    std::mt19937 random(3);
    for (int i = 0; i < Steps; ++i) command(run, way, random);
    const auto start = Clock::now();
    for (int i = 0; i < Steps; ++i) {
        if (way == Way::WholeScreens)
            run.whole.Undo();
        else
            UndoLastChange(run.history);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    StopHeadless();
    return ms / Steps;
}

// Commands that each draw a stroke of those that make gives.
std::function<void(Run&, Way, std::mt19937&)> Strokes(Stroke (*make)(std::mt19937&)) {
    return [make](Run& run, Way way, std::mt19937& random) {
        const Stroke stroke = make(random);
        Command(
            run, way, [&](UndoHistory* h) { Lines(stroke, h); }, Drawing::ByLines);
    };
}

struct Kind {
    const char* name;
    std::function<void(Run&, Way, std::mt19937&)> command;
    int count; // commands a timed round
};

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const Kind kinds[] = {
        {"short strokes (30x10, 15 polls)", Strokes(ShortStroke), 2000},
        {"strokes across the screen (60 polls)", Strokes(AcrossTheScreen), 1000},
        {"clears and loads (every pixel)",
         [](Run& run, Way way, std::mt19937&) { Command(run, way, EveryPixel, Drawing::Anywhere); },
         200},
    };

    std::printf("Undo's memory after %d steps, KiB (the program's steps / whole screens, as "
                "before)\n",
                Steps);
    for (const Kind& kind : kinds) {
        const Memory memory = MemoryOf(kind.command);
        std::printf("  %-40s %10.1f %12.1f\n", kind.name,
                    static_cast<double>(memory.squares) / 1024.0,
                    static_cast<double>(memory.whole) / 1024.0);
    }

    std::printf("\nA command's time, ms (medians of %d interleaved rounds; + is the cost above "
                "undo off)\n",
                rounds);
    std::printf("  %-40s %10s %18s %18s\n", "", "undo off", "squares", "whole screens");
    for (const Kind& kind : kinds) {
        std::vector<double> off, squares, whole;
        for (int round = 0; round < rounds; ++round) {
            off.push_back(TimeOf(Way::Off, kind.command, kind.count));
            squares.push_back(TimeOf(Way::Squares, kind.command, kind.count));
            whole.push_back(TimeOf(Way::WholeScreens, kind.command, kind.count));
        }
        const double o = Median(off), s = Median(squares), w = Median(whole);
        std::printf("  %-40s %10.4f %9.4f (+%.4f) %9.4f (+%.4f)\n", kind.name, o, s, s - o, w,
                    w - o);
    }

    std::printf("\nCtrl+Z, ms (medians of %d rounds)\n", rounds);
    std::printf("  %-40s %10s %18s\n", "", "squares", "whole screens");
    for (const Kind& kind : kinds) {
        std::vector<double> squares, whole;
        for (int round = 0; round < rounds; ++round) {
            squares.push_back(UndoTimeOf(Way::Squares, kind.command));
            whole.push_back(UndoTimeOf(Way::WholeScreens, kind.command));
        }
        std::printf("  %-40s %10.4f %18.4f\n", kind.name, Median(squares), Median(whole));
    }
    return 0;
}
