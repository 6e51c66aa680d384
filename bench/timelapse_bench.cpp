// What a time-lapse film of a long session costs. Writes the recording of ten minutes of
// ordinary painting as the recorder writes it (a clock comment every 5 s; strokes of a mouse
// that reports 125 positions a second, with the held-button loop's polls between two of them;
// a pause after every stroke in which the program waits; a colour chosen in the picker every
// half minute), then prints side by side the time of its headless replay without frames
// (build/kleckso with KLECKSO_SCRIPT) and of kleckso-timelapse making the film, the peak memory
// of each, and the film's size.
//
//   timelapse_bench [directory]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int SessionSeconds = 600;
constexpr int MovesPerSecond = 125;
constexpr int PollsBetweenMoves = 200;
constexpr int Rounds = 3;

std::string Recording() {
    std::mt19937 random(7);
    std::string out = "seed 1\nidle\nkey x\nidle\n";
    double clock = 0, lastComment = -10;
    int x = 320, y = 240, colour = 0;
    auto comment = [&] {
        if (clock - lastComment < 5) return;
        lastComment = clock;
        const int s = 9 * 3600 + static_cast<int>(clock);
        char line[16];
        std::snprintf(line, sizeof line, "# %02d:%02d:%02d\n", s / 3600 % 24, s / 60 % 60, s % 60);
        out += line;
    };
    double lastColour = 0;
    while (clock < SessionSeconds) {
        if (clock - lastColour >= 30) {
            lastColour = clock;
            comment();
            out += "key f\nidle\nkey Right\nkey Enter\nidle\n";
            clock += 2;
            ++colour;
        }
        // A stroke of one to three seconds, wandering.
        comment();
        out += "move " + std::to_string(x) + " " + std::to_string(y) + "\npress L\n";
        const int moves = MovesPerSecond * (1 + static_cast<int>(random() % 3));
        int dx = static_cast<int>(random() % 5) - 2, dy = static_cast<int>(random() % 5) - 2;
        for (int i = 0; i < moves; ++i) {
            if (random() % 20 == 0) {
                dx = static_cast<int>(random() % 5) - 2;
                dy = static_cast<int>(random() % 5) - 2;
            }
            x = std::clamp(x + dx, 0, 639);
            y = std::clamp(y + dy, 0, 479);
            clock += 1.0 / MovesPerSecond;
            comment();
            out += "polls " + std::to_string(PollsBetweenMoves) + "\nmove " + std::to_string(x) +
                   " " + std::to_string(y) + "\n";
        }
        out += "release\nidle\n";
        clock += 1 + static_cast<int>(random() % 2);
    }
    return out;
}

struct Figures {
    double seconds = -1; // negative when the program ended otherwise than expected
    long peakKb = 0;     // its largest resident memory
};

Figures Run(std::vector<std::string> args, std::vector<std::string> env, int expected) {
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return {};
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected) return {};
    return {seconds, usage.ru_maxrss};
}

double Median(std::vector<Figures> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2].seconds;
}

bool AllRan(const std::vector<Figures>& runs) {
    return std::all_of(runs.begin(), runs.end(), [](const Figures& f) { return f.seconds >= 0; });
}

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kleckso-bench";
    fs::create_directories(dir);
    const std::string recording = (dir / "session.script").string();
    const std::string film = (dir / "session.gif").string();
    const std::string text = Recording();
    std::ofstream(recording, std::ios::binary) << text;

    std::vector<Figures> replay, filming;
    for (int round = 0; round < Rounds; ++round) {
        replay.push_back(Run({KLECKSO_BINARY},
                             {"KLECKSO_DISPLAY=headless", "KLECKSO_SCRIPT=" + recording}, 124));
        filming.push_back(Run({KLECKSO_TIMELAPSE_BINARY, recording, film}, {}, 0));
    }
    if (!AllRan(replay) || !AllRan(filming)) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("ten minutes of painting: %zu bytes of recording, %zu lines\n", text.size(),
                static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    std::printf("  %-44s %8.3f s %8ld KB peak\n", "headless replay without frames (baseline)",
                Median(replay), replay[0].peakKb);
    std::printf("  %-44s %8.3f s %8ld KB peak\n", "kleckso-timelapse, the film made",
                Median(filming), filming[0].peakKb);
    std::printf("  %-44s %8ju bytes\n", "the film", static_cast<uintmax_t>(fs::file_size(film)));
}
