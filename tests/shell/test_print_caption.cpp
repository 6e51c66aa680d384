// The name a print gives the picture: that of the picture the screen shows, loaded or saved
// whole, and no other file the program opened or kept meanwhile.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

#include "harness.h"
#include "pictures/load_picture.h"
#include "platform/services/print.h"
#include "run_kleckso.h"
#include "shell/entries/page_upload.h"
#include "shell/main_loop.h"
#include "shell_checks.h"

using namespace kleckso;

namespace {

std::string CaptionName() {
    const std::string caption = PrintCaption();
    return caption.substr(0, caption.find("   "));
}

TEST(PrintCaption, OnlyAPictureShownWholeNamesThePrint) {
    const std::string dir = MakeTempDir();
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    WriteFileBytes("HAUS.KL!", PictureFile({{10, 10, 12}}));
    WriteFileBytes("KAPUTT.KL!", "kein Bild");
    std::vector<Pixel> many;
    for (int i = 0; i < 1000; ++i) many.push_back({i % 640, i / 640, 9});
    WriteFileBytes("GROSS.KL!", PictureFile(many));

    // The boxes each step waits at, answered in turn: the file error box, the stop question,
    // then the main loop's clear and quit questions.
    StartHeadless("idle\nkey Enter\n"
                  "polls 300\nkey x\nidle\nkey j\n"
                  "key n\nidle\nkey j\nidle\nkey q\nidle\nkey j\n");
    EXPECT_EQ(CaptionName(), "ohne Namen") << "nothing loaded yet";
    const struct {
        const char* what;
        std::function<void()> act;
        std::string name;
    } steps[] = {
        {"a picture loaded whole", [] { LoadPictureFile("HAUS", true); }, "HAUS"},
        {"a file that is no picture", [] { LoadPictureFile("KAPUTT", true); }, "HAUS"},
        {"a load stopped", [] { LoadPictureFile("GROSS", true); }, "HAUS"},
        {"an upload kept in the folder",
         [] {
             EXPECT_EQ(StoreUploadedPicture("GARTEN", PictureFile({{1, 1, 4}})), 0);
         },
         "HAUS"},
        {"the screen cleared with Neu", [] { MainLoop(); }, "ohne Namen"},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(CaptionName(), step.name) << step.what;
    }
    StopHeadless();
    std::filesystem::current_path(before);
}

// The date after the name is the day's, as a German reader writes it: 05.01.2027.
TEST(PrintCaption, EndsWithTodaysDate) {
    const auto today = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[16];
        std::strftime(text, sizeof text, "%d.%m.%Y", &local);
        return std::string(text);
    };
    const std::string before = today();
    const std::string caption = PrintCaption();
    const std::string date = caption.substr(caption.rfind("   ") + 3);
    // Read once before and once after, so that a caption written at midnight matches either.
    EXPECT_TRUE(date == before || date == today()) << caption;
    EXPECT_EQ(date.size(), 10u) << caption;
}

} // namespace
