// build/kleckso with "einmal = ja" against locks it did not take: a process that is no KLECKSO,
// a lock of an open file, a KLECKSO it cannot name, another user's lock; and the folder it locks
// is the one it works in. A case whose fault could reach every process of the machine runs the
// program in a process namespace of its own, beside a process that only a stray signal would end.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "limited_run.h"
#include "shell_checks.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* LockFile = "/.kleckso.lock";

// The program in a process namespace of its own (and a user namespace, which lets any user make
// one), beside a process of its group. A signal sent to every process or to the group ends that
// process, and the run says so on its standard error.
constexpr const char* Unshare = "/usr/bin/unshare";
const std::vector<std::string> OwnNamespace = {Unshare, "--user", "--map-root-user", "--pid",
                                               "--fork"};
const std::string StraySignal = "a process beside it was signalled";

std::vector<std::string> InOwnNamespace() {
    std::vector<std::string> args(OwnNamespace.begin() + 1, OwnNamespace.end());
    args.insert(args.end(), {"--kill-child", "/usr/bin/setsid", "/bin/sh", "-c",
                             "sleep 60 & beside=$!; \"$0\"; status=$?; kill $beside 2>/dev/null; "
                             "wait $beside; [ $? -eq 143 ] || echo '" +
                                 StraySignal + "' >&2; exit $status",
                             KLECKSO_BINARY});
    return args;
}

bool CanUseOwnNamespace(std::string& why) {
    LimitedRun run;
    run.argv = OwnNamespace;
    run.argv.push_back("/bin/true");
    if (RunLimited(run).exitCode == 0) return true;
    why = "this machine does not let the tests make a process namespace (unshare)";
    return false;
}

RunOptions Once(const std::string& cwd, bool ownNamespace = false) {
    RunOptions o;
    o.cwd = cwd;
    o.env = {{"KLECKSO_EINMAL", "ja"}};
    if (ownNamespace) {
        o.binary = Unshare;
        o.args = InOwnNamespace();
    }
    return o;
}

// A process of the test's that holds a lock on a file until it is let go.
class LockHolder {
  public:
    // command: F_SETLK (a process's record lock) or F_OFD_SETLK (a lock of the open file).
    // Read-only, it takes a read lock; otherwise a write lock, with its number in the file.
    LockHolder(const std::string& path, int command, bool readOnly, bool asNobody) {
        const uid_t uid = NobodyUid();
        const gid_t gid = NobodyGid();
        int ready[2];
        if (pipe(ready) != 0 || pipe(hold_) != 0) ADD_FAILURE() << "pipe";
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(hold_[1]);
            if (asNobody && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
                             setresuid(uid, uid, uid) != 0))
                _exit(1);
            Hold(path.c_str(), command, readOnly, ready[1], hold_[0]);
        }
        close(ready[1]);
        close(hold_[0]);
        char c = 0;
        held_ = read(ready[0], &c, 1) == 1;
        close(ready[0]);
        EXPECT_TRUE(held_) << "the test's process could not lock " << path;
    }
    ~LockHolder() { LetGo(); }

    // True when a signal ended the holder before the test let it go.
    bool LetGo() {
        if (pid_ <= 0) return signalled_;
        close(hold_[1]);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        signalled_ = WIFSIGNALED(status);
        return signalled_;
    }

  private:
    // After fork: only calls that are safe there.
    [[noreturn]] static void Hold(const char* path, int command, bool readOnly, int ready,
                                  int hold) {
        const int fd = open(path, readOnly ? O_RDONLY : O_RDWR);
        struct flock lock {};
        lock.l_type = readOnly ? F_RDLCK : F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, command, &lock) != 0) _exit(1);
        if (!readOnly) {
            char digits[16];
            std::size_t n = sizeof digits;
            digits[--n] = '\n';
            for (pid_t pid = getpid(); pid > 0; pid /= 10)
                digits[--n] = static_cast<char>('0' + pid % 10);
            if (pwrite(fd, digits + n, sizeof digits - n, 0) < 0) _exit(1);
        }
        if (write(ready, "1", 1) != 1) _exit(1);
        char c;
        while (read(hold, &c, 1) > 0) {}
        _exit(0);
    }

    int hold_[2] = {-1, -1};
    pid_t pid_ = 0;
    bool held_ = false;
    bool signalled_ = false;
};

// A first start that holds its folder at a named pipe until the test lets it go on. A start
// that ends before it reaches the pipe ends the wait as well.
class FirstStart {
  public:
    explicit FirstStart(RunOptions options) : pipes_(MakeTempDir()) {
        EXPECT_EQ(mkfifo((pipes_ + "/ready").c_str(), 0600), 0);
        EXPECT_EQ(mkfifo((pipes_ + "/go").c_str(), 0600), 0);
        options.script = "report " + pipes_ + "/ready\nreport " + pipes_ + "/go\nidle\n";
        run_ = std::thread([this, options] {
            result_ = RunKleckso(options);
            ended_ = true;
        });
        Drain("/ready");
    }
    RunResult End() {
        Drain("/go");
        run_.join();
        return result_;
    }

  private:
    // What the start writes into the pipe, until it closes it or has ended.
    void Drain(const char* pipe) const {
        const int fd = open((pipes_ + pipe).c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        for (;;) {
            pollfd ready{fd, POLLIN, 0};
            poll(&ready, 1, 20);
            char buffer[256];
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if ((got == 0 && (ready.revents & POLLHUP) != 0) || ended_) break;
        }
        close(fd);
    }
    std::string pipes_;
    std::thread run_;
    std::atomic<bool> ended_ = false;
    RunResult result_;
};

std::string Canonical(const std::string& folder) {
    return fs::canonical(folder).string();
}

std::string BusyMessage(const std::string& folder) {
    return "kleckso: einmal: der Ordner " + Canonical(folder) + " ist belegt: ";
}

// A lock the program did not take, held by a process this user owns that is no KLECKSO, or by an
// open file that names no process: the program signals nothing, says that the folder is busy and
// does not start.
TEST(FolderLock, AHolderThatIsNoKlecksoIsLeftAlone) {
    std::string why;
    const bool ownNamespace = CanUseOwnNamespace(why);
    struct Case {
        const char* what;
        int command;
        bool ownNamespace; // the kernel names no process, which a fault would pass to kill()
        const char* who;
    };
    const Case cases[] = {
        {"a process's lock, its number in the file", F_SETLK, false, ", kein KLECKSO, sperrt"},
        {"a lock of an open file", F_OFD_SETLK, true, "den dieses System nicht nennt, sperrt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ownNamespace && !ownNamespace) {
            std::printf("skipped \"%s\": %s\n", c.what, why.c_str());
            continue;
        }
        const std::string folder = MakeTempDir();
        const int fd = open((folder + LockFile).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
        LockHolder holder(folder + LockFile, c.command, false, false);
        RunOptions options = Once(folder, c.ownNamespace);
        const RunResult run = RunSession("", options);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(BusyMessage(folder)), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.who), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(StraySignal), std::string::npos) << run.err;
        EXPECT_FALSE(holder.LetGo()) << "the holder was signalled";
    }
}

// This user's KLECKSO holds the folder, but a start in another process namespace cannot name it
// (the kernel says 0): the start signals nothing, the first goes on.
TEST(FolderLock, AKlecksoThatCannotBeNamedIsLeftAlone) {
    std::string why;
    if (!CanUseOwnNamespace(why)) GTEST_SKIP() << why;
    const std::string folder = MakeTempDir();
    FirstStart first(Once(folder));
    const RunResult second = RunSession("", Once(folder, true));
    const RunResult firstRun = first.End();
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_NE(second.err.find(BusyMessage(folder) + "ein Prozess, den dieses System nicht nennt"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(second.err.find(StraySignal), std::string::npos) << second.err;
    EXPECT_EQ(firstRun.exitCode, 124) << firstRun.err;
}

// The lock file only its user can open, whatever another user did to an earlier one: a lock of
// theirs counts as none, and this user's second start still finds the first.
TEST(FolderLock, AnotherUsersLockCountsAsNone) {
    std::string why;
    const bool asNobody = CanRunAsNobody(why);
    const bool ownNamespace = CanUseOwnNamespace(why);
    struct Case {
        const char* what;
        int command; // 0: no holder, no earlier file
        bool ownNamespace;
    };
    const Case cases[] = {
        {"no lock file yet", 0, false},
        {"another user's read lock on an earlier file that others could open", F_SETLK, false},
        {"another user's read lock of an open file on such a file", F_OFD_SETLK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.command != 0 && !asNobody) || (c.ownNamespace && !ownNamespace)) {
            std::printf("skipped \"%s\": %s\n", c.what, why.c_str());
            continue;
        }
        const std::string folder = MakeSharedTempDir();
        std::optional<LockHolder> holder;
        if (c.command != 0) {
            WriteFileBytes(folder + LockFile, "");
            ASSERT_EQ(chmod((folder + LockFile).c_str(), 0644), 0);
            holder.emplace(folder + LockFile, c.command, true, true);
        }
        FirstStart first(Once(folder, c.ownNamespace));
        struct stat file {};
        ASSERT_EQ(stat((folder + LockFile).c_str(), &file), 0);
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        EXPECT_EQ(file.st_uid, geteuid());
        EXPECT_GT(std::atol(ReadFileBytes(folder + LockFile).c_str()), 0);
        if (!c.ownNamespace) {
            const RunResult second = RunSession("", Once(folder));
            EXPECT_EQ(second.exitCode, 0) << second.err;
            EXPECT_NE(second.err.find(": nach vorn geholt"), std::string::npos) << second.err;
        }
        const RunResult firstRun = first.End();
        EXPECT_EQ(firstRun.exitCode, 124) << firstRun.err;
        EXPECT_EQ(firstRun.err.find(StraySignal), std::string::npos) << firstRun.err;
        if (holder) {
            EXPECT_FALSE(holder->LetGo()) << "the other user's process was signalled";
        }
    }
}

// Opened from one place with a picture in a folder of its own, the program locks the picture's
// folder: a picture in another folder starts, the same folder again is the first's.
TEST(FolderLock, ThePicturesFolderIsLockedNotTheLaunchers) {
    const std::string launcher = MakeTempDir();
    const std::string folders[] = {MakeTempDir(), MakeTempDir()};
    for (const std::string& folder : folders)
        WriteFileBytes(folder + "/HAUS.KL!", PictureFile({{10, 10, 4}}));
    auto opening = [&](const std::string& folder) {
        RunOptions o = Once(launcher);
        o.env.emplace_back("KLECKSO_START_DIR", "picture");
        o.args = {folder + "/HAUS.KL!"};
        return o;
    };
    FirstStart first(opening(folders[0]));
    const RunResult other = RunSession("", opening(folders[1]));
    const RunResult same = RunSession("", opening(folders[0]));
    const RunResult firstRun = first.End();
    EXPECT_EQ(other.exitCode, 124) << other.err;
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_NE(same.err.find("KLECKSO l\xC3\xA4uft schon in " + Canonical(folders[0])),
              std::string::npos)
        << same.err;
    EXPECT_EQ(firstRun.exitCode, 124) << firstRun.err;
    EXPECT_FALSE(fs::exists(launcher + LockFile));
    EXPECT_TRUE(fs::exists(folders[1] + LockFile));
}

// Opened from a folder its user cannot write, the program locks the picture's folder; where that
// cannot be written either, nothing could be saved, and it starts without a lock.
TEST(FolderLock, AFolderThatCannotBeWrittenNeedsNoLock) {
    std::string why;
    if (!CanRunAsNobody(why)) GTEST_SKIP() << why;
    const std::string launcher = MakeTempDir();
    ASSERT_EQ(chmod(launcher.c_str(), 0755), 0);
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "the picture's folder is the user's" : "no folder is the user's");
        const std::string folder = MakeTempDir();
        ASSERT_EQ(chmod(folder.c_str(), writable ? 0777 : 0755), 0);
        WriteFileBytes(folder + "/HAUS.KL!", PictureFile({{10, 10, 4}}));
        const std::string script = MakeSharedTempDir() + "/script.txt";
        WriteFileBytes(script, "key Enter\nidle\n");
        LimitedRun run;
        run.argv = {KLECKSO_BINARY, folder + "/HAUS.KL!"};
        run.cwd = launcher;
        run.env = {{"KLECKSO_DISPLAY", "headless"},
                   {"KLECKSO_SCRIPT", script},
                   {"KLECKSO_EINMAL", "ja"},
                   {"KLECKSO_START_DIR", "picture"}};
        run.asNobody = true;
        const LimitedResult result = RunLimited(run);
        EXPECT_EQ(result.exitCode, 124) << result.err;
        EXPECT_EQ(fs::exists(folder + LockFile), writable);
        EXPECT_FALSE(fs::exists(launcher + LockFile));
    }
}

} // namespace
