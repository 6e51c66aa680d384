#pragma once
// Running a program of the project's under the limits that provoke its faults: a bound on its
// address space or on the size of the files it writes, another user's identity, a signal sent
// once a condition holds. Reports the exit and the memory it took.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

struct LimitedRun {
    std::vector<std::string> argv;                        // argv[0] is the program's path
    std::vector<std::pair<std::string, std::string>> env; // set on top of the test's own
    std::string cwd;
    std::size_t addressSpace = 0; // bytes; 0: no bound
    bool noFileGrowth = false;    // RLIMIT_FSIZE 0: every write to a regular file fails
    std::size_t fullAt = 0;       // RLIMIT_FSIZE: a file fills up at so many bytes; 0: no bound
    bool asNobody = false; // run through setpriv as the unprivileged user "nobody"; a program
                           // nobody cannot reach runs from a copy where every user can
    // Called with the child's pid until it gives true, then the signal is sent; 0: none.
    int signal = 0;
    std::function<bool()> sendWhen;
};

struct LimitedResult {
    int exitCode = -1; // 128 + the signal when killed
    std::string out, err;
    long maxResidentKb = 0;
};

// A run still going after a minute is killed with SIGALRM (exit 142), and the test fails.
LimitedResult RunLimited(const LimitedRun& run);

// The user "nobody"; false with the reason when the tests cannot run as another user here
// (not root, no setpriv, or temporary directories that other users cannot enter).
bool CanRunAsNobody(std::string& why);
uid_t NobodyUid();
gid_t NobodyGid();

// A directory that nobody may enter and write as well (mode 0777), removed at the end.
std::string MakeSharedTempDir();
