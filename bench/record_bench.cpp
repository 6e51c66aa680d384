// What recording a session costs. Prints, side by side without and with the recorder:
// - polls a second of the save scan (a KeyPressed and a MouseStatus per pixel, no input);
// - polls a second with a change of the mouse at every MouseStatus poll (a script of moves),
//   the recorder's worst case: one line a poll;
// and the bytes a minute of ordinary painting writes: strokes of a mouse that reports 125
// positions a second while it moves, two thirds of the time drawing and a third of pauses in
// which the program waits, with as many polls between two positions as the held-button loop
// makes in 8 ms at the poll rate measured first.
//
//   record_bench [directory]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/input_state.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/services/record.h"
#include "platform/services/script.h"

using namespace kleckso;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Pixels = 640 * 480;
constexpr int Rounds = 5;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void StartOrStop(const std::string& recording) {
    std::string error;
    if (!recording.empty() && !StartRecording(recording, error)) {
        std::fprintf(stderr, "%s: %s\n", recording.c_str(), error.c_str());
        std::exit(1);
    }
}

// Polls a second of one save scan.
double ScanPollsPerSecond(const std::string& recording) {
    SetDisplay(MakeHeadlessDisplay());
    StartOrStop(recording);
    uint16_t buttons = 0;
    int16_t x = 0, y = 0;
    const auto start = Clock::now();
    for (int pixel = 0; pixel < Pixels; ++pixel) {
        (void)KeyPressed();
        MouseStatus(buttons, x, y);
        NoteGraphicsOperation(); // the GetPixel of the scan
    }
    const double seconds = Seconds(start);
    StopRecording();
    return 2.0 * Pixels / seconds;
}

std::string MovesScript(int moves) {
    std::string script;
    for (int i = 0; i < moves; ++i) {
        script += "move " + std::to_string(i % 640) + " " + std::to_string(i / 640 % 480) + "\n";
    }
    return script + "polls 1000\n";
}

// Polls a second while every MouseStatus poll brings a new position.
double MovingPollsPerSecond(const std::string& script, int moves, const std::string& recording) {
    SetDisplay(MakeHeadlessDisplay());
    std::string error;
    if (!LoadScriptText(script, error)) std::exit(1);
    StartOrStop(recording);
    uint16_t buttons = 0;
    int16_t x = 0, y = 0;
    const auto start = Clock::now();
    for (int i = 0; i < moves; ++i) {
        MouseStatus(buttons, x, y);
        NoteGraphicsOperation(); // the segment the stroke draws
    }
    const double seconds = Seconds(start);
    StopRecording();
    UnloadScript();
    return moves / seconds;
}

// A display that is the painting hand: a position every `pollsApart` polls along strokes,
// and pauses in which the program waits.
struct PaintingHand final : Display {
    uint64_t polls = 0, pollsApart = 1;
    int position = 0;
    bool Open(std::string&) override { return true; }
    void Close() override {}
    bool HasMouse() override { return true; }
    void Poll(PollKind kind, bool, bool) override {
        if (kind != PollKind::MouseStatus || ++polls % pollsApart != 0) return;
        // 250 positions (two seconds) of a stroke, then the button goes up for a second.
        const int step = position++ % 375;
        if (step < 250) {
            const double t = position * 0.01;
            MoveMouseTo(static_cast<int16_t>(320 + 250 * std::sin(t)),
                        static_cast<int16_t>(240 + 200 * std::sin(1.3 * t)));
            Mouse.buttons = step == 249 ? 0 : LeftButton;
        }
    }
};

uintmax_t BytesOfAPaintingMinute(double pollsPerSecond, const std::string& recording) {
    constexpr int PositionsPerSecond = 125;
    auto hand = std::make_unique<PaintingHand>();
    hand->pollsApart =
        std::max<uint64_t>(1, static_cast<uint64_t>(pollsPerSecond / PositionsPerSecond));
    PaintingHand* feed = hand.get();
    SetDisplay(std::move(hand));
    StartOrStop(recording);
    uint16_t buttons = 0, last = 0;
    int16_t x = 0, y = 0;
    // A minute of hand: 125 steps a second, of drawing or of waiting alike.
    while (feed->position < 60 * PositionsPerSecond) {
        MouseStatus(buttons, x, y);
        // Drawing touches the screen at every poll; with the button up the program waits.
        if (buttons != 0 || buttons != last) NoteGraphicsOperation();
        last = buttons;
    }
    StopRecording();
    SetDisplay(MakeHeadlessDisplay());
    return std::filesystem::file_size(recording);
}

} // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const std::string recording = dir + "/record_bench.script";
    constexpr int Moves = 200000;
    const std::string script = MovesScript(Moves);

    std::vector<double> scanPlain, scanRecorded, movePlain, moveRecorded;
    for (int round = 0; round < Rounds; ++round) {
        scanPlain.push_back(ScanPollsPerSecond(""));
        scanRecorded.push_back(ScanPollsPerSecond(recording));
        movePlain.push_back(MovingPollsPerSecond(script, Moves, ""));
        moveRecorded.push_back(MovingPollsPerSecond(script, Moves, recording));
    }
    const double scanA = Median(scanPlain), scanB = Median(scanRecorded);
    const double moveA = Median(movePlain), moveB = Median(moveRecorded);
    std::printf("%-44s %16s %16s %8s\n", "polls a second (median of 5)", "without", "recording",
                "ratio");
    std::printf("%-44s %16.0f %16.0f %8.2f\n", "save scan, no input", scanA, scanB, scanB / scanA);
    std::printf("%-44s %16.0f %16.0f %8.2f\n", "a new position at every poll", moveA, moveB,
                moveB / moveA);

    const uintmax_t bytes = BytesOfAPaintingMinute(scanB, recording);
    std::printf("bytes a minute of painting (125 positions/s, %.0f polls/s): %ju (%.1f KiB)\n",
                scanB, bytes, static_cast<double>(bytes) / 1024.0);
    std::filesystem::remove(recording);
    return 0;
}
