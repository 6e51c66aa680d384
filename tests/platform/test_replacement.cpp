// A replacement under way when the process is ended by a signal: the temporary file goes with
// it, the earlier file stays. The converter ends this way; the program's own handlers are seen
// end to end in the shell tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

} // namespace
