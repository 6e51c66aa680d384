// The program itself with real files: start-up loads, saves, and what goes wrong on disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "picture_test_support.h"
#include "pictures/file_error_box.h"

using namespace kleckso;

namespace {

// Ends a run from the main loop: quit, J, and the farewell.
const std::string Quit = "idle\nkey Q\nidle\nkey J\nidle\nkey Enter\n";

// A picture with no black pixel at all, in column order.
std::string FullScreenPicture(uint16_t driver, uint16_t mode, uint16_t height) {
    std::string bytes = Header(driver, mode);
    bytes.reserve(5 + 5u * 640 * height);
    for (uint16_t x = 0; x < 640; ++x)
        for (uint16_t y = 0; y < height; ++y)
            bytes += Record(x, y, static_cast<uint8_t>((x + y) % 15 + 1));
    return bytes;
}

int NonBlack(const Shot& shot) {
    return static_cast<int>(
        std::count_if(shot.pixels.begin(), shot.pixels.end(), [](uint8_t p) { return p != 0; }));
}

class PictureFilesEndToEnd : public ::testing::Test {
  protected:
    std::string dir = MakeTempDir(); // where the program runs
    std::string shots = MakeTempDir();
    // The live device draws the expected glyphs for the box checks.
    void SetUp() override { StartHeadless(""); }
    void TearDown() override { StopHeadless(); }

    std::string ShotPath(const std::string& name) const { return shots + "/" + name; }

    RunResult Run(std::vector<std::string> args, const std::string& script,
                  std::string cwd = "") const {
        RunOptions options;
        options.args = std::move(args);
        options.script = script;
        options.cwd = cwd.empty() ? dir : cwd;
        return RunKleckso(options);
    }
};

// The name on the command line, in any spelling of the extension, finds the file whatever its
// case on disk; BILD.KLX keeps its letters and asks for BILD.KLX.KL!.
TEST_F(PictureFilesEndToEnd, StartUpLoadsTheNamedPicture) {
    WriteFileBytes(dir + "/Bild.kl!", Header(9, 2) + Record(10, 20, 14) + Record(600, 400, 3));
    for (const char* name : {"bild", "bild.kl!", "BILD.KL!", "BiLd.kL!"}) {
        const std::string picture = ShotPath(std::string("picture-") + name + ".png");
        const RunResult run = Run({name}, "idle\nkey Enter\nidle\nshot " + picture + "\n" + Quit);
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        const Shot shot = ReadShot(picture);
        EXPECT_EQ(shot.At(10, 20), 14) << name;
        EXPECT_EQ(shot.At(600, 400), 3) << name;
        EXPECT_EQ(NonBlack(shot), 2) << name;
    }
    const std::string box = ShotPath("klx.png");
    const RunResult run =
        Run({"BILD.KLX"}, "idle\nshot " + box + "\nkey Enter\nidle\nkey Enter\n" + Quit);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectFileErrorBox(ReadShot(box), "Datei-Fehler 2 !");
}

// Each failure shows its code at start-up; the program goes on with what was drawn.
TEST_F(PictureFilesEndToEnd, StartUpLoadFailures) {
    struct Case {
        const char* what;
        const char* name;
        const char* file; // written under this name, with the bytes below; nullptr: nothing
        std::string bytes;
        bool directory; // the file is a directory
        std::string message;
        int drawn; // pixels on the screen afterwards
    };
    const Case cases[] = {
        {"no such file", "bild", nullptr, "", false, "Datei-Fehler 2 !", 0},
        {"missing directory", "nodir/bild", nullptr, "", false, "Datei-Fehler 3 !", 0},
        {"a file on the way", "plain/bild", "PLAIN", "x", false, "Datei-Fehler 3 !", 0},
        {"a directory named like a picture", "bild", "BILD.KL!", "", true, "Datei-Fehler 5 !", 0},
        {"1 byte", "bild", "BILD.KL!", Bytes({9}), false, "Datei-Fehler 100 !", 0},
        {"2 bytes", "bild", "BILD.KL!", Bytes({9, 0}), false, "Datei-Fehler 100 !", 0},
        {"3 bytes", "bild", "BILD.KL!", Bytes({9, 0, 2}), false, "Datei-Fehler 100 !", 0},
        {"4 bytes", "bild", "BILD.KL!", Bytes({9, 0, 2, 0}), false, "Datei-Fehler 100 !", 0},
        {"7 bytes", "bild", "BILD.KL!", Header(9, 2) + Bytes({1, 0}), false, "Datei-Fehler 100 !",
         0},
        {"cut short after a record", "bild", "BILD.KL!", Header(9, 2) + Record(5, 5, 12) + "ab",
         false, "Datei-Fehler 100 !", 1},
        {"wrong driver", "bild", "BILD.KL!", Header(1, 2) + Record(5, 5, 12), false,
         "Datei-Fehler 0 !", 0},
        {"body record first", "bild", "BILD.KL!", Record(5, 5, 12), false, "Datei-Fehler 0 !", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cwd = MakeTempDir();
        if (c.file && c.directory) std::filesystem::create_directory(cwd + "/" + c.file);
        if (c.file && !c.directory) WriteFileBytes(cwd + "/" + c.file, c.bytes);
        const std::string box = ShotPath(std::string(c.what) + "-box.png");
        const std::string picture = ShotPath(std::string(c.what) + "-picture.png");
        const RunResult run =
            Run({c.name},
                "idle\nshot " + box + "\nkey Enter\nidle\nkey Enter\nidle\nshot " + picture + "\n" +
                    Quit,
                cwd);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        ExpectFileErrorBox(ReadShot(box), c.message);
        const Shot after = ReadShot(picture);
        EXPECT_EQ(NonBlack(after), c.drawn);
        if (c.drawn) {
            EXPECT_EQ(after.At(5, 5), 12);
        }
    }
}

// A picture made at 640x480 and loaded at 640x350: the notice, then the rows that fit.
TEST_F(PictureFilesEndToEnd, PictureOfAnotherResolution) {
    WriteFileBytes(dir + "/BILD.KL!", Header(9, 2) + Record(1, 349, 4) + Record(1, 350, 4));
    const std::string box = ShotPath("notice.png");
    const std::string picture = ShotPath("picture.png");
    const RunResult run =
        Run({"/e", "bild"}, "idle\nshot " + box + "\nkey Enter\nidle\nkey Enter\nidle\nshot " +
                                picture + "\n" + Quit);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectFileErrorBox(ReadShot(box), "Datei f\x81r 640x480");
    const Shot after = ReadShot(picture);
    EXPECT_EQ(after.height, 350);
    EXPECT_EQ(after.At(1, 349), 4);
    EXPECT_EQ(NonBlack(after), 1);
}

// Loading a picture and saving it under a new name gives the same bytes.
TEST_F(PictureFilesEndToEnd, SaveWhatWasLoaded) {
    const std::string original = Header(9, 2) + Record(0, 0, 1) + Record(0, 479, 2) +
                                 Record(300, 30, 9) + Record(639, 479, 15);
    WriteFileBytes(dir + "/ORIG.KL!", original);
    const std::string box = ShotPath("success.png");
    const RunResult run = Run({"orig"}, "idle\nkey Enter\nidle\nkey S\nidle\ntext copy\n"
                                        "key Enter\nidle\nshot " +
                                            box + "\nkey Enter\n" + Quit);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(dir + "/COPY.KL!"), original);
    ExpectTextInShot(ReadShot(box), 30, 30, "Bild erfolgreich gespeichert.", 0);
    EXPECT_EQ(DirectoryNames(dir), (std::vector<std::string>{"COPY.KL!", "ORIG.KL!"}));
}

// Two pictures whose names differ only in case: each entry of the load browser loads its own
// file (listed BILD, then bild), and a save under one name replaces that file and no other.
TEST_F(PictureFilesEndToEnd, NamesThatDifferOnlyInCaseEachLeadToTheirOwnPicture) {
    const std::string lower = Header(9, 2) + Record(10, 10, 2);
    WriteFileBytes(dir + "/bild.kl!", lower);
    WriteFileBytes(dir + "/BILD.KL!", Header(9, 2) + Record(20, 20, 4));
    const std::string load = "key L\nidle\n";
    const std::string loaded = "key Enter\nidle\nkey Enter\nidle\n"; // chosen, acknowledged
    const RunResult run =
        Run({}, "key Enter\nidle\n" + load + "key Down\n" + loaded + "shot " +
                    ShotPath("lower.png") + "\n" + load + loaded + "shot " + ShotPath("both.png") +
                    "\nkey S\nidle\ntext BILD\nkey Enter\nidle\nkey Enter\n" + Quit);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const Shot first = ReadShot(ShotPath("lower.png"));
    EXPECT_EQ(first.At(10, 10), 2);
    EXPECT_EQ(NonBlack(first), 1);
    const Shot second = ReadShot(ShotPath("both.png"));
    EXPECT_EQ(second.At(20, 20), 4);
    EXPECT_EQ(NonBlack(second), 2);
    EXPECT_EQ(ReadFileBytes(dir + "/BILD.KL!"),
              Header(9, 2) + Record(10, 10, 2) + Record(20, 20, 4));
    EXPECT_EQ(ReadFileBytes(dir + "/bild.kl!"), lower);
    EXPECT_EQ(DirectoryNames(dir), (std::vector<std::string>{"BILD.KL!", "bild.kl!"}));
}

TEST_F(PictureFilesEndToEnd, SaveOverAReadOnlyPicture) {
    const std::string earlier = Header(9, 2) + Record(7, 7, 7);
    WriteFileBytes(dir + "/BILD.KL!", earlier);
    ASSERT_EQ(chmod((dir + "/BILD.KL!").c_str(), 0444), 0);
    const std::string box = ShotPath("readonly.png");
    const RunResult run = Run({}, "idle\nkey Enter\nidle\nkey S\nidle\ntext bild\nkey Enter\n"
                                  "idle\nshot " +
                                      box + "\nkey Enter\n" + Quit);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectFileErrorBox(ReadShot(box), "Datei-Fehler 5 !");
    EXPECT_EQ(ReadFileBytes(dir + "/BILD.KL!"), earlier);
    EXPECT_EQ(DirectoryNames(dir), std::vector<std::string>{"BILD.KL!"});
}

// The disk fills during a save: 101, the earlier picture of that name as it was, no temporary
// file left, and the picture still on the screen.
TEST_F(PictureFilesEndToEnd, DiskFillsDuringASave) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const std::string small = dir + "/small";
    std::filesystem::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};

    WriteFileBytes(dir + "/FULL.KL!", FullScreenPicture(9, 2, 480));
    const std::string earlier = Header(9, 2) + Record(7, 7, 7);
    WriteFileBytes(small + "/BILD.KL!", earlier);
    const std::string box = ShotPath("full.png");
    const std::string picture = ShotPath("picture.png");
    const RunResult run =
        Run({"../full"},
            "idle\nkey Enter\nidle\nkey S\nidle\ntext bild\nkey Enter\nidle\nshot " + box +
                "\nkey Enter\nidle\nshot " + picture + "\n" + Quit,
            small);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectFileErrorBox(ReadShot(box), "Datei-Fehler 101 !");
    EXPECT_EQ(ReadFileBytes(small + "/BILD.KL!"), earlier);
    EXPECT_EQ(DirectoryNames(small), std::vector<std::string>{"BILD.KL!"});
    EXPECT_EQ(NonBlack(ReadShot(picture)), 640 * 480);
}

} // namespace
