// What a time-lapse film costs and how true its time is, for a real session recorded in the
// window (bench/real-session.script, made by bench/record_session: strokes at the speed of a
// hand, pauses, a colour chosen in the picker, a save) and for a synthetic one (ten minutes of
// strokes as the recorder wrote them before it marked the time to the hundredth), each also
// repeated 2 to 16 times. For every recording, side by side: the film's time and peak memory,
// its size beside the GIF optimiser's best level (gifsicle -O3) on the same film, and its
// frames: how many, the film's length beside the session's divided by the tempo, the longest
// frame. An earlier build's kleckso-timelapse, where given, is measured beside it the same way.
//
//   timelapse_bench [EARLIER-KLECKSO-TIMELAPSE] [directory]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int Rounds = 3;
constexpr double Tempo = 30; // the film's default
constexpr double Hold = 3;   // its last frame's

// ---- The recordings ----

// Ten minutes of ordinary painting as the recorder wrote it before (a clock comment every 5 s,
// to the second; strokes of a mouse that reports 125 positions a second, with the held-button
// loop's polls between two of them; a pause after every stroke in which the program waits; a
// colour chosen in the picker every half minute).
std::string Synthetic() {
    constexpr int SessionSeconds = 600, MovesPerSecond = 125, PollsBetweenMoves = 200;
    std::mt19937 random(7);
    std::string out = "seed 1\nidle\nkey x\nidle\n";
    double clock = 0, lastComment = -10;
    int x = 320, y = 240;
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
        }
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

// A clock mark's seconds of the day and whether it has hundredths; -1 for another line.
double MarkSeconds(const std::string& line, bool& hundredths) {
    int h = 0, m = 0, s = 0, c = 0;
    hundredths = line.size() == 13;
    if (line.size() == 10 && std::sscanf(line.c_str(), "# %2d:%2d:%2d", &h, &m, &s) == 3) {
        return h * 3600 + m * 60 + s;
    }
    if (hundredths && std::sscanf(line.c_str(), "# %2d:%2d:%2d.%2d", &h, &m, &s, &c) == 4) {
        return h * 3600 + m * 60 + s + c / 100.0;
    }
    return -1;
}

std::string Mark(double seconds, bool hundredths) {
    const auto c = static_cast<long>(std::lround(seconds * 100)) % (24 * 360000);
    char line[20];
    if (hundredths) {
        std::snprintf(line, sizeof line, "# %02ld:%02ld:%02ld.%02ld", c / 360000, c / 6000 % 60,
                      c / 100 % 60, c % 100);
    } else {
        std::snprintf(line, sizeof line, "# %02ld:%02ld:%02ld", c / 360000, c / 6000 % 60,
                      c / 100 % 60);
    }
    return line;
}

struct Recording {
    std::string text;
    double seconds = 0; // from its first clock mark to its last
};

// The session after its greeting played `times` times over, each time later by its length
// (and a second), its save's name one letter further on, so that the save is new each time.
Recording Repeated(const std::string& session, int times) {
    std::vector<std::string> lines;
    std::istringstream in(session);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::size_t bodyAt = 0;
    while (bodyAt < lines.size() && lines[bodyAt] != "key x") ++bodyAt;
    ++bodyAt;
    double first = -1, last = -1;
    bool hundredths = false;
    for (const std::string& line : lines) {
        const double s = MarkSeconds(line, hundredths);
        if (s < 0) continue;
        if (first < 0) first = s;
        last = s;
    }
    const double length = std::ceil(last - first) + 1;
    Recording r;
    for (std::size_t i = 0; i < bodyAt; ++i) r.text += lines[i] + "\n";
    for (int k = 0; k < times; ++k) {
        for (std::size_t i = bodyAt; i < lines.size(); ++i) {
            const double s = MarkSeconds(lines[i], hundredths);
            if (s >= 0) {
                r.text += Mark(s + k * length, hundredths) + "\n";
            } else if (lines[i] == "key a") {
                r.text += std::string("key ") + static_cast<char>('a' + k) + "\n";
            } else {
                r.text += lines[i] + "\n";
            }
        }
    }
    r.seconds = (times - 1) * length + (last - first);
    return r;
}

// ---- Running and measuring ----

struct Run {
    double seconds = -1; // negative when the program ended otherwise than expected
    long peakKb = 0;     // its largest resident memory
};

// The program is started through GNU time, which reports its peak: a child spawned from this
// process would count this process's memory (the recordings it holds) as its own.
const std::string PeakFile = (fs::temp_directory_path() / "kleckso-bench-peak").string();

Run Spawn(std::vector<std::string> args, std::vector<std::string> env, int expected,
          const std::string& cwd = "") {
    args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", PeakFile});
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return {};
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected) return {};
    // Its last line; a line before it tells of an exit status other than 0.
    long peak = 0;
    std::ifstream report(PeakFile);
    for (std::string line; std::getline(report, line);) {
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            peak = std::stol(line);
    }
    return {seconds, peak};
}

// The median time of the rounds and the largest peak.
Run Measured(const std::vector<std::string>& args) {
    std::vector<Run> runs;
    for (int round = 0; round < Rounds; ++round) runs.push_back(Spawn(args, {}, 0));
    if (std::any_of(runs.begin(), runs.end(), [](const Run& r) { return r.seconds < 0; })) {
        return {};
    }
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    Run median = runs[runs.size() / 2];
    for (const Run& r : runs) median.peakKb = std::max(median.peakKb, r.peakKb);
    return median;
}

struct Frames {
    std::size_t count = 0;
    double length = 0, longest = 0; // seconds
};

// The delays of a GIF's frames, read from its graphic control extensions.
Frames DelaysOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto at = [&](std::size_t i) { return static_cast<uint8_t>(b[i]); };
    Frames f;
    if (b.size() < 13) return f;
    std::size_t p = 13;
    if (at(10) & 0x80) p += 3 * (2U << (at(10) & 7));
    auto skipBlocks = [&] {
        while (p < b.size() && at(p) != 0) p += at(p) + 1U;
        ++p;
    };
    while (p < b.size() && at(p) != 0x3B) {
        if (at(p) == 0x21) {
            if (at(p + 1) == 0xF9) {
                const double delay = (at(p + 4) | at(p + 5) << 8) / 100.0;
                f.length += delay;
                f.longest = std::max(f.longest, delay);
                ++f.count;
            }
            p += 2;
            skipBlocks();
        } else if (at(p) == 0x2C) {
            const uint8_t flags = at(p + 9);
            p += 10;
            if (flags & 0x80) p += 3 * (2U << (flags & 7));
            ++p; // the code size
            skipBlocks();
        } else {
            break;
        }
    }
    return f;
}

void Row(const char* what, const Run& run, const std::string& film, uintmax_t optimised,
         const Recording& r) {
    if (run.seconds < 0) {
        std::printf("    %-9s the film was not made\n", what);
        return;
    }
    const Frames f = DelaysOf(film);
    const uintmax_t size = fs::file_size(film);
    std::printf("    %-9s %7.3f s %7ld KB peak %9ju bytes (gifsicle -O3 %9ju, %+6.1f %%)"
                "  %6zu frames, %8.1f s long for %8.1f, longest %7.1f s\n",
                what, run.seconds, run.peakKb, size, optimised,
                100.0 * (static_cast<double>(size) - static_cast<double>(optimised)) /
                    static_cast<double>(optimised),
                f.count, f.length - Hold, r.seconds / Tempo, f.longest);
}

// gifsicle -O3 on the film; 0 where it is not there.
uintmax_t Optimised(const std::string& film) {
    const std::string out = film + ".O3.gif";
    if (Spawn({"gifsicle", "-O3", film, "-o", out}, {}, 0).seconds < 0) return 0;
    return fs::file_size(out);
}

} // namespace

int main(int argc, char** argv) {
    const std::string earlier = argc > 1 ? argv[1] : "";
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "kleckso-bench";
    fs::create_directories(dir);
    std::ifstream real(KLECKSO_SOURCE_DIR "/bench/real-session.script", std::ios::binary);
    const std::string realSession((std::istreambuf_iterator<char>(real)),
                                  std::istreambuf_iterator<char>());
    struct Fixture {
        const char* name;
        std::string session;
    };
    const Fixture fixtures[] = {{"real session (window, X input)", realSession},
                                {"synthetic session (old clock comments)", Synthetic()}};
    for (const Fixture& fixture : fixtures) {
        std::printf("%s\n", fixture.name);
        for (const int times : {1, 2, 4, 8, 16}) {
            const Recording r = Repeated(fixture.session, times);
            const std::string recording = (dir / "session.script").string();
            std::ofstream(recording, std::ios::binary) << r.text;
            std::printf("  %2dx: %8.1f s of session, %zu bytes of recording\n", times, r.seconds,
                        r.text.size());
            if (times == 1) {
                const Run replay =
                    Spawn({KLECKSO_BINARY},
                          {"KLECKSO_DISPLAY=headless", "KLECKSO_SCRIPT=" + recording}, 124);
                std::printf("    %-9s %7.3f s %7ld KB peak (the headless replay, no film)\n",
                            "replay", replay.seconds, replay.peakKb);
            }
            const std::string film = (dir / "film.gif").string();
            const Run now = Measured({KLECKSO_TIMELAPSE_BINARY, recording, film});
            Row("now", now, film, now.seconds >= 0 ? Optimised(film) : 0, r);
            if (!earlier.empty()) {
                const std::string before = (dir / "before.gif").string();
                const Run then = Measured({earlier, recording, before});
                Row("before", then, before, then.seconds >= 0 ? Optimised(before) : 0, r);
            }
        }
    }
}
