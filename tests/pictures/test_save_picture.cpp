/*
 * Drives SavePicture on a headless screen from a key script and checks the bytes of the saved
 * file, the directory listing, shots of the message boxes and the shared state left behind. A test
 * hands StartHeadless its whole script, then paints pixels, then calls SavePicture, which takes
 * its keys and clicks from that script. A shot file appears only if the script got as far as its
 * shot line, so its presence tells whether a box came up. File names are relative, so the tests
 * count on running inside an empty scratch directory. Loops that look at shots clear the old ones
 * between rounds.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "picture_test_support.h"
#include "pictures/file_error_box.h"
#include "pictures/save_picture.h"
#include "platform/core/input_state.h"
#include "platform/core/screen.h"
#include "shared_state.h"

using namespace kleckso;

namespace {

const std::string SuccessText = "Bild erfolgreich gespeichert.";

// Googletest builds a new fixture object for each test, and with it a new scratch directory, so
// files left by one test cannot turn up in the listings of the next.
class SavePictureTest : public ::testing::Test {
  protected:
    ScratchDirectory scratch;
    // Runs even when an ASSERT leaves the test body early. Tests that stop the run themselves
    // reach StopHeadless twice, so it has to accept a call with nothing running.
    void TearDown() override { StopHeadless(); }

    // Types the name, answers up to two boxes after the scan (a shot of each).
    std::string SaveScript(const std::string& nameKeys) const {
        // If SavePicture returns after one box, the rest of the script is not played and box1.png
        // is not written; the tests read that as "no second box". The name keys may span several
        // script lines or be empty.
        return nameKeys + "\nkey Enter\nidle\nshot " + scratch.Shot("box0.png") +
               "\nkey Enter\nidle\nshot " + scratch.Shot("box1.png") + "\nkey Enter\n";
    }
    bool BoxShown(int i) const {
        return FileExists(scratch.Shot("box" + std::to_string(i) + ".png"));
    }
    Shot BoxShot(int i) const { return ReadShot(scratch.Shot("box" + std::to_string(i) + ".png")); }
};

// A pattern with no black pixel in a band of columns, to make files of many records.
void PaintColumns(int16_t fromX, int16_t toX) {
    // Colours run from 1 to 15 and never reach 0: x + y = 14 gives 14 % 15 + 1 = 15, and x + y =
    // 15 gives 1 again. Black pixels get no record, so a painted column of 200 rows adds 200
    // records of 5 bytes, 1,000 bytes in all.
    for (int16_t x = fromX; x <= toX; ++x)
        for (int16_t y = 0; y <= GetMaxY(); ++y)
            PutPixel(x, y, static_cast<uint16_t>((x + y) % 15 + 1));
}

// The ten bytes are a header of five (driver 9, mode 2, then 255) and one record: x = 0x027F =
// 639, y = 0x01DF = 479, colour 15. Numbers are stored low byte first. The corner is the largest
// position in this mode, so both coordinates need their high byte.
TEST_F(SavePictureTest, WhitePixelInTheCorner) {
    StartHeadless(SaveScript("text bild"));
    PutPixel(639, 479, 15);
    SavePicture();
    EXPECT_EQ(ReadFileBytes("BILD.KL!"),
              Bytes({0x09, 0x00, 0x02, 0x00, 0xFF, 0x7F, 0x02, 0xDF, 0x01, 0x0F}));
    EXPECT_EQ(DirectoryNames("."), std::vector<std::string>{"BILD.KL!"});
    ASSERT_TRUE(BoxShown(0));
    EXPECT_FALSE(BoxShown(1));
    const Shot box = BoxShot(0);
    EXPECT_EQ(box.At(268, 40), 7);
    EXPECT_EQ(box.At(267, 39), 8);
    EXPECT_TRUE(Mouse.shown);
    EXPECT_EQ(State.DialogAnswer, 0);
    EXPECT_EQ(Screen.colour, 0);
    EXPECT_EQ(GetPixel(639, 479), 15);
    ExpectTextInShot(box, 30, 30, SuccessText, 0);
}

TEST_F(SavePictureTest, BlackScreenGivesTheHeaderAlone) {
    struct Case {
        int16_t driver, mode;
        std::string header;
    };
    const Case cases[] = {
        {9, 2, Bytes({9, 0, 2, 0, 255})},
        {3, 1, Bytes({3, 0, 1, 0, 255})},
        {3, 0, Bytes({3, 0, 0, 0, 255})},
        {4, 0, Bytes({4, 0, 0, 0, 255})},
    };
    // BILD.KL! is not removed between rounds, so from the second case on the save also has to
    // replace the header of the round before.
    for (const Case& c : cases) {
        StartHeadless(SaveScript("text bild"), c.driver, c.mode);
        SavePicture();
        EXPECT_EQ(ReadFileBytes("BILD.KL!"), c.header) << c.driver << "/" << c.mode;
        EXPECT_TRUE(BoxShown(0));
        StopHeadless();
        // Left in place, this shot would satisfy BoxShown(0) in the next round even if no box came
        // up.
        std::filesystem::remove(scratch.Shot("box0.png"));
    }
}

// Column by column, top to bottom within a column, whatever order the pixels were drawn in.
TEST_F(SavePictureTest, RecordsInColumnOrder) {
    struct Case {
        int16_t driver, mode;
        std::vector<std::tuple<uint16_t, uint16_t, uint8_t>> drawn, saved;
    };
    // The drawing order is mixed on purpose. In the first case (0, 479) is drawn before (0, 3) but
    // saved after it, and (5, 0) is drawn first yet comes fifth. The last row and the last column
    // are included to show that the scan reaches both edges.
    const Case cases[] = {
        {9,
         2,
         {{5, 0, 1}, {0, 479, 2}, {0, 3, 3}, {1, 1, 4}, {639, 0, 5}, {1, 0, 6}},
         {{0, 3, 3}, {0, 479, 2}, {1, 0, 6}, {1, 1, 4}, {5, 0, 1}, {639, 0, 5}}},
        {3, 0, {{7, 199, 9}, {7, 0, 8}, {2, 100, 7}}, {{2, 100, 7}, {7, 0, 8}, {7, 199, 9}}},
    };
    for (const Case& c : cases) {
        StartHeadless(SaveScript("text bild"), c.driver, c.mode);
        for (const auto& [x, y, colour] : c.drawn)
            PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), colour);
        SavePicture();
        std::string expected =
            Header(static_cast<uint16_t>(c.driver), static_cast<uint16_t>(c.mode));
        for (const auto& [x, y, colour] : c.saved) expected += Record(x, y, colour);
        EXPECT_EQ(ReadFileBytes("BILD.KL!"), expected) << c.driver << "/" << c.mode;
        StopHeadless();
    }
}

// Neither the name box nor anything the dialog drew gets into the file.
TEST_F(SavePictureTest, SavesThePictureUnderTheDialog) {
    StartHeadless(SaveScript("text bild"));
    // The points lie where the dialog draws its frame, the name, the tick and the X, so a scan of
    // the screen with the dialog still up would record other colours. They are listed by rising x,
    // which lets the same array serve as the expected record order.
    const std::tuple<int16_t, int16_t, uint8_t> pixels[] = {
        {20, 20, 1}, {163, 30, 2}, {240, 30, 3}, {250, 31, 4}, {266, 40, 5}, {267, 40, 6}};
    for (const auto& [x, y, colour] : pixels) PutPixel(x, y, colour);
    SavePicture();
    std::string expected = Header(9, 2);
    for (const auto& [x, y, colour] : pixels)
        expected += Record(static_cast<uint16_t>(x), static_cast<uint16_t>(y), colour);
    EXPECT_EQ(ReadFileBytes("BILD.KL!"), expected);
}

// The shot is taken before Enter, while the name is still open for typing. It shows the typed "bi"
// in capitals with an underscore behind it, and the file name then lacks the underscore. 0xFB is
// the tick in code page 437.
TEST_F(SavePictureTest, NameDialogShowsPromptMarksAndName) {
    const std::string shot = scratch.Shot("dialog.png");
    StartHeadless("text bi\nidle\nshot " + shot + "\nkey Enter\nidle\nkey Enter\n");
    SavePicture();
    const Shot dialog = ReadShot(shot);
    EXPECT_EQ(dialog.At(20, 20), 7);
    EXPECT_EQ(dialog.At(265, 39), 8);
    ExpectTextInShot(dialog, 30, 30, "Speichern Datei:", 0);
    ExpectTextInShot(dialog, 240, 30, "\xFB", 0);
    ExpectTextInShot(dialog, 250, 31, "X", 0);
    ExpectTextInShot(dialog, 163, 30, "BI_", 0);
    EXPECT_TRUE(FileExists("BI.KL!"));
}

// Code page 437 inside, UTF-8 on disk.
TEST_F(SavePictureTest, UmlautNameOnDisk) {
    StartHeadless(SaveScript("text m\xC3\xBCll"));
    SavePicture();
    // The typed small u umlaut becomes the capital, 0x9A in code page 437, and the same letter is
    // C3 9C in UTF-8 on disk. FileName holds the name without its extension.
    EXPECT_EQ(State.FileName, "M\x9ALL");
    EXPECT_EQ(DirectoryNames("."), std::vector<std::string>{"M\xC3\x9CLL.KL!"});
}

// The letters before and after the arrow keys end up in one name, ABC: neither key confirms,
// cancels or clears what was typed.
TEST_F(SavePictureTest, UpAndDownKeepTheDialogOpen) {
    StartHeadless(SaveScript("text ab\nkey Up\ntext c\nkey Down"));
    SavePicture();
    EXPECT_EQ(DirectoryNames("."), std::vector<std::string>{"ABC.KL!"});
}

// An empty name is accepted rather than treated as a cancel, and only the extension is left as the
// file name.
TEST_F(SavePictureTest, EmptyNameSavesDotKl) {
    StartHeadless(SaveScript(""));
    SavePicture();
    EXPECT_EQ(DirectoryNames("."), std::vector<std::string>{".KL!"});
    EXPECT_EQ(ReadFileBytes(".KL!"), Header(9, 2));
}

// The script has no Enter for the name; the click at (243, 30) falls on the tick drawn at (240,
// 30). The one Enter that follows is for the success box.
TEST_F(SavePictureTest, ConfirmByClickingTheTick) {
    StartHeadless("text ab\nclick 243 30\nidle\nkey Enter\n");
    SavePicture();
    EXPECT_EQ(DirectoryNames("."), std::vector<std::string>{"AB.KL!"});
}

// Esc or the X leave no file and no message; the picture is as it was.
TEST_F(SavePictureTest, CancelLeavesNoFile) {
    for (const char* cancel : {"key Esc", "click 252 31", "click 249 25 R"}) {
        StartHeadless(std::string("text ab\n") + cancel + "\n");
        State.DrawColour = 6;
        PutPixel(100, 30, 9);
        // Taken after the pixel is set and before the dialog opens. The pixel at (100, 30) lies
        // under the dialog, so the comparison fails if the background is not put back.
        const std::string before = ScreenRect(0, 0, 639, 60);
        SavePicture();
        EXPECT_TRUE(DirectoryNames(".").empty()) << cancel;
        EXPECT_EQ(ScreenRect(0, 0, 639, 60), before) << cancel;
        EXPECT_TRUE(Mouse.shown) << cancel;
        EXPECT_EQ(Screen.colour, 6) << cancel;
        // The two clicks must leave the same result as the Esc key, whose code is 27.
        EXPECT_EQ(State.EntryResult, 27) << cancel;
        StopHeadless();
    }
}

// A second save under the same name replaces the file, also one spelt in other letters.
TEST_F(SavePictureTest, ReplacesAnExistingPicture) {
    // The old file is far longer than the new one, so a save that wrote over it without cutting it
    // off would leave a tail of 0x01 bytes. Its name in small letters has to survive, although the
    // dialog turns typed letters into capitals.
    WriteFileBytes("bild.kl!", Header(9, 2) + std::string(5000, '\x01'));
    StartHeadless(SaveScript("text bild"));
    PutPixel(3, 3, 3);
    PutPixel(4, 4, 4);
    SavePicture();
    EXPECT_EQ(DirectoryNames("."), std::vector<std::string>{"bild.kl!"});
    EXPECT_EQ(ReadFileBytes("bild.kl!"), Header(9, 2) + Record(3, 3, 3) + Record(4, 4, 4));
    StopHeadless();

    // The new run starts from a black screen, so the record for (3, 3) has to be gone from the
    // file as well.
    StartHeadless(SaveScript("text BILD"));
    PutPixel(4, 4, 5);
    SavePicture();
    EXPECT_EQ(DirectoryNames("."), std::vector<std::string>{"bild.kl!"});
    EXPECT_EQ(ReadFileBytes("bild.kl!"), Header(9, 2) + Record(4, 4, 5));
}

// A key or click during the scan asks whether to stop: N gives the same file as no question,
// J a shorter file that is still a valid picture, and no message.
TEST_F(SavePictureTest, StopQuestionDuringTheScan) {
    // A full save without an interruption serves as the reference for the cases below: 640 * 200
    // records of 5 bytes and the header make 640,005 bytes.
    StartHeadless(SaveScript("text full"), 3, 0);
    PaintColumns(0, 639);
    SavePicture();
    const std::string full = ReadFileBytes("FULL.KL!");
    ASSERT_EQ(full.size(), 640u * 200 * 5 + 5);
    StopHeadless();

    struct Case {
        const char* interrupt;
        const char* answer;
        bool stopped;
    };
    const Case cases[] = {
        {"key x", "key N", false},
        {"key x", "key Esc", false},
        {"press M\npolls 3\nrelease", "key n", false},
        {"key x", "key J", true},
        {"press L\nrelease", "click 120 30", true}, // the click left of the split answers J
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.interrupt) + " then " + c.answer);
        std::filesystem::remove_all(scratch.shots);
        std::filesystem::create_directory(scratch.shots);
        // The 3,000 polls place the interruption inside the scan, after the first records and
        // before the last. The answer follows only after the question is up. The shot then catches
        // the success box, or is not reached when the scan was stopped.
        StartHeadless("text bild\nkey Enter\npolls 3000\n" + std::string(c.interrupt) + "\nidle\n" +
                          c.answer + "\nidle\nshot " + scratch.Shot("box0.png") + "\nkey Enter\n",
                      3, 0);
        PaintColumns(0, 639);
        SavePicture();
        const std::string saved = ReadFileBytes("BILD.KL!");
        EXPECT_TRUE(Mouse.shown);
        if (c.stopped) {
            EXPECT_EQ(State.DialogAnswer, 'J');
            EXPECT_FALSE(BoxShown(0)) << "no message after a stop";
            // Header and records are both 5 bytes long, so a size divisible by 5 means that no
            // record was cut in half. Being a prefix of the full file shows that nothing was
            // skipped or reordered before the stop.
            EXPECT_EQ(saved.size() % 5, 0u);
            EXPECT_GT(saved.size(), 5u);
            EXPECT_LT(saved.size(), full.size());
            EXPECT_EQ(saved, full.substr(0, saved.size()));
        } else {
            EXPECT_EQ(State.DialogAnswer, 0);
            EXPECT_TRUE(BoxShown(0)) << "the success box";
            EXPECT_EQ(saved, full);
        }
        EXPECT_EQ(DirectoryNames("."), (std::vector<std::string>{"BILD.KL!", "FULL.KL!"}));
        StopHeadless();
        // Without this, a save that wrote nothing in the next round could pass with the file of
        // this one.
        std::filesystem::remove("BILD.KL!");
    }
}

// A target that cannot be replaced: the box tells why, the earlier picture stays, no
// temporary file is left, no success box follows.
TEST_F(SavePictureTest, TargetThatMayNotBeReplaced) {
    const std::string earlier = Header(9, 2) + Record(1, 1, 1);
    WriteFileBytes("BILD.KL!", earlier);
    // On POSIX a rename over a read-only file succeeds, as only the directory's permissions count,
    // so the error expected here cannot come from the rename alone.
    ASSERT_EQ(chmod("BILD.KL!", 0444), 0);
    std::filesystem::create_directory("DIR.KL!");
    for (const char* name : {"bild", "dir"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(scratch.shots);
        std::filesystem::create_directory(scratch.shots);
        StartHeadless(SaveScript(std::string("text ") + name));
        PutPixel(2, 2, 2);
        SavePicture();
        EXPECT_TRUE(BoxShown(0));
        EXPECT_FALSE(BoxShown(1));
        ExpectFileErrorBox(BoxShot(0), "Datei-Fehler 5 !");
        EXPECT_EQ(ReadFileBytes("BILD.KL!"), earlier);
        EXPECT_TRUE(std::filesystem::is_directory("DIR.KL!"));
        EXPECT_EQ(DirectoryNames("."), (std::vector<std::string>{"BILD.KL!", "DIR.KL!"}));
        EXPECT_TRUE(Mouse.shown);
        EXPECT_EQ(Screen.colour, 12);
        StopHeadless();
    }
}

// A disk that fills: failing while records are written, and failing at the final flush.
TEST_F(SavePictureTest, DiskFullKeepsTheEarlierPicture) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    std::filesystem::create_directory("small");
    if (mount("tmpfs", "small", "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    // A local object, so that the file system is unmounted on every way out of the test body,
    // before the fixture and its scratch directory are destroyed.
    struct Unmount {
        // Made absolute while the current directory is still the scratch directory; after the
        // change into small the same call would give small/small.
        std::string path = std::filesystem::absolute("small").string();
        ~Unmount() {
            // Step out of the mount first, so that the process is not left standing in a detached
            // directory. MNT_DETACH unmounts even if something there is still in use.
            std::filesystem::current_path(std::filesystem::path(path).parent_path());
            umount2(path.c_str(), MNT_DETACH);
        }
    } unmount;
    const std::string earlier = Header(3, 0) + Record(1, 1, 1);
    WriteFileBytes("small/BILD.KL!", earlier);
    std::filesystem::current_path("small");
    struct Case {
        const char* what;
        int16_t columns;
    };
    // The full screen needs 640,005 bytes, far over the 16 KiB. Fifteen columns need 15,005 bytes,
    // which would fit alone, but with pages of 4 KiB the earlier picture already takes one of the
    // four and leaves 12,288.
    const Case cases[] = {
        {"many records", 640}, // fails on a write of records
        {"a few records", 15}, // 3,000 records fail when the file is put in place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(scratch.shots);
        std::filesystem::create_directory(scratch.shots);
        StartHeadless(SaveScript("text bild"), 3, 0);
        PaintColumns(0, static_cast<int16_t>(c.columns - 1));
        SavePicture();
        EXPECT_TRUE(BoxShown(0));
        EXPECT_FALSE(BoxShown(1));
        ExpectFileErrorBox(BoxShot(0), "Datei-Fehler 101 !");
        EXPECT_EQ(ReadFileBytes("BILD.KL!"), earlier);
        EXPECT_EQ(DirectoryNames("."), std::vector<std::string>{"BILD.KL!"});
        StopHeadless();
    }
}

} // namespace
