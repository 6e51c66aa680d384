// A full-screen save and load shown in the window (DISPLAY must name an X server), each beside
// the least the same bytes need: one write and fsync, and a tight decode of the same records
// into a 640x480 array. Best of a few rounds, all in this one run.
//
//   window_files_bench [rounds]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "full_screen_save.h"
#include "harness.h"
#include "pictures/load_picture.h"
#include "platform/display.h"
#include "platform/services/script.h"

using namespace kleckso;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The headless harness's start, then the screen moves into a window.
bool StartInWindow(std::string_view script) {
    StartHeadless(script);
    SetDisplay(MakeWindowDisplay());
    std::string reason;
    if (!ActiveDisplay().Open(reason)) {
        std::fprintf(stderr, "window_files_bench: no window: %s\n", reason.c_str());
        return false;
    }
    return true;
}

double TimeSave() {
    return TimeFullScreenSave([](std::string_view script) {
        if (!StartInWindow(script)) std::exit(2);
    });
}

// Driven by nobody: the load runs as it does for a person, with no script in the way.
double TimeLoad() {
    if (!StartInWindow("")) std::exit(2);
    UnloadScript();
    const auto start = Clock::now();
    LoadPictureFile("BENCH", false);
    const double seconds = Seconds(start);
    StopHeadless();
    return seconds;
}

double TimeWriteAndSync(const std::vector<char>& bytes) {
    const auto start = Clock::now();
    const int fd = open("PLAIN.KL!", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                    fsync(fd) == 0;
    close(fd);
    if (!ok) std::perror("PLAIN.KL!");
    return Seconds(start);
}

std::array<uint8_t, 640 * 480> Decoded;

// Read in 64 KiB chunks, every record after the header into the array, as tight as it goes.
double TimeTightDecode() {
    const auto start = Clock::now();
    const int fd = open("BENCH.KL!", O_RDONLY);
    std::vector<uint8_t> buffer(65536 + 5);
    std::size_t have = 0;
    bool header = true;
    for (;;) {
        const ssize_t got = read(fd, buffer.data() + have, 65536);
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
        std::size_t at = 0;
        for (; at + 5 <= have; at += 5) {
            const unsigned x = buffer[at] | buffer[at + 1] << 8;
            const unsigned y = buffer[at + 2] | buffer[at + 3] << 8;
            if (header) {
                header = false;
            } else if (x < 640 && y < 480) {
                Decoded[y * 640 + x] = buffer[at + 4] & 15;
            }
        }
        std::memmove(buffer.data(), buffer.data() + at, have - at);
        have -= at;
    }
    close(fd);
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    char dir[] = "/tmp/kleckso-window-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
        std::perror("scratch directory");
        return 1;
    }
    double save = 1e9, load = 1e9, write = 1e9, decode = 1e9;
    std::vector<char> bytes;
    for (int round = 0; round < rounds; ++round) {
        save = std::min(save, TimeSave());
        if (bytes.empty()) {
            std::ifstream in("BENCH.KL!", std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        write = std::min(write, TimeWriteAndSync(bytes));
        load = std::min(load, TimeLoad());
        decode = std::min(decode, TimeTightDecode());
    }
    std::printf("full screen in the window: %zu records (best of %d rounds)\n",
                bytes.size() / 5 - 1, rounds);
    std::printf("save  %8.2f ms   one write + fsync   %8.2f ms   ratio %.2f\n", save * 1e3,
                write * 1e3, save / write);
    std::printf("load  %8.2f ms   tight decode        %8.2f ms   ratio %.2f\n", load * 1e3,
                decode * 1e3, load / decode);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
