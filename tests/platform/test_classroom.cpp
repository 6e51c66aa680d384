// The classroom settings a script's head gives, and the page a print hands to the printer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/settings.h"
#include "platform/files/pdf_file.h"
#include "platform/services/script_commands.h"
#include "printed_page.h"
#include "run_kleckso.h"

using namespace kleckso;

namespace {

// A recording names only what differs from the defaults, so that with every setting off it is
// as it always was; a script takes those lines and no others.
TEST(ClassroomSettings, AScriptsHeadGivesWhatChangesInput) {
    EXPECT_EQ(ReplaySettingLines(Settings{}), "");
    Settings s;
    s.undo = true;
    s.mayQuit = false;
    s.steps = 4;
    s.fullScreen = true;
    s.print = true;
    const std::string settings = ReplaySettingLines(s);
    EXPECT_EQ(settings, "ende = nein\nr\xC3\xBC"
                        "ckg\xC3\xA4ngig = ja\nschritte = 4\n");
    std::string lines;
    for (std::size_t at = 0; at < settings.size();) {
        const std::size_t end = settings.find('\n', at);
        lines += ScriptLine(ScriptOp::Setting, settings.substr(at, end - at)) + "\n";
        at = end + 1;
    }

    std::vector<ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(ParseScript(lines + "key q\n", commands, error)) << error;
    EXPECT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].op, ScriptOp::Setting);
    for (const std::string bad : {"setting vollbild = ja\n", "setting ende = oft\n",
                                  "setting bilder = /tmp\n", "setting\n"}) {
        commands.clear();
        EXPECT_FALSE(ParseScript(bad, commands, error)) << bad;
        EXPECT_EQ(error.substr(0, 8), "line 1: ") << error;
    }
}

// Each image pixel is the screen's pixel, drawn in the 4:3 frame in every mode; the caption
// keeps its umlauts in the PDF's own encoding.
TEST(PrintedPage, TheScreenInItsFrameWithItsNameAndDate) {
    Palette palette{};
    for (int i = 0; i < 16; ++i) palette[i] = {uint8_t(i * 16), uint8_t(255 - i), uint8_t(i)};
    for (int rows : {480, 350, 200}) {
        SCOPED_TRACE(rows);
        std::vector<uint8_t> screen(640u * rows);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < 640; ++x)
                screen[std::size_t(y) * 640 + x] = uint8_t((x / 3 + y * 7) % 16);
        const PrintedPage page =
            ReadPrintedPage(PrintPage(screen.data(), rows, palette, "M\x81LL (1)   24.12.2026"));
        ASSERT_TRUE(page.read);
        EXPECT_NEAR(page.drawnWidth * 3, page.drawnHeight * 4, 0.1);
        EXPECT_EQ(PixelsUnlikeTheScreen(page, screen, rows), 0);
        EXPECT_EQ(page.palette[9].r, 144);
        EXPECT_EQ(page.palette[9].g, 246);
        EXPECT_EQ(page.caption, "M\xFCLL \\(1\\)   24.12.2026");
    }
}

} // namespace
