// What the web page builds on: the canvas's frame for a screen of any size, and the words its
// status line gives for a file failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/core/file_fault.h"
#include "platform/devices/window_frame.h"
#include "platform/files.h"

using namespace kleckso;

namespace {

// Areas in device pixels: a whole multiple while it fills the room well, the largest 4:3 frame
// otherwise; always 4:3, centred, inside the area.
TEST(PageFrame, WholeMultiplesOnlyWhereTheyFillTheRoom) {
    // Rows either side of the choice between the two sizes: in 1380 x 1030 the largest 4:3 frame
    // would be 1372 wide, and 1280 is near enough to be kept; in 1800 x 1150 it is 1532 wide, so
    // the whole multiple gives way. Sizes and offsets round down: 1158 / 4 gives 289, so 1156 x
    // 867, at (1158 - 1156) / 2 = 1 and (2000 - 867) / 2 = 566.
    const struct {
        const char* what;
        int width, height;
        FrameRect frame;
    } cases[] = {
        {"a phone in portrait, 390 CSS px at 3", 1158, 2000, {1, 566, 1156, 867}},
        {"the same phone in landscape", 1800, 1150, {134, 0, 1532, 1149}},
        {"a tablet at 2, 768 CSS px less the edge", 1500, 1600, {0, 237, 1500, 1125}},
        {"exactly twice the screen", 1280, 960, {0, 0, 1280, 960}},
        {"a little more than twice: twice still fills 85 %", 1380, 1030, {50, 35, 1280, 960}},
        {"a desktop area of 980 x 640 at 1", 980, 640, {64, 0, 852, 639}},
        {"smaller than the screen", 500, 500, {0, 62, 500, 375}},
        {"nothing", 0, -5, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const FrameRect frame = PageFrame(c.width, c.height);
        EXPECT_EQ(frame, c.frame) << c.what;
        // Multiplied out, so no division can round a wrong ratio into a right one; the empty frame
        // passes too, as 0 = 0.
        EXPECT_EQ(frame.w * 3, frame.h * 4) << c.what;
    }
}

// The words start with what follows the last slash of the path, and the result picks the reason.
// The system error does not override it: ENOSPC beside ioAccessDenied still reads as a refusal,
// and ioWritePartly means no room even with error 0.
TEST(FileFaultWords, SayTheNameAndTheReasonInGerman) {
    const struct {
        const char* what;
        // In order: the path, the result, the system error.
        FileFault fault;
        const char* words;
    } cases[] = {
        {"a full device",
         {"/bilder/WOLKE.KL!", ioWritePartly, ENOSPC},
         "WOLKE.KL!: Kein Platz mehr."},
        {"a store the browser refused",
         {"/bilder/SEE.KL!", ioWritePartly, 0},
         "SEE.KL!: Kein Platz mehr."},
        {"a new file's name that another tab's file took meanwhile",
         {"/bilder/HAUS.KL!", ioFileExists, 0},
         "HAUS.KL!: Den Namen hat inzwischen eine andere Datei."},
        {"the browser's storage gone",
         {"/bilder/WEG.KL!", ioStorageGone, 0},
         "WEG.KL!: Der Speicher ist nicht mehr da."},
        {"a refused file",
         {"/bilder/HAUS.KL!", ioAccessDenied, EACCES},
         "HAUS.KL!: Zugriff verweigert."},
        {"no picture in it", {"/bilder/KAPUTT.KL!", 0, 0}, "KAPUTT.KL!: Kein Bild."},
        {"a record cut short",
         {"KURZ.KL!", ioReadPartly, 0},
         "KURZ.KL!: Die Datei endet mitten in einem Eintrag."},
        {"a stray error that is not behind the result",
         {"/a/B.KL!", ioAccessDenied, ENOSPC},
         "B.KL!: Zugriff verweigert."},
        {"a result without words of its own",
         {"/a/B.KL!", 162, 0},
         "B.KL!: Ein- und Ausgabefehler 162."},
    };
    for (const auto& c : cases) EXPECT_EQ(FileFaultWords(c.fault), c.words) << c.what;
}

// The failure that standard error tells is kept for the page once, with its system error.
TEST(FileFaultWords, AFailedOpenIsKeptOnceForThePage) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kleckso-fault-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path before = std::filesystem::current_path();
    // The name opened below is relative, so it is looked up in this empty folder and cannot be
    // found.
    std::filesystem::current_path(folder);
    // Drops a fault that an earlier test in this process may have left, so the next one taken
    // comes from the open below.
    TakeFileFault();
    RecordFile file;
    EXPECT_EQ(OpenRecordFile(file, "FEHLT.KL!"), ioFileNotFound);
    const std::optional<FileFault> fault = TakeFileFault();
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->error, ENOENT);
    EXPECT_EQ(FileFaultWords(*fault), "FEHLT.KL!: Nicht gefunden.");
    // Taking the fault also clears it, so the same failure is not told twice.
    EXPECT_FALSE(TakeFileFault().has_value());
    // The working directory belongs to the whole process: it is put back before the folder goes,
    // or later tests would run in a deleted one.
    std::filesystem::current_path(before);
    std::filesystem::remove_all(folder);
}

} // namespace
