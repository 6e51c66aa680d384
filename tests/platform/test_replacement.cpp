// A replacement under way when the process is ended by a signal: the temporary file goes with
// it, the earlier file stays. The converter ends this way; the program's own handlers are seen
// end to end in the shell tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "platform/png_file.h"
#include "platform/replace_file.h"
#include "run_kleckso.h"

using namespace kleckso;
namespace fs = std::filesystem;

namespace {

int EntriesIn(const std::string& dir) {
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
    return entries;
}

TEST(Replacement, AnEndingSignalRemovesTheTemporaryFile) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string dir = MakeTempDir();
        WriteFileBytes(dir + "/out.png", "earlier");
        const pid_t pid = fork();
        if (pid == 0) {
            RemoveTemporaryFilesOnTermination();
            Replacement file;
            std::string reason;
            if (BeginReplacement(dir + "/out.png", file, reason) != 0) _exit(1);
            if (write(file.fd, "half a picture", 14) != 14) _exit(1);
            raise(signal);
            _exit(2); // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(EntriesIn(dir), 1);
        EXPECT_EQ(ReadFileBytes(dir + "/out.png"), "earlier");
    }
}

// Several at once (a save, a shot and a report), each removed, none left behind by a commit.
TEST(Replacement, EveryPendingFileIsRemovedAndACommittedOneKept) {
    const std::string dir = MakeTempDir();
    Replacement files[3];
    std::string reason;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(BeginReplacement(dir + "/f" + std::to_string(i), files[i], reason), 0) << reason;
    }
    ASSERT_EQ(CommitReplacement(files[1], reason), 0) << reason;
    EXPECT_EQ(EntriesIn(dir), 3); // f1 and the two temporary files
    RemoveTemporaryFilesNow();
    EXPECT_EQ(EntriesIn(dir), 1);
    EXPECT_TRUE(fs::exists(dir + "/f1"));
    DiscardReplacement(files[0]);
    DiscardReplacement(files[2]);
}

// Someone who may write the directory swaps the temporary file for a link to another file
// between its creation and its writing: the data goes to the file created, never to the link's
// target, and the swapped name is not put in the target's place.
TEST(Replacement, WritesOnlyTheFileItCreated) {
    const std::string dir = MakeTempDir();
    WriteFileBytes(dir + "/out.png", "earlier");
    WriteFileBytes(dir + "/victim", "someone's file");
    const auto swapThenWrite = [&](int fd, std::string& error) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.path().filename().string().starts_with(".kleckso-")) continue;
            fs::remove(entry.path());
            fs::create_symlink(dir + "/victim", entry.path());
        }
        const uint8_t black[4] = {};
        return WritePalettePng(fd, 2, 2, black, Palette{}, error);
    };
    std::string error;
    EXPECT_FALSE(WriteFileReplacing(dir + "/out.png", swapThenWrite, error));
    EXPECT_NE(error.find("replaced by someone else"), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(dir + "/victim"), "someone's file");
    EXPECT_EQ(ReadFileBytes(dir + "/out.png"), "earlier");
}

// What a killed save leaves is removed by a later start; whatever may still be written, or is
// not a temporary file of this program's, stays.
TEST(Replacement, OnlyTheLeftoversOfProgramsGoneAreRemoved) {
    const std::string dir = MakeTempDir();
    // A program that began a replacement and was killed outright.
    const pid_t gone = fork();
    if (gone == 0) {
        Replacement file;
        std::string reason;
        _exit(BeginReplacement(dir + "/BILD.KL!", file, reason) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(gone, &status, 0), gone);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string left = ".kleckso-" + std::to_string(gone) + "-";
    std::string killed;
    for (const auto& entry : fs::directory_iterator(dir)) killed = entry.path().filename();
    ASSERT_TRUE(killed.starts_with(left)) << killed;
    WriteFileBytes(dir + "/" + left + "fresh0", "written a moment ago");
    WriteFileBytes(dir + "/.kleckso-1-init00", "of a program that runs");
    WriteFileBytes(dir + "/.kleckso-Ab3dEf", "named without its program");
    WriteFileBytes(dir + "/" + left + "a", "not a temporary name");
    fs::create_symlink(dir + "/BILD.KL!", dir + "/" + left + "link00");
    const timespec old[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename() == left + "fresh0") continue;
        ASSERT_EQ(utimensat(AT_FDCWD, entry.path().c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
    }

    RemoveLeftoverTemporaryFiles(dir);
    std::set<std::string> kept;
    for (const auto& entry : fs::directory_iterator(dir)) kept.insert(entry.path().filename());
    EXPECT_EQ(kept, (std::set<std::string>{left + "fresh0", ".kleckso-1-init00", ".kleckso-Ab3dEf",
                                           left + "a", left + "link00"}));
}

} // namespace

// A replay keeps what it writes into its directory within a number of new files and of bytes;
// a write beyond them fails as on a full disk and leaves what was there. Elsewhere nothing is
// counted.
TEST(Replacement, WritesWithinALimitedDirectoryStopAtTheLimit) {
    const std::string dir = MakeTempDir(), outside = MakeTempDir();
    WriteFileBytes(dir + "/OLD.KL!", std::string(40, 'o'));
    LimitWritesWithin(dir, 2, 100);
    std::string error;
    EXPECT_TRUE(WriteBytesReplacing(dir + "/A.KL!", std::string(50, 'a'), error)) << error;
    // Replacing a file counts only what it grows by.
    EXPECT_TRUE(WriteBytesReplacing(dir + "/OLD.KL!", std::string(60, 'o'), error)) << error;
    EXPECT_TRUE(WriteBytesReplacing(dir + "/A.KL!", std::string(40, 'a'), error)) << error;
    EXPECT_FALSE(WriteBytesReplacing(dir + "/A.KL!", std::string(90, 'a'), error));
    EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(dir + "/A.KL!"), std::string(40, 'a'));
    EXPECT_TRUE(WriteBytesReplacing(dir + "/B.KL!", "b", error)) << error;
    EXPECT_FALSE(WriteBytesReplacing(dir + "/C.KL!", "c", error)) << "a third new file";
    EXPECT_FALSE(fs::exists(dir + "/C.KL!"));
    EXPECT_EQ(EntriesIn(dir), 3);
    EXPECT_TRUE(WriteBytesReplacing(outside + "/D.KL!", std::string(500, 'd'), error)) << error;
    LimitWritesWithin("", 0, 0);
    EXPECT_TRUE(WriteBytesReplacing(dir + "/C.KL!", std::string(500, 'c'), error)) << error;
}
