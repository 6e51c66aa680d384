// Record files: names found without regard to case, streamed reading, saving through a
// temporary file, and the I/O results of the failures.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fresh_directory.h"
#include "platform/core/input_state.h"
#include "platform/files.h"
#include "run_kleckso.h"

using namespace kleckso;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i depends on i alone: the multiple of 7 repeats after 256 bytes, and i / 251 shifts it so
// that neighbouring stretches differ and misplaced blocks show. It also means that Pattern(10) is
// the beginning of Pattern(50), so two patterns differ in their length and not in their first
// bytes.
Bytes Pattern(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Replaces what the file held, in place and not through a temporary file. A failed ASSERT returns
// from this helper only; the calling test is marked as failed but runs on.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

void WriteFile(const std::string& path, const std::string& text) {
    WriteFile(path, Bytes(text.begin(), text.end()));
}

// A file that cannot be opened gives an empty result, the same as an empty file, so a comparison
// with nonempty content also proves that the file exists.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Lists one directory without its subdirectories. Names with a leading dot are included, so a
// forgotten temporary file would show up, and the set makes the order of the directory irrelevant.
std::set<std::string> Entries(const std::string& dir = ".") {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Every test runs in a fresh directory of its own, which is the current directory.
class FilesTest : public ::testing::Test, protected FreshDirectory {
  protected:
    // GoogleTest calls this after a failed test too, and before the fixture is destroyed, so the
    // mounts are gone by the time its base classes end. MNT_DETACH takes a mount out of the tree
    // even while something still uses it.
    void TearDown() override {
        for (const std::string& mount : mounts) umount2(mount.c_str(), MNT_DETACH);
    }

    // A small file system of its own, so that the disk can fill; needs root.
    void MountTmpfs(const std::string& dir, const std::string& size) {
        fs::create_directory(dir);
        // GTEST_SKIP returns from this helper and not from the test, which is why each caller asks
        // IsSkipped() right afterwards.
        if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
        const std::string options = "size=" + size;
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        }
        // Noted only after the mount has succeeded, and as an absolute path, so that TearDown
        // finds it whatever the current directory is by then.
        mounts.push_back(fs::absolute(dir));
    }

    std::vector<std::string> mounts;
};

// The records of a file read to its end; the last entry is the result that ended it.
struct ReadOutcome {
    Bytes bytes;
    std::vector<int16_t> results;
};

// Reads the way a program would, asking AtEnd before each record. A file of 7 bytes gives ioOk and
// ioReadPartly with 5 bytes kept; an empty file gives no results at all; a failed open gives its
// own result as the single entry.
ReadOutcome ReadAll(const std::string& name) {
    ReadOutcome outcome;
    RecordFile file;
    const int16_t opened = OpenRecordFile(file, name);
    if (opened != ioOk) {
        outcome.results.push_back(opened);
        return outcome;
    }
    while (!AtEnd(file)) {
        RecordBytes record{};
        const int16_t result = ReadRecord(file, record);
        outcome.results.push_back(result);
        // Stops before the insertion below, so the bytes of an incomplete record are not added.
        if (result != ioOk) break;
        outcome.bytes.insert(outcome.bytes.end(), record, record + RecordSize);
    }
    CloseRecordFile(file);
    return outcome;
}

// Saves whole records of five bytes and commits them. Bytes after the last whole record are left
// out, so callers pass multiples of five. On an error it returns without a commit, and the file
// object ends on the way out.
int16_t Save(const std::string& name, const Bytes& bytes) {
    RecordFile file;
    if (const int16_t result = CreateRecordFile(file, name); result != ioOk) return result;
    for (std::size_t i = 0; i + RecordSize <= bytes.size(); i += RecordSize) {
        RecordBytes record;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), RecordSize, record);
        if (const int16_t result = WriteRecord(file, record); result != ioOk) return result;
    }
    return CommitRecordFile(file);
}

TEST_F(FilesTest, NamesAreFoundWithoutRegardToCase) {
    fs::create_directory("Sub");
    fs::create_directory("DIR.KL!");
    WriteFile("bild.kl!", "lower");
    WriteFile("Sub/Pic.kl!", "insub");
    WriteFile("M\xC3\x9CLL.KL!", "muell"); // MÜLL in UTF-8
    WriteFile("note.txt", "plain");
    // With the temporary directory's own path in capitals, each part from the root down has to be
    // matched without regard to case, not just the last one. toupper needs the unsigned char,
    // because a negative value is not allowed there.
    std::string upperRoot = root;
    std::transform(upperRoot.begin(), upperRoot.end(), upperRoot.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    struct Case {
        std::string name; // code page 437
        int16_t result;
        std::string content;
    };
    // Each content is five letters long, exactly one record, so a good read gives a single ioOk. A
    // missing last name is a missing file, while a missing folder before it, or a file in a
    // folder's place, is a missing path. A directory, or a name that ends in a slash, is refused
    // as not accessible. MULL.KL! shows that a plain U does not stand for the umlaut.
    const Case cases[] = {
        {"BILD.KL!", ioOk, "lower"},
        {"bild.kl!", ioOk, "lower"},
        {"bIlD.kL!", ioOk, "lower"},
        {"SUB/PIC.KL!", ioOk, "insub"},
        {"sub//pic.KL!", ioOk, "insub"},
        {"./SUB/../BILD.KL!", ioOk, "lower"},
        {upperRoot + "/SUB/PIC.KL!", ioOk, "insub"},
        {"M\x9ALL.KL!", ioOk, "muell"},
        {"m\x81ll.kl!", ioOk, "muell"},
        {"MULL.KL!", ioFileNotFound, ""},
        {"NONE.KL!", ioFileNotFound, ""},
        {"SUB/NONE.KL!", ioFileNotFound, ""},
        {"NODIR/BILD.KL!", ioPathNotFound, ""},
        {"SUB/NODIR/BILD.KL!", ioPathNotFound, ""},
        {"NOTE.TXT/BILD.KL!", ioPathNotFound, ""},
        {std::string(300, 'A') + ".KL!", ioPathNotFound, ""},
        {"DIR.KL!", ioAccessDenied, ""},
        {"SUB/", ioAccessDenied, ""},
    };
    for (const Case& c : cases) {
        const ReadOutcome outcome = ReadAll(c.name);
        if (c.result == ioOk) {
            EXPECT_EQ(outcome.results, std::vector<int16_t>{ioOk}) << c.name;
            EXPECT_EQ(std::string(outcome.bytes.begin(), outcome.bytes.end()), c.content) << c.name;
        } else {
            EXPECT_EQ(outcome.results, std::vector<int16_t>{c.result}) << c.name;
        }
    }
    // A save fails on the way the same way, and leaves nothing behind.
    const Case saves[] = {
        {"NODIR/BILD.KL!", ioPathNotFound, ""},
        {"NOTE.TXT/BILD.KL!", ioPathNotFound, ""},
        {std::string(300, 'A') + ".KL!", ioPathNotFound, ""},
        {"DIR.KL!", ioAccessDenied, ""},
        {"SUB/", ioAccessDenied, ""},
    };
    for (const Case& c : saves) {
        RecordFile file;
        EXPECT_EQ(CreateRecordFile(file, c.name), c.result) << c.name;
    }
    EXPECT_FALSE(HasTemporaryFile("."));
    EXPECT_FALSE(HasTemporaryFile("Sub"));
}

// Of several names that differ only in case: the name as written, then the one whose part
// before the extension is as written, then the first in byte order; a save replaces that one.
TEST_F(FilesTest, OfSeveralMatchesTheClosestIsTaken) {
    WriteFile("bild.kl!", "lower");
    WriteFile("BILD.KL!", "UPPER");
    WriteFile("BILD.kl!", "Upper");
    // "BILD.Kl!" has two candidates with its part before the extension, and BILD.KL! wins because
    // "L" sorts below "l" in byte order. For "Bild.kl!" no such part fits, and the smallest of all
    // three is again BILD.KL!.
    const std::pair<const char*, const char*> cases[] = {
        {"bild.kl!", "lower"},                        // as written
        {"BILD.KL!", "UPPER"}, {"bild.KL!", "lower"}, // its part before the extension as written
        {"BILD.Kl!", "UPPER"},                        // two of those: byte order
        {"Bild.kl!", "UPPER"},                        // none: byte order
    };
    for (const auto& [name, content] : cases) {
        const ReadOutcome outcome = ReadAll(name);
        EXPECT_EQ(std::string(outcome.bytes.begin(), outcome.bytes.end()), content) << name;
    }

    // The name resolves to bild.kl! by the same rule as for reading. The save must neither create
    // a fourth spelling nor touch the other two.
    ASSERT_EQ(Save("bild.KL!", Bytes{'n', 'e', 'w', 'e', 'r'}), ioOk);
    EXPECT_EQ(Entries(), (std::set<std::string>{"bild.kl!", "BILD.KL!", "BILD.kl!"}));
    EXPECT_EQ(ReadText("bild.kl!"), "newer");
    EXPECT_EQ(ReadText("BILD.KL!"), "UPPER");
    EXPECT_EQ(ReadText("BILD.kl!"), "Upper");
}

TEST_F(FilesTest, SavingReusesTheNameOnDiskAndConvertsNewNames) {
    // The old file is longer than the new one, so the check for Pattern(10) would also notice old
    // bytes left at the end.
    WriteFile("bild.kl!", Pattern(50));
    ASSERT_EQ(Save("BILD.KL!", Pattern(10)), ioOk);
    ASSERT_EQ(Save("M\x9ALL.KL!", Pattern(5)), ioOk);
    // The lower-case umlaut finds the file that the line before created, so the name on disk keeps
    // its first spelling and only the content changes.
    ASSERT_EQ(Save("m\x81ll.kl!", Pattern(15)), ioOk);
    EXPECT_EQ(Entries(), (std::set<std::string>{"bild.kl!", "M\xC3\x9CLL.KL!"}));
    EXPECT_EQ(ReadFile("bild.kl!"), Pattern(10));
    EXPECT_EQ(ReadFile("M\xC3\x9CLL.KL!"), Pattern(15));
}

TEST_F(FilesTest, RecordsAreReadInBatchesUpToACutLastRecord) {
    // Lengths around the 64 KiB chunks: a record crosses the boundary at 65535.
    const std::size_t lengths[] = {
        0, 1, 4, 5, 7, 10, 65534, 65535, 65536, 65537, 65539, 65540, 5 * 13108 + 3, 200003};
    for (const std::size_t length : lengths) {
        WriteFile("FILE.KL!", Pattern(length));
        const ReadOutcome outcome = ReadAll("FILE.KL!");
        // For 65537 bytes there are 13107 whole records and 2 bytes over, so 13107 times ioOk and
        // then one ioReadPartly are expected.
        const std::size_t whole = length / RecordSize;
        std::vector<int16_t> expected(whole, ioOk);
        if (length % RecordSize != 0) expected.push_back(ioReadPartly);
        EXPECT_EQ(outcome.results, expected) << "length " << length;
        Bytes complete = Pattern(length);
        complete.resize(whole * RecordSize);
        EXPECT_EQ(outcome.bytes, complete) << "length " << length;
    }
}

// A program that reads or writes a file is busy, however alike its polls: the window must not
// sleep through a load or a save.
TEST_F(FilesTest, EveryFileOperationCountsAsWork) {
    WriteFile("OLD.KL!", Pattern(10));
    // These objects are shared by the cases below, which form one sequence: a file has to be open
    // before it is read, and the commit closes the file that "create again" opens anew. The second
    // read is served from the batch already in memory and still has to count. The change of
    // directory comes last because it leaves the test's directory.
    RecordFile reading, writing;
    SearchRec found;
    RecordBytes record{};
    const struct {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"open", [&] { OpenRecordFile(reading, "OLD.KL!"); }},
        {"at end", [&] { AtEnd(reading); }},
        {"read", [&] { ReadRecord(reading, record); }},
        {"read from the batch", [&] { ReadRecord(reading, record); }},
        {"close", [&] { CloseRecordFile(reading); }},
        {"open a missing file", [&] { OpenRecordFile(reading, "NONE.KL!"); }},
        {"create", [&] { CreateRecordFile(writing, "NEW.KL!"); }},
        {"write", [&] { WriteRecord(writing, record); }},
        {"commit", [&] { CommitRecordFile(writing); }},
        {"create again", [&] { CreateRecordFile(writing, "NEW.KL!"); }},
        {"close unsaved", [&] { CloseRecordFile(writing); }},
        {"find first", [&] { FindFirst("*.*", faAnyFile, found); }},
        {"find next", [&] { FindNext(found); }},
        {"change directory", [&] { ChDir(".."); }},
    };
    for (const auto& c : cases) {
        // Cleared before each step, so that the flag can only come from the call under test.
        WorkNoted = false;
        c.run();
        EXPECT_TRUE(WorkNoted) << c.name;
    }
}

TEST_F(FilesTest, TheLengthIsTakenAtOpen) {
    WriteFile("GROW.KL!", Pattern(10));
    WriteFile("SHRINK.KL!", Pattern(20));
    RecordFile grow, shrink;
    ASSERT_EQ(OpenRecordFile(grow, "GROW.KL!"), ioOk);
    ASSERT_EQ(OpenRecordFile(shrink, "SHRINK.KL!"), ioOk);
    // Both files change between the opening and the first read. GROW.KL! still ends after the two
    // records it had at first, though 100 bytes are there now. SHRINK.KL! has 7 bytes left: one
    // record is whole, the next gets 2 bytes and fails, and after that the file counts as ended
    // even though its length at opening was 20.
    WriteFile("GROW.KL!", Pattern(100));
    fs::resize_file("SHRINK.KL!", 7);

    RecordBytes record;
    EXPECT_EQ(ReadRecord(grow, record), ioOk);
    EXPECT_EQ(ReadRecord(grow, record), ioOk);
    EXPECT_TRUE(AtEnd(grow));
    EXPECT_EQ(ReadRecord(grow, record), ioReadPartly); // reading beyond the end

    EXPECT_EQ(ReadRecord(shrink, record), ioOk);
    EXPECT_EQ(ReadRecord(shrink, record), ioReadPartly);
    EXPECT_TRUE(AtEnd(shrink));
}

TEST_F(FilesTest, ASaveReachesTheDiskOnlyWhenCommitted) {
    WriteFile("BILD.KL!", Pattern(45));
    // 30000 records are 150000 bytes, more than two buffers of 64 KiB, so part of the picture has
    // been written out before the commit.
    const Bytes picture = Pattern(30000 * RecordSize); // crosses the buffer twice
    RecordFile file;
    ASSERT_EQ(CreateRecordFile(file, "bild.kl!"), ioOk);
    for (std::size_t i = 0; i < picture.size(); i += RecordSize) {
        RecordBytes record;
        std::copy_n(picture.begin() + static_cast<std::ptrdiff_t>(i), RecordSize, record);
        ASSERT_EQ(WriteRecord(file, record), ioOk) << "record " << i / RecordSize;
    }
    // The old picture must be complete until the commit, even with the new one partly on disk
    // under its temporary name.
    EXPECT_EQ(ReadFile("BILD.KL!"), Pattern(45));
    EXPECT_TRUE(HasTemporaryFile("."));
    SearchRec rec;
    // faAnyFile includes names with a leading dot, so the temporary file stays out of the list
    // only if the search passes over it by name.
    for (int16_t r = FindFirst("*.*", faAnyFile, rec); r == 0; r = FindNext(rec)) {
        EXPECT_FALSE(rec.Name.starts_with(".kleckso")) << "the search lists " << rec.Name;
    }

    ASSERT_EQ(CommitRecordFile(file), ioOk);
    EXPECT_EQ(ReadFile("BILD.KL!"), picture);
    EXPECT_EQ(Entries(), std::set<std::string>{"BILD.KL!"});
    EXPECT_EQ(WriteRecord(file, RecordBytes{}), 103) << "a committed file is closed";
}

TEST_F(FilesTest, ASaveThatEndsWithoutCommitLeavesTheEarlierPicture) {
    struct Case {
        const char* how;
        // A plain function pointer is enough, since none of the lambdas captures anything.
        void (*end)(RecordFile&);
    };
    // "destroy" moves the file into a local that ends at once, so the unfinished save must move
    // along and be dropped there. The last two reuse an object that still has a save under way,
    // which the new open or create has to drop first.
    const Case cases[] = {
        {"close", [](RecordFile& f) { CloseRecordFile(f); }},
        {"destroy", [](RecordFile& f) { RecordFile gone = std::move(f); }},
        {"open another", [](RecordFile& f) { EXPECT_EQ(OpenRecordFile(f, "OTHER.KL!"), ioOk); }},
        {"create another", [](RecordFile& f) { EXPECT_EQ(CreateRecordFile(f, "NEW.KL!"), ioOk); }},
    };
    WriteFile("OTHER.KL!", Pattern(5));
    for (const Case& c : cases) {
        WriteFile("BILD.KL!", Pattern(20));
        {
            RecordFile file;
            ASSERT_EQ(CreateRecordFile(file, "BILD.KL!"), ioOk);
            const RecordBytes record{1, 2, 3, 4, 5};
            // 20000 records are 100000 bytes, more than one buffer, so the temporary file holds
            // data when the save is abandoned.
            for (int i = 0; i < 20000; ++i) ASSERT_EQ(WriteRecord(file, record), ioOk);
            // The block ends right after this call, so NEW.KL! from "create another" is dropped
            // without a commit as well and is missing from the entries below.
            c.end(file);
        }
        EXPECT_EQ(ReadFile("BILD.KL!"), Pattern(20)) << c.how;
        EXPECT_FALSE(HasTemporaryFile(".")) << c.how;
        EXPECT_EQ(Entries(), (std::set<std::string>{"BILD.KL!", "OTHER.KL!"})) << c.how;
    }
}

TEST_F(FilesTest, ATargetThatMayNotBeWrittenIsRefused) {
    WriteFile("RO.KL!", Pattern(10));
    fs::permissions("RO.KL!", fs::perms::owner_read | fs::perms::group_read);
    WriteFile("NOOWNER.KL!", Pattern(10));
    // The group may write here but the owner may not, and the save is refused all the same. Root
    // can write in spite of such permissions, so a run as root passes only if the permission bits
    // themselves are looked at.
    fs::permissions("NOOWNER.KL!", fs::perms::owner_read | fs::perms::group_all);
    ASSERT_EQ(mkfifo("PIPE.KL!", 0666), 0);

    for (const char* name : {"RO.KL!", "ro.kl!", "NOOWNER.KL!", "PIPE.KL!"}) {
        RecordFile file;
        EXPECT_EQ(CreateRecordFile(file, name), ioAccessDenied) << name;
    }
    EXPECT_EQ(ReadFile("RO.KL!"), Pattern(10));
    EXPECT_FALSE(HasTemporaryFile("."));
    // A read-only picture still loads; a pipe is refused at once instead of blocking.
    EXPECT_EQ(ReadAll("RO.KL!").results, (std::vector<int16_t>{ioOk, ioOk}));
    EXPECT_EQ(ReadAll("PIPE.KL!").results, std::vector<int16_t>{ioAccessDenied});
}

TEST_F(FilesTest, PermissionsOfTheSavedFile) {
    // The mask belongs to the whole process. The saves are checked with EXPECT, which goes on
    // after a failure, so that the old mask is put back in any case.
    const mode_t previousMask = umask(022);
    EXPECT_EQ(Save("NEW.KL!", Pattern(5)), ioOk);
    umask(077);
    EXPECT_EQ(Save("PRIVATE.KL!", Pattern(5)), ioOk);
    WriteFile("SHARED.KL!", Pattern(5));
    // Set by chmod, which the mask does not affect; a file newly created under 077 would not get
    // the group's rights.
    chmod("SHARED.KL!", 0664);
    EXPECT_EQ(Save("SHARED.KL!", Pattern(10)), ioOk);
    umask(previousMask);

    const auto mode = [](const char* path) {
        struct stat st {};
        stat(path, &st);
        return st.st_mode & 0777;
    };
    // New files get 0666 without the bits of the mask: 022 leaves 0644 and 077 leaves 0600.
    EXPECT_EQ(mode("NEW.KL!"), 0644u);
    EXPECT_EQ(mode("PRIVATE.KL!"), 0600u);
    EXPECT_EQ(mode("SHARED.KL!"), 0664u) << "replacing a picture keeps its permissions";
}

TEST_F(FilesTest, SavingOverALinkWritesTheFileItLeadsTo) {
    fs::create_directory("real");
    WriteFile("real/pic.kl!", Pattern(5));
    fs::create_symlink("real/pic.kl!", "bild.kl!");
    ASSERT_EQ(Save("BILD.KL!", Pattern(15)), ioOk);
    // Renaming the temporary file onto the link's own name would have replaced the link by a plain
    // file. The save has to work on the link's target, so the temporary file is looked for in the
    // target's directory.
    EXPECT_TRUE(fs::is_symlink("bild.kl!"));
    EXPECT_EQ(ReadFile("real/pic.kl!"), Pattern(15));
    EXPECT_FALSE(HasTemporaryFile("real"));
}

TEST_F(FilesTest, TooManyOpenFiles) {
    WriteFile("BILD.KL!", Pattern(5));
    rlimit previousLimit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &previousLimit), 0);
    // dup returns the lowest free descriptor, which is given back at once. With that number as the
    // limit no further file can be opened: if it is 3, only descriptors 0 to 2 are allowed.
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit tight = previousLimit;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    RecordFile reading, writing;
    const int16_t opened = OpenRecordFile(reading, "BILD.KL!");
    const int16_t created = CreateRecordFile(writing, "NEW.KL!");
    // Restored before the checks, because looking for temporary files needs a descriptor itself.
    setrlimit(RLIMIT_NOFILE, &previousLimit);
    EXPECT_EQ(opened, ioTooManyOpenFiles);
    EXPECT_EQ(created, ioTooManyOpenFiles);
    EXPECT_FALSE(HasTemporaryFile("."));
}

TEST_F(FilesTest, OperationsOnAFileThatIsNotOpenFail) {
    RecordFile file;
    RecordBytes record{};
    // A file that was never opened counts as ended, so a loop that asks AtEnd first does not start
    // reading.
    EXPECT_TRUE(AtEnd(file));
    EXPECT_NE(ReadRecord(file, record), ioOk);
    EXPECT_NE(WriteRecord(file, record), ioOk);
    EXPECT_NE(CommitRecordFile(file), ioOk);
    CloseRecordFile(file);
    CloseRecordFile(file);

    WriteFile("BILD.KL!", Pattern(10));
    // A file opened for reading refuses writing and committing, and one being created refuses
    // reading. None of the refused calls may change the disk, and NEW.KL! does not appear because
    // it is closed without a commit.
    ASSERT_EQ(OpenRecordFile(file, "BILD.KL!"), ioOk);
    EXPECT_NE(WriteRecord(file, record), ioOk);
    EXPECT_NE(CommitRecordFile(file), ioOk);
    CloseRecordFile(file);
    ASSERT_EQ(CreateRecordFile(file, "NEW.KL!"), ioOk);
    EXPECT_NE(ReadRecord(file, record), ioOk);
    CloseRecordFile(file);
    EXPECT_EQ(ReadFile("BILD.KL!"), Pattern(10));
    EXPECT_EQ(Entries(), std::set<std::string>{"BILD.KL!"});
}

TEST_F(FilesTest, ADiskThatFillsDuringTheRecords) {
    MountTmpfs("disk", "64k");
    if (IsSkipped()) return;
    WriteFile("disk/BILD.KL!", Pattern(10));
    RecordFile file;
    ASSERT_EQ(CreateRecordFile(file, "DISK/bild.kl!"), ioOk);
    const RecordBytes record{1, 2, 3, 4, 5};
    int16_t result = ioOk;
    int written = 0;
    // The bound ends the loop if no write ever fails. It allows 500000 bytes, far more than the 64
    // KiB of the disk.
    while (result == ioOk && written < 100000) {
        result = WriteRecord(file, record);
        ++written;
    }
    // Records are gathered in a buffer, so the error appears with the record that makes it go to
    // disk, not necessarily with the first one that has no room. From then on each write reports
    // it again.
    EXPECT_EQ(result, ioWritePartly);
    EXPECT_EQ(WriteRecord(file, record), ioWritePartly) << "the failure stays";
    CloseRecordFile(file);
    EXPECT_EQ(ReadFile("disk/BILD.KL!"), Pattern(10));
    EXPECT_EQ(Entries("disk"), std::set<std::string>{"BILD.KL!"});
}

TEST_F(FilesTest, ADiskThatFillsWhenTheLastRecordsAreFlushed) {
    MountTmpfs("disk", "64k");
    if (IsSkipped()) return;
    WriteFile("disk/BILD.KL!", Pattern(10));
    {
        // Writes blocks of 4 KiB until one fails. The flush after each block sends it to the disk
        // at once, so a full disk is noticed, and the braces close the file before the save
        // starts.
        std::ofstream filler("disk/filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) filler.flush();
    }
    RecordFile file;
    ASSERT_EQ(CreateRecordFile(file, "DISK/BILD.KL!"), ioOk);
    const RecordBytes record{1, 2, 3, 4, 5};
    // 1000 records are 5000 bytes and stay in the buffer, so the writes succeed although the disk
    // is full. The commit is the first step that needs room, and its failure must leave the old
    // picture in place and remove the temporary file.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(WriteRecord(file, record), ioOk);
    EXPECT_EQ(CommitRecordFile(file), ioWritePartly);
    EXPECT_EQ(ReadFile("disk/BILD.KL!"), Pattern(10));
    EXPECT_EQ(Entries("disk"), (std::set<std::string>{"BILD.KL!", "filler"}));
}

TEST_F(FilesTest, AReadOnlyFileSystem) {
    MountTmpfs("disk", "64k");
    if (IsSkipped()) return;
    WriteFile("disk/BILD.KL!", Pattern(10));
    // The picture has to be written before the remount, after which nothing can be created on the
    // disk.
    ASSERT_EQ(mount("tmpfs", "disk", "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    // Replacing a picture and creating a new one fail with the same result, which differs from the
    // ioAccessDenied given for a write-protected file.
    for (const char* name : {"DISK/BILD.KL!", "DISK/NEW.KL!"}) {
        RecordFile file;
        EXPECT_EQ(CreateRecordFile(file, name), ioReadOnlyFileSystem) << name;
    }
    EXPECT_EQ(ReadAll("disk/BILD.KL!").results, (std::vector<int16_t>{ioOk, ioOk}));
}

} // namespace
