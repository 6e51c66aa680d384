// The program facing what a file, a link, a signal or a lack of memory can do: nothing is
// deleted, emptied or widened, nothing grows without bound, nothing hangs, and every refusal
// names its cause.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "limited_run.h"
#include "run_kleckso.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Past the greeting, a stroke, then the save of BILD.
const std::string DrawAndSave = "idle\nkey Enter\nidle\nmove 10 10\npress L\nmove 40 30\n"
                                "release\nidle\nkey S\nidle\ntext BILD\nkey Enter\n";

LimitedRun Kleckso(const std::string& dir, const std::string& script) {
    const std::string path = MakeSharedTempDir() + "/script.txt";
    WriteFileBytes(path, script);
    chmod(path.c_str(), 0644);
    LimitedRun run;
    run.argv = {KLECKSO_BINARY};
    run.cwd = dir;
    run.env = {{"KLECKSO_DISPLAY", "headless"}, {"KLECKSO_SCRIPT", path}};
    return run;
}

TEST(HardeningE2e, AFailedShotOrReportLeavesWhatWasThere) {
    struct Case {
        const char* what;
        const char* command;
        std::string earlier; // what a shot or a report may replace
    };
    const Case cases[] = {
        {"shot", "shot old.png", "\x89PNG\r\n\x1A\nearlier contents\n"},
        {"report", "report old.png",
         "x=1 y=2 buttons=0 cursor=shown xrange=0..639 yrange=0..479 keys=0 colour=15 fill=1,7 "
         "justify=1,1 cwd=/\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = MakeSharedTempDir();
        WriteFileBytes(dir + "/old.png", c.earlier);
        LimitedRun run = Kleckso(dir, std::string("idle\n") + c.command + "\n");
        run.noFileGrowth = true; // as a full disk: every write fails
        const LimitedResult result = RunLimited(run);
        EXPECT_EQ(result.exitCode, 124) << result.err;
        EXPECT_NE(result.err.find(std::string(c.command) + ": cannot be written: File too large"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(ReadFileBytes(dir + "/old.png"), c.earlier);
        EXPECT_FALSE(HasTemporaryFile(dir));
    }
}

// Earlier lines that cannot be read would be lost if the report went on without them.
TEST(HardeningE2e, AReportWhoseEarlierLinesCannotBeReadLeavesThem) {
    std::string why;
    if (!CanRunAsNobody(why)) GTEST_SKIP() << why;
    const std::string dir = MakeSharedTempDir();
    chmod(dir.c_str(), 0777);
    WriteFileBytes(dir + "/r.txt", "earlier lines\n");
    chmod((dir + "/r.txt").c_str(), 0200);
    ASSERT_EQ(chown((dir + "/r.txt").c_str(), NobodyUid(), NobodyGid()), 0);
    LimitedRun run = Kleckso(dir, "idle\nreport r.txt\n");
    run.asNobody = true;
    const LimitedResult result = RunLimited(run);
    EXPECT_EQ(result.exitCode, 124) << result.err;
    EXPECT_NE(result.err.find("report r.txt: cannot be read: Permission denied"), std::string::npos)
        << result.err;
    EXPECT_EQ(ReadFileBytes(dir + "/r.txt"), "earlier lines\n");
    EXPECT_FALSE(HasTemporaryFile(dir));
}

// A start directory longer than a path may be: the report's failure names that, not a stale
// "Success".
TEST(HardeningE2e, AReportThatCannotBeWrittenSaysWhy) {
    const std::string dir = MakeSharedTempDir();
    // The shell makes and enters the directories one step at a time, which no single path could
    // name, and removes them afterwards.
    const std::string step(200, 'd');
    std::string descend;
    for (int i = 0; i < 24; ++i) descend += "mkdir " + step + " && cd " + step + " && ";
    LimitedRun run = Kleckso(dir, "idle\nreport r.txt\n");
    run.argv = {"/bin/bash", "-c",
                descend + KLECKSO_BINARY + "; status=$?; cd " + dir + " && rm -rf " + step +
                    "; exit $status"};
    const LimitedResult result = RunLimited(run);
    EXPECT_EQ(result.exitCode, 124) << result.err;
    EXPECT_NE(result.err.find("report r.txt: cannot be written: File name too long"),
              std::string::npos)
        << result.err;
}

// A device is written as a stream, in place; a full one refuses the data and stays a device.
TEST(HardeningE2e, AShotOntoADeviceLeavesTheDevice) {
    if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    const std::string dir = MakeSharedTempDir();
    ASSERT_EQ(mknod((dir + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    const LimitedResult result = RunLimited(Kleckso(dir, "idle\nshot full\nreport full\n"));
    EXPECT_EQ(result.exitCode, 124);
    for (const char* command : {"shot full", "report full"}) {
        EXPECT_NE(
            result.err.find(std::string(command) + ": cannot be written: No space left on device"),
            std::string::npos)
            << result.err;
    }
    struct stat st {};
    ASSERT_EQ(lstat((dir + "/full").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The system ending the program in the middle of a save: the save waits at its question
// whether to stop, with the temporary file written so far.
TEST(HardeningE2e, ASignalDuringASaveTakesTheTemporaryFileAlong) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string dir = MakeSharedTempDir();
        WriteFileBytes(dir + "/BILD.KL!", "earlier picture");
        LimitedRun run = Kleckso(dir, DrawAndSave + "key Esc\npolls 4294967295\n");
        run.signal = signal;
        run.sendWhen = [&] { return HasTemporaryFile(dir); };
        const LimitedResult result = RunLimited(run);
        EXPECT_EQ(result.exitCode, 128 + signal);
        EXPECT_FALSE(HasTemporaryFile(dir));
        EXPECT_EQ(ReadFileBytes(dir + "/BILD.KL!"), "earlier picture");
    }
}

// Killed outright, the save cannot take its temporary file along; the next start in that
// directory removes it once it is a minute old.
TEST(HardeningE2e, TheNextStartRemovesWhatASaveKilledOutrightLeft) {
    const std::string dir = MakeSharedTempDir();
    WriteFileBytes(dir + "/BILD.KL!", "earlier picture");
    LimitedRun run = Kleckso(dir, DrawAndSave + "key Esc\npolls 4294967295\n");
    run.signal = SIGKILL;
    run.sendWhen = [&] { return HasTemporaryFile(dir); };
    RunLimited(run);
    ASSERT_TRUE(HasTemporaryFile(dir));
    EXPECT_EQ(ReadFileBytes(dir + "/BILD.KL!"), "earlier picture");

    const timespec minutesAgo[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
    for (const auto& entry : fs::directory_iterator(dir)) {
        ASSERT_EQ(utimensat(AT_FDCWD, entry.path().c_str(), minutesAgo, 0), 0);
    }
    const LimitedResult next = RunLimited(Kleckso(dir, "idle\n"));
    EXPECT_EQ(next.exitCode, 124) << next.err;
    EXPECT_FALSE(HasTemporaryFile(dir));
    EXPECT_EQ(ReadFileBytes(dir + "/BILD.KL!"), "earlier picture");
}

TEST(HardeningE2e, ASaveDoesNotFollowALinkPlantedByAnotherUser) {
    std::string why;
    if (!CanRunAsNobody(why)) GTEST_SKIP() << why;
    for (const bool asNobody : {false, true}) {
        SCOPED_TRACE(asNobody ? "nobody saves, the link is root's"
                              : "root saves, the link nobody's");
        const std::string shared = MakeSharedTempDir();
        chmod(shared.c_str(), 01777);
        const std::string victim = MakeSharedTempDir() + "/victim.txt";
        WriteFileBytes(victim, "not a picture");
        chmod(victim.c_str(), 0666);
        fs::create_symlink(victim, shared + "/BILD.KL!");
        if (!asNobody) {
            ASSERT_EQ(lchown((shared + "/BILD.KL!").c_str(), NobodyUid(), 0), 0);
        }
        LimitedRun run = Kleckso(shared, DrawAndSave + "idle\nshot box.png\n");
        run.asNobody = asNobody;
        const LimitedResult result = RunLimited(run);
        EXPECT_EQ(result.exitCode, 124) << result.err;
        EXPECT_EQ(ReadFileBytes(victim), "not a picture");
        EXPECT_TRUE(fs::is_symlink(shared + "/BILD.KL!"));
        EXPECT_FALSE(HasTemporaryFile(shared));
        // The error box of the refusal is up, its panel where the picture had black.
        const Shot box = ReadShot(shared + "/box.png");
        EXPECT_EQ(box.At(30, 40), 7);
    }
}

TEST(HardeningE2e, AnOversizedDriverFileIsMalformedAndNotReadWhole) {
    const std::string dir = MakeSharedTempDir();
    {
        std::ofstream out(dir + "/KLECKSO.DRV", std::ios::binary);
        out << ReadFileBytes(KLECKSO_SOURCE_DIR "/data/KLECKSO.DRV");
    }
    fs::resize_file(dir + "/KLECKSO.DRV", 1ull << 30); // sparse: takes no disk
    const LimitedResult result = RunLimited(Kleckso(dir, "idle\n"));
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_NE(result.out.find("KLECKSO.DRV: Datei zu gro\xC3\x9F"), std::string::npos)
        << result.out;
    EXPECT_LT(result.maxResidentKb, 64 * 1024) << "kilobytes resident";
}

TEST(HardeningE2e, ADriverFileWithAByteOrderMarkIsRead) {
    const std::string dir = MakeSharedTempDir();
    WriteFileBytes(dir + "/KLECKSO.DRV",
                   "\xEF\xBB\xBF" + ReadFileBytes(KLECKSO_SOURCE_DIR "/data/KLECKSO.DRV"));
    const LimitedResult result = RunLimited(Kleckso(dir, "idle\n"));
    EXPECT_EQ(result.exitCode, 124) << result.out;
    EXPECT_EQ(result.err, "script ended\n");
}

TEST(HardeningE2e, AScriptThatCannotBeTakenInEndsWith125AndItsCause) {
    struct Case {
        const char* what;
        std::string script; // empty: /dev/zero
        const char* message;
    };
    const Case cases[] = {
        {"endless", "", "KLECKSO_SCRIPT /dev/zero: it is larger than 67108864 bytes"},
        {"an over-long line", "idle\ntext " + std::string(5000, 'a') + "\n",
         "line 2: longer than 4096 bytes"},
        {"a NUL byte in a name", "idle\nshot a\0b.png\n"s, "line 2: holds a NUL byte (at byte 7)"},
        {"invalid UTF-8", "idle\nkey \xC3\x28\n", "line 2: not valid UTF-8 (at byte 5)"},
        {"a stray control byte", "idle\ntext a\x1B[2Jb\n",
         "line 2: holds the control character 27"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = MakeSharedTempDir();
        LimitedRun run = Kleckso(dir, c.script);
        if (c.script.empty()) run.env[1].second = "/dev/zero";
        const LimitedResult result = RunLimited(run);
        EXPECT_EQ(result.exitCode, 125);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        for (const char byte : result.err) {
            EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F))
                << "echoed byte " << int(byte);
        }
        EXPECT_LT(result.maxResidentKb, 256 * 1024) << "kilobytes resident";
        EXPECT_TRUE(fs::is_empty(dir));
    }
}

// Holding the button keeps the stroke loop drawing at every poll, so the program never waits.
TEST(HardeningE2e, AScriptEndingWithAButtonHeldEndsAsBusy) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a billion polls of the stroke loop take minutes under the sanitizers; the "
                    "script runner's own test counts them in-process";
#endif
    const std::string dir = MakeSharedTempDir();
    const LimitedResult result =
        RunLimited(Kleckso(dir, "idle\nkey Enter\nidle\nmove 100 100\npress L\nmove 120 120\n"));
    EXPECT_EQ(result.exitCode, 124);
    EXPECT_EQ(result.err, "script ended while busy\n");
}

// A script file is read as it runs: 16 MB of `idle` lines replay within 64 MB of address
// space, where holding their commands took some 300 MB.
TEST(HardeningE2e, AScriptsCostFollowsItsSize) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under a bound on the address space";
#endif
    const std::string dir = MakeSharedTempDir();
    std::string script;
    while (script.size() < (16 << 20)) script += "idle\n";
    LimitedRun run = Kleckso(dir, script);
    run.addressSpace = 64 << 20;
    const LimitedResult result = RunLimited(run);
    EXPECT_EQ(result.exitCode, 124) << result.err;
    EXPECT_EQ(result.err, "script ended\n");
}

TEST(HardeningE2e, RunningOutOfMemoryEndsWith203) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under a bound on the address space";
#endif
    // Eight million commands through a pipe, which the program holds whole (a file it reads as
    // it goes), more than either of the bounds below can hold.
    const std::string dir = MakeSharedTempDir();
    std::string script;
    for (int i = 0; i < 8'000'000; ++i) script += "key a\n";
    for (const std::size_t megabytes : {64, 96}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        LimitedRun run = Kleckso(dir, script);
        const std::string file = run.env.back().second;
        run.env.back().second = "/dev/stdin";
        run.argv = {"/bin/sh", "-c", "cat \"$0\" | exec \"$1\"", file, KLECKSO_BINARY};
        run.addressSpace = megabytes << 20;
        const LimitedResult result = RunLimited(run);
        EXPECT_EQ(result.exitCode, 203) << result.err;
        EXPECT_EQ(result.out, "KLECKSO! Speicher voll.\n");
    }
}

} // namespace
