// The directory search and the change of directory, on trees made by the tests.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fresh_directory.h"
#include "platform/files.h"
#include "platform/files/file_names.h"
#include "run_kleckso.h"

using namespace kleckso;

namespace fs = std::filesystem;

namespace {

struct Found {
    std::string name; // code page 437
    uint8_t attr;
    bool operator==(const Found&) const = default;
};

// GoogleTest finds this overload by the argument's type and uses it in failure messages. The cast
// to int makes the attribute print as a number, where a uint8_t would print as a character.
void PrintTo(const Found& f, std::ostream* os) {
    *os << testing::PrintToString(f.name) << "/0x" << std::hex << int(f.attr);
}

// Runs a search to its end. FindFirst already fills rec with the first match, so each entry is
// stored before FindNext overwrites the record. Both EXPECTs apply to each call, also when nothing
// matches, so FindFirst itself must then give dosNoMoreFiles.
std::vector<Found> Search(std::string_view pattern, uint8_t mask) {
    std::vector<Found> found;
    SearchRec rec;
    int16_t result = FindFirst(pattern, mask, rec);
    while (result == 0) {
        found.push_back({rec.Name, rec.Attr});
        result = FindNext(rec);
    }
    EXPECT_EQ(result, dosNoMoreFiles);
    EXPECT_EQ(FindNext(rec), dosNoMoreFiles) << "a finished search stays finished";
    return found;
}

// Keeps the order of the search, so comparing the result with a list checks the sorting too.
std::vector<std::string> Names(const std::vector<Found>& found) {
    std::vector<std::string> names;
    for (const Found& f : found) names.push_back(f.name);
    return names;
}

// The temporary stream closes at the end of the statement, so the file with its one byte is on
// disk when the function returns.
void Touch(const std::string& path) {
    std::ofstream(path, std::ios::binary) << "x";
}

class DirSearchTest : public ::testing::Test, protected FreshDirectory {
  protected:
    // Directories, pictures in several spellings, names that the search must not return, and
    // entries that are neither files nor directories.
    static void MakeTree() {
        for (const char* dir : {"B", "a", ".git", "DIR.KL!"}) fs::create_directory(dir);
        // Four of these names must not come back from a search: two are longer than 12 characters
        // (ABCDEFGHI.KL! has 13), the euro sign has no place in code page 437, and the byte FF
        // alone is no valid UTF-8.
        for (const char* file : {"X.KL!", "y.kl!", "PIC.kl!", ".KL!", "A.B.KL!", "NOTE.TXT",
                                 "ABCDEFGH.KL!", "LONGNAME1234.KL!", "M\xC3\x9CLL.KL!",
                                 "\xC3\x9C"
                                 "BER123456.X",
                                 "ABCDEFGHI.KL!", "\xE2\x82\xAC.KL!", "\xFF.KL!", "RO.KL!"}) {
            Touch(file);
        }
        chmod("RO.KL!", 0444);
        // The link to a directory is expected to be listed like a directory. The link to nowhere
        // and the pipe come back with attribute 0x04 instead.
        fs::create_directory_symlink("a", "link");
        fs::create_symlink("nowhere", "dangling");
        ASSERT_EQ(mkfifo("fifo", 0666), 0);
    }
};

TEST_F(DirSearchTest, EntriesInNameOrderWithTheirAttributes) {
    MakeTree();
    // The order ignores case and follows the code page 437 bytes: "A.B.KL!" comes before
    // "ABCDEFGH.KL!" because the dot sorts below the letters, and the name starting with \x9A
    // comes after "y.kl!". Attributes add up: .git is a directory with a leading dot, 0x10 + 0x02
    // = 0x12, and the write-protected RO.KL! has 0x20 + 0x01 = 0x21. The entry ".." does not count
    // as a dot name, and "." is not listed.
    const std::vector<Found> expected = {
        {"..", 0x10},
        {".git", 0x12},
        {".KL!", 0x22},
        {"a", 0x10},
        {"A.B.KL!", 0x20},
        {"ABCDEFGH.KL!", 0x20},
        {"B", 0x10},
        {"dangling", 0x04},
        {"DIR.KL!", 0x10},
        {"fifo", 0x04},
        {"link", 0x10},
        {"M\x9ALL.KL!", 0x20},
        {"NOTE.TXT", 0x20},
        {"PIC.kl!", 0x20},
        {"RO.KL!", 0x21},
        {"X.KL!", 0x20},
        {"y.kl!", 0x20},
        {"\x9A"
         "BER123456.X",
         0x20}, // 12 characters in code page 437, 13 bytes on disk
    };
    EXPECT_EQ(Search("*.*", faAnyFile), expected);
}

TEST_F(DirSearchTest, PatternsAndMasks) {
    MakeTree();
    using Names_ = std::vector<std::string>;
    struct Case {
        std::string pattern;
        uint8_t mask;
        Names_ names;
    };
    // A mask adds kinds of entries to the plain files and does not narrow the list to those kinds:
    // faDirectory still returns X.KL!, and RO.KL! comes even with mask 0. "*.*" takes names
    // without a dot, such as "a", while "*.KL!" takes ".KL!" with nothing before the dot but not
    // "A.B.KL!" with its second dot. Umlauts match without regard to case, \x81 finding \x9A.
    const Case cases[] = {
        {"*.KL!",
         faAnyFile,
         {".KL!", "ABCDEFGH.KL!", "DIR.KL!", "M\x9ALL.KL!", "PIC.kl!", "RO.KL!", "X.KL!", "y.kl!"}},
        {"*.kl!", 0, {"ABCDEFGH.KL!", "M\x9ALL.KL!", "PIC.kl!", "RO.KL!", "X.KL!", "y.kl!"}},
        {"*.KL!",
         faHidden,
         {".KL!", "ABCDEFGH.KL!", "M\x9ALL.KL!", "PIC.kl!", "RO.KL!", "X.KL!", "y.kl!"}},
        {"*.KL!",
         faDirectory,
         {"ABCDEFGH.KL!", "DIR.KL!", "M\x9ALL.KL!", "PIC.kl!", "RO.KL!", "X.KL!", "y.kl!"}},
        {"*.*",
         faDirectory | faArchive,
         {"..", "a", "A.B.KL!", "ABCDEFGH.KL!", "B", "DIR.KL!", "link", "M\x9ALL.KL!", "NOTE.TXT",
          "PIC.kl!", "RO.KL!", "X.KL!", "y.kl!",
          "\x9A"
          "BER123456.X"}},
        {"*.*",
         faSysFile,
         {"A.B.KL!", "ABCDEFGH.KL!", "dangling", "fifo", "M\x9ALL.KL!", "NOTE.TXT", "PIC.kl!",
          "RO.KL!", "X.KL!", "y.kl!",
          "\x9A"
          "BER123456.X"}},
        {"?.KL!", 0, {"X.KL!", "y.kl!"}},
        {"*.TXT", faAnyFile, {"NOTE.TXT"}},
        {"m\x81ll.*", 0, {"M\x9ALL.KL!"}},
        {"*.GIF", faAnyFile, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Names(Search(c.pattern, c.mask)), c.names)
            << testing::PrintToString(c.pattern) << " mask " << int(c.mask);
    }
}

// An empty directory still has its "..", which "*.*" matches and "*.KL!" does not. A directory
// that was removed while being current gives nothing at all, not even "..", and the search ends in
// the ordinary way.
TEST_F(DirSearchTest, EmptyAndUnreadableDirectories) {
    fs::create_directory("empty");
    fs::create_directory("gone");
    fs::current_path("empty");
    EXPECT_EQ(Search("*.KL!", faAnyFile), std::vector<Found>{});
    EXPECT_EQ(Search("*.*", faAnyFile), (std::vector<Found>{{"..", 0x10}}));
    fs::current_path("../gone");
    fs::remove("../gone"); // the current directory can no longer be read
    EXPECT_EQ(Search("*.*", faAnyFile), std::vector<Found>{});
    // Leaves the removed directory, in which relative paths can no longer be resolved.
    fs::current_path(root);
}

TEST_F(DirSearchTest, TheRootHasNoParentEntry) {
    fs::current_path("/");
    // The names are collected first and the directory is changed back before the checks. Finding
    // "tmp" proves that the root was really read, so the two counts of zero do not come from an
    // empty list.
    const std::vector<std::string> names = Names(Search("*.*", faAnyFile));
    fs::current_path(root);
    EXPECT_EQ(std::count(names.begin(), names.end(), ".."), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "."), 0);
    EXPECT_NE(std::count(names.begin(), names.end(), "tmp"), 0);
}

TEST_F(DirSearchTest, ChangeDirectory) {
    fs::create_directories("Sub/inner");
    fs::create_directory("m\xC3\xBCll"); // müll
    fs::create_directory_symlink("Sub", "link");
    Touch("file.kl!");
    struct Case {
        std::string name;
        int16_t result;
        std::string cwd; // relative to the tree, after the change
    };
    // The cases build on each other: each starts where the one before ended, so their order
    // matters. After "LINK" the current directory is Sub itself, and ".." then leads to Sub's
    // parent. The last two fail, for a missing name and for a file, and must leave the directory
    // as it was.
    const Case cases[] = {
        {"SUB", ioOk, "Sub"},  {"INNER", ioOk, "Sub/inner"},     {"..", ioOk, "Sub"},
        {"..", ioOk, ""},      {"M\x9ALL", ioOk, "m\xC3\xBCll"}, {"..", ioOk, ""},
        {"LINK", ioOk, "Sub"}, // through the link: the directory it leads to
        {"..", ioOk, ""},      {"NONE", ioPathNotFound, ""},     {"FILE.KL!", ioPathNotFound, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChDir(c.name), c.result) << c.name;
        // current_path gives a path without links, so the expected one is resolved by canonical
        // before the comparison. An empty cwd stands for the root of the tree.
        EXPECT_EQ(fs::current_path(), fs::canonical(fs::path(root) / c.cwd)) << c.name;
    }
}

// A replay of someone else's session keeps to its directory, whatever the way out.
TEST_F(DirSearchTest, ChangesKeptWithinATop) {
    fs::create_directories("Top/Sub");
    // A link's target counts from the directory that holds the link, so "out" leads from Top to
    // the root of the tree and "in" to Top/Sub.
    fs::create_directory_symlink("..", "Top/out");
    fs::create_directory_symlink("Sub", "Top/in");
    fs::current_path("Top");
    KeepDirectoryChangesWithin(fs::current_path().string());
    struct Case {
        std::string name;
        int16_t result;
        std::string cwd; // relative to the tree, after the change
    };
    // The first two changes are refused at the top and leave the current directory at Top, by ".."
    // as well as through a link. From Top/Sub, whether entered by name or through "in", ".." works
    // again because it ends inside the top.
    const Case cases[] = {
        {"..", ioPathNotFound, "Top"}, {"OUT", ioPathNotFound, "Top"}, {"SUB", ioOk, "Top/Sub"},
        {"..", ioOk, "Top"},           {"IN", ioOk, "Top/Sub"},        {"..", ioOk, "Top"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChDir(c.name), c.result) << c.name;
        EXPECT_EQ(fs::current_path(), fs::canonical(fs::path(root) / c.cwd)) << c.name;
    }
    // The limit outlives the test unless it is lifted. The empty string does that, as the ".."
    // that was refused before now shows.
    KeepDirectoryChangesWithin("");
    EXPECT_EQ(ChDir(".."), ioOk);
}

} // namespace

// In the picture folder of a classroom the browser has no way out: no ".." at its top, and a
// link that leads out is neither listed nor entered, while one that stays inside is both.
TEST_F(DirSearchTest, ThePictureFolderCannotBeClimbedOutOf) {
    fs::create_directories("Klasse/Sub");
    fs::create_directories("outside");
    Touch("outside/FREMD.KL!");
    Touch("Klasse/EIGEN.KL!");
    fs::create_directory_symlink("../outside", "Klasse/RAUS");
    fs::create_symlink("../outside/FREMD.KL!", "Klasse/FREMD.KL!");
    fs::create_directory_symlink("Sub", "Klasse/NEBEN");
    fs::current_path("Klasse");
    // PicturesRoot is shared by the whole process and is set here to the current directory with
    // its links resolved, so the search and ChDir both start at the top.
    PicturesRoot = fs::canonical(".").string();

    // RAUS and FREMD.KL! lead to outside and are missing, one a link to a directory and the other
    // to a file. NEBEN leads to Sub and stays in the list under its own name.
    EXPECT_EQ(Names(Search("*.*", faAnyFile)),
              (std::vector<std::string>{"EIGEN.KL!", "NEBEN", "Sub"}));
    struct Case {
        std::string name;
        int16_t result;
        std::string cwd; // relative to the tree, after the change
    };
    // The last case ends in Klasse/Sub on purpose, since the check after the loop looks for ".."
    // below the top.
    const Case cases[] = {
        {"..", ioPathNotFound, "Klasse"}, {"RAUS", ioPathNotFound, "Klasse"},
        {"NEBEN", ioOk, "Klasse/Sub"},    {"..", ioOk, "Klasse"},
        {"SUB", ioOk, "Klasse/Sub"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChDir(c.name), c.result) << c.name;
        EXPECT_EQ(fs::current_path(), fs::canonical(fs::path(root) / c.cwd)) << c.name;
    }
    // Below the top the way back up is there.
    EXPECT_EQ(Names(Search("*.*", faAnyFile)).front(), "..");
    // Without this the limit would stay in force for tests that run later in the same process.
    PicturesRoot.clear();
}

// Below the top of the picture folder only the links are looked into: one that leads out, on
// its own or through another link, is not listed, while "..", folders and a link that stays
// inside are.
TEST_F(DirSearchTest, BelowThePictureFoldersTopALinkStillCannotLeadOut) {
    fs::create_directories("Klasse/Sub/Tief");
    fs::create_directories("outside");
    Touch("outside/FREMD.KL!");
    Touch("Klasse/Sub/EIGEN.KL!");
    fs::create_directory_symlink("../outside", "Klasse/RAUS");
    // WEITER goes to Klasse/RAUS, which is itself inside the picture folder, and from there to
    // outside. Looking at the first step alone would let it through, so the whole chain has to be
    // followed. UMWEG.KL! makes the same detour to a file.
    fs::create_directory_symlink("../RAUS", "Klasse/Sub/WEITER");
    fs::create_symlink("../../outside/FREMD.KL!", "Klasse/Sub/FREMD.KL!");
    fs::create_symlink("EIGEN.KL!", "Klasse/Sub/AUCH.KL!");
    fs::create_symlink("../RAUS/FREMD.KL!", "Klasse/Sub/UMWEG.KL!");
    fs::current_path("Klasse/Sub");
    // The top is the parent of the current directory, so the search below runs one level under it.
    PicturesRoot = fs::canonical("..").string();

    // AUCH.KL! appears under the link's name with the attribute of a plain file, because its
    // target EIGEN.KL! lies in the same folder.
    EXPECT_EQ(Search("*.*", faAnyFile),
              (std::vector<Found>{
                  {"..", 0x10}, {"AUCH.KL!", 0x20}, {"EIGEN.KL!", 0x20}, {"Tief", 0x10}}));
    EXPECT_EQ(Names(Search("*.KL!", faAnyFile)),
              (std::vector<std::string>{"AUCH.KL!", "EIGEN.KL!"}));
    // Leaving the link out of the list is not enough, since a name can also be given directly;
    // ChDir has to refuse it too.
    EXPECT_EQ(ChDir("WEITER"), ioPathNotFound);
    PicturesRoot.clear();
}
