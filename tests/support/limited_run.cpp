#include "limited_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "run_kleckso.h"

extern char** environ;

namespace {

constexpr const char* Setpriv = "/usr/bin/setpriv";
constexpr unsigned TimeLimitSeconds = 60;

// Every user may reach path: each directory on the way may be entered by others.
bool OthersMayReach(const std::filesystem::path& path) {
    for (std::filesystem::path dir = path.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
        if (dir == dir.parent_path()) break;
    }
    return true;
}

// A program of the build as another user can run it. A clone in a directory that others may not
// enter (one under mktemp -d, or /root) keeps the build out of their reach: the program is copied,
// with the driver file it finds beside itself, into a directory every user may read.
std::string RunnableByOthers(const std::string& program) {
    static std::map<std::string, std::string> copies;
    if (OthersMayReach(program)) return program;
    if (const auto copy = copies.find(program); copy != copies.end()) return copy->second;
    namespace fs = std::filesystem;
    const fs::path dir = MakeTempDir();
    chmod(dir.c_str(), 0755);
    const fs::path original(program);
    const fs::path copy = dir / original.filename();
    fs::copy_file(original, copy);
    const fs::path driver = original.parent_path() / "KLECKSO.DRV";
    if (fs::exists(driver)) fs::copy_file(driver, dir / driver.filename());
    return copies[program] = copy.string();
}

std::vector<std::string> CommandLine(const LimitedRun& run) {
    if (!run.asNobody) return run.argv;
    std::vector<std::string> line{Setpriv, "--reuid=" + std::to_string(NobodyUid()),
                                  "--regid=" + std::to_string(NobodyGid()), "--clear-groups", "--"};
    line.insert(line.end(), run.argv.begin(), run.argv.end());
    line[5] = RunnableByOthers(line[5]);
    return line;
}

// Pipes rather than files: a bound on the size of files must not silence the program.
[[noreturn]] void StartChild(const LimitedRun& run, std::vector<std::string> line, const int out[2],
                             const int err[2]) {
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
    if (dup2(out[1], STDOUT_FILENO) < 0 || dup2(err[1], STDERR_FILENO) < 0) _exit(126);
    // As in every run of the tests: the user's settings file is looked for where there is none.
    if (!run.cwd.empty()) setenv("XDG_CONFIG_HOME", (run.cwd + "/.config").c_str(), 1);
    for (const auto& [name, value] : run.env) setenv(name.c_str(), value.c_str(), 1);
    if (run.addressSpace > 0) {
        const rlimit limit{run.addressSpace, run.addressSpace};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (run.noFileGrowth || run.fullAt > 0) {
        signal(SIGXFSZ, SIG_IGN); // a refused write fails instead of killing the process
        const rlimit limit{run.fullAt, run.fullAt};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    alarm(TimeLimitSeconds);
    std::vector<char*> argv;
    for (std::string& arg : line) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), environ);
    _exit(127);
}

void Drain(int fd, std::string& into) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, std::size_t(got));
    close(fd);
}

} // namespace

LimitedResult RunLimited(const LimitedRun& run) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    const std::vector<std::string> line = CommandLine(run);
    const pid_t pid = fork();
    if (pid == 0) StartChild(run, line, out, err);
    close(out[1]);
    close(err[1]);
    LimitedResult result;
    std::thread outReader(Drain, out[0], std::ref(result.out));
    std::thread errReader(Drain, err[0], std::ref(result.err));
    if (run.signal != 0 && run.sendWhen) {
        // A bounded wait for the moment to send it: the child ending first fails the test.
        int status = 0;
        for (;;) {
            if (run.sendWhen()) {
                kill(pid, run.signal);
                break;
            }
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ADD_FAILURE() << "the program ended before the signal could be sent";
                outReader.join();
                errReader.join();
                result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    outReader.join();
    errReader.join();
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.maxResidentKb = usage.ru_maxrss;
    EXPECT_NE(result.exitCode, 128 + SIGALRM) << "killed after " << TimeLimitSeconds << " s";
    return result;
}

bool CanRunAsNobody(std::string& why) {
    if (geteuid() != 0) {
        why = "running as another user needs root";
        return false;
    }
    if (access(Setpriv, X_OK) != 0) {
        why = std::string(Setpriv) + " is missing";
        return false;
    }
    if (getpwnam("nobody") == nullptr) {
        why = "there is no user nobody";
        return false;
    }
    // The files such a test gives the program, and the program itself, lie in temporary
    // directories.
    const std::string dir = MakeTempDir();
    if (!OthersMayReach(dir)) {
        why = "the temporary directories lie where other users may not enter: " +
              std::filesystem::path(dir).parent_path().string() + " (TMPDIR)";
        return false;
    }
    return true;
}

uid_t NobodyUid() {
    const passwd* user = getpwnam("nobody");
    return user != nullptr ? user->pw_uid : 65534;
}

gid_t NobodyGid() {
    const passwd* user = getpwnam("nobody");
    return user != nullptr ? user->pw_gid : 65534;
}

std::string MakeSharedTempDir() {
    const std::string dir = MakeTempDir();
    chmod(dir.c_str(), 0777);
    return dir;
}
