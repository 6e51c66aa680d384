#pragma once
// An X server of the test's own (Xvfb, started with -displayfd, so several run at once).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

// The program of that name on PATH; empty when there is none.
inline std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::string candidate = std::string(dirs.substr(0, colon)) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return "";
}

// A server of the test's own that writes one line to the descriptor its arguments name ("{fd}"
// stands for it) once it is ready: its display, its address. The line, or empty when it wrote
// none (pid is -1 when it did not start).
inline std::string StartTellingALine(std::vector<std::string> args, pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    for (std::string& a : args) {
        const std::size_t at = a.find("{fd}");
        if (at != std::string::npos) a.replace(at, 4, std::to_string(fds[1]));
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Nothing of the server's holds the test's output open, should the test end without it.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string line;
    if (spawned != 0) {
        pid = -1;
    } else {
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    }
    close(fds[0]);
    return line;
}

// An X server of its own for the test, ended with it.
struct VirtualX {
    pid_t pid = -1;
    std::string display;

    // screen: WIDTHxHEIGHTxDEPTH of its only screen.
    bool Start(const std::string& binary, const std::string& screen = "1280x1024x24") {
        const std::string number = StartTellingALine(
            {binary, "-displayfd", "{fd}", "-screen", "0", screen, "-nolisten", "tcp"}, pid);
        if (number.empty()) return false;
        display = ":" + number;
        return true;
    }
    ~VirtualX() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
};
