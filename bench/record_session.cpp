// Records a painter's session in the window, with real X input at the speed of a hand: strokes
// of about a second with pauses between them, a colour chosen in the picker, a save whose name
// is typed and whose box stays a second, and the session ended as the system ends it. Its
// recording is the real-session fixture of the time-lapse bench (bench/real-session.script);
// run it again to record a new one.
//
//   record_session OUTPUT.script [KLECKSO]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "virtual_x.h"
#include "x_window.h"

namespace {

using namespace std::chrono_literals;

void Pause(std::chrono::milliseconds length) {
    std::this_thread::sleep_for(length);
}

// A wandering stroke of about a second: a report of the pointer every 8 ms, as a mouse gives.
void Stroke(XInput& hand, std::mt19937& random, int& x, int& y) {
    hand.MoveTo(x, y);
    Pause(150ms);
    hand.Button(true);
    double angle = static_cast<double>(random() % 628) / 100;
    const int reports = 90 + static_cast<int>(random() % 60);
    for (int i = 0; i < reports; ++i) {
        angle += (static_cast<double>(random() % 100) - 50) / 400;
        x = std::clamp(x + static_cast<int>(std::lround(3 * std::cos(angle))), 20, 619);
        y = std::clamp(y + static_cast<int>(std::lround(3 * std::sin(angle))), 20, 459);
        hand.MoveTo(x, y);
        Pause(8ms);
    }
    hand.Button(false);
}

void Keys(XInput& hand, const std::vector<std::string>& keys, std::chrono::milliseconds gap) {
    for (const std::string& key : keys) {
        hand.Key(key);
        Pause(gap);
    }
}

void Strokes(XInput& hand, std::mt19937& random, int count, int& x, int& y) {
    for (int i = 0; i < count; ++i) {
        Stroke(hand, random, x, y);
        Pause(std::chrono::milliseconds(1200 + random() % 1800));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: record_session OUTPUT.script [KLECKSO]\n");
        return 2;
    }
    const std::string output = std::filesystem::absolute(argv[1]).string();
    const std::string program = argc > 2 ? argv[2] : KLECKSO_BINARY;
    VirtualX server;
    if (!server.Start(FindOnPath("Xvfb"))) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("kleckso-session-" + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    const std::string display = "DISPLAY=" + server.display, record = "KLECKSO_RECORD=" + output;
    std::vector<std::string> env = {display, record, "KLECKSO_DISPLAY=window",
                                    "SDL_VIDEODRIVER=x11", "SDL_MOUSE_FOCUS_CLICKTHROUGH=1"};
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp, args = {const_cast<char*>(program.c_str()), nullptr};
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data()) != 0) {
        std::fprintf(stderr, "%s did not start\n", program.c_str());
        return 1;
    }
    XInput hand;
    for (int tries = 0; !hand.Open(server.display, "KLECKSO!") && tries < 100; ++tries) {
        Pause(100ms);
    }
    std::mt19937 random(11);
    int x = 200, y = 160;
    Pause(1500ms); // the greeting, read
    Keys(hand, {"x"}, 2000ms);
    Strokes(hand, random, 8, x, y);
    // A colour from the picker, chosen with the keys.
    Keys(hand, {"f"}, 900ms);
    Keys(hand, {"Right", "Right", "Right"}, 400ms);
    Keys(hand, {"Return"}, 1500ms);
    Strokes(hand, random, 8, x, y);
    // The save: its name typed, and its box read for a second.
    Keys(hand, {"s"}, 1200ms);
    Keys(hand, {"h", "a", "u", "s"}, 250ms);
    Keys(hand, {"Return"}, 1200ms);
    Keys(hand, {"Return"}, 1500ms);
    Strokes(hand, random, 3, x, y);
    Pause(1000ms);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::filesystem::remove_all(work);
    std::printf("recorded %s\n", output.c_str());
    return 0;
}
