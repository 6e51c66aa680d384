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

#include "dialogs/pop_up_box.h"
#include "full_screen_save.h"
#include "harness.h"
#include "pictures/load_picture.h"
#include "platform/core/key_buffer.h"
#include "platform/core/screen.h"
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

// Keys given by a script: every poll of the save scan runs the script.
double TimeScriptedSave() {
    return TimeFullScreenSave([](std::string_view script) {
        if (!StartInWindow(script)) std::exit(2);
    });
}

// The window as a person uses it, who types the name at once and Enter when the success box is
// shown: no script, so the polls of the scan are the program's alone. The boxes show where the
// bench's paint has no grey.
struct TypingPerson final : Display {
    std::unique_ptr<Display> window = MakeWindowDisplay();
    enum class Step { Name, NameBoxOpen, Scanning, Done } step = Step::Name;

    bool Open(std::string& reason) override { return window->Open(reason); }
    void Close() override { window->Close(); }
    bool HasMouse() override { return window->HasMouse(); }
    uint32_t PollsToLetPass() override { return window->PollsToLetPass(); }
    void Poll(PollKind kind, bool waiting, bool driveInput) override {
        const bool boxShown = Screen.pixels[22 * ScreenWidth + 22] == PanelColour;
        if (step == Step::Name) {
            for (const char c : std::string_view("bench\r")) QueueKey(static_cast<uint8_t>(c));
            NoteWork();
            step = Step::NameBoxOpen;
        } else if (step == Step::NameBoxOpen && !boxShown) {
            step = Step::Scanning;
        } else if (step == Step::Scanning && boxShown) {
            QueueKey('\r');
            NoteWork();
            step = Step::Done;
        }
        window->Poll(kind, waiting, driveInput);
    }
};

// No script: the polls of the scan are the program's alone.
double TimeTypedSave() {
    return TimeFullScreenSave([](std::string_view) {
        StartHeadless("");
        UnloadScript();
        SetDisplay(std::make_unique<TypingPerson>());
        std::string reason;
        if (!ActiveDisplay().Open(reason)) {
            std::fprintf(stderr, "window_files_bench: no window: %s\n", reason.c_str());
            std::exit(2);
        }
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
    double save = 1e9, typed = 1e9, load = 1e9, write = 1e9, decode = 1e9;
    std::vector<char> bytes;
    for (int round = 0; round < rounds; ++round) {
        save = std::min(save, TimeScriptedSave());
        if (bytes.empty()) {
            std::ifstream in("BENCH.KL!", std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        typed = std::min(typed, TimeTypedSave());
        if (std::filesystem::file_size("BENCH.KL!") != bytes.size()) {
            std::fprintf(stderr, "window_files_bench: the typed save did not write the picture\n");
            return 1;
        }
        write = std::min(write, TimeWriteAndSync(bytes));
        load = std::min(load, TimeLoad());
        decode = std::min(decode, TimeTightDecode());
    }
    std::printf("full screen in the window: %zu records (best of %d rounds)\n",
                bytes.size() / 5 - 1, rounds);
    std::printf(
        "save  %8.2f ms   one write + fsync   %8.2f ms   ratio %.2f   (typed by a person)\n",
        typed * 1e3, write * 1e3, typed / write);
    std::printf(
        "save  %8.2f ms   one write + fsync   %8.2f ms   ratio %.2f   (keys from a script)\n",
        save * 1e3, write * 1e3, save / write);
    std::printf("load  %8.2f ms   tight decode        %8.2f ms   ratio %.2f\n", load * 1e3,
                decode * 1e3, load / decode);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
