// kleckso-convert on files longer than any picture: a file manager runs the preview on whatever a
// user downloads.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "run_convert.h"
#include "run_kleckso.h"

namespace fs = std::filesystem;

namespace {

const std::string VgaHeader("\x09\x00\x02\x00\xFF", 5);
constexpr std::size_t LargestPicture = 640 * 480; // body records of a full 640x480 screen

// Every pixel of a 640x480 screen white, column by column, and extra records after them.
std::string FullScreen(std::size_t extra) {
    std::string file = VgaHeader;
    for (std::size_t record = 0; record < LargestPicture + extra; ++record) {
        const std::size_t x = record / 480 % 640, y = record % 480;
        const char bytes[] = {static_cast<char>(x & 0xFF), static_cast<char>(x >> 8),
                              static_cast<char>(y & 0xFF), static_cast<char>(y >> 8), 15};
        file.append(bytes, sizeof bytes);
    }
    return file;
}

TEST(ConvertBounds, AFileLongerThanAnyPictureIsReadNoFurtherThanThePicture) {
    const std::string dir = MakeTempDir();
    // A header and 32 GiB of zeros that take no room on the disk.
    WriteFileBytes(dir + "/riesig.kl!", VgaHeader);
    fs::resize_file(dir + "/riesig.kl!", std::uintmax_t{32} << 30);
    WriteFileBytes(dir + "/voll.kl!", FullScreen(0));
    WriteFileBytes(dir + "/zulang.kl!", FullScreen(1));
    const struct {
        const char* source;
        bool converts; // to a PNG of its own; a preview is made of every one
    } cases[] = {
        {"voll.kl!", true},
        {"zulang.kl!", false},
        {"riesig.kl!", false},
    };
    for (const auto& c : cases) {
        const std::string name = fs::path(c.source).stem().string();
        const LimitedResult preview = RunConvert(dir, {"--size", "64", c.source, name + "-64.png"});
        EXPECT_EQ(preview.exitCode, 0) << c.source << ": " << preview.err;
        EXPECT_EQ(ReadPngInfo(dir + "/" + name + "-64.png").width, 64) << c.source;

        const LimitedResult converted = RunConvert(dir, {c.source, name + ".png"});
        if (c.converts) {
            EXPECT_EQ(converted.exitCode, 0) << c.source << ": " << converted.err;
            EXPECT_EQ(ReadShot(dir + "/" + name + ".png").pixels,
                      std::vector<uint8_t>(LargestPicture, 15));
        } else {
            EXPECT_EQ(converted.exitCode, 1) << c.source;
            EXPECT_NE(converted.err.find(std::string(c.source) +
                                         ": it holds more records than the largest picture "
                                         "(307200 pixels of 640x480); read no further"),
                      std::string::npos)
                << converted.err;
            EXPECT_FALSE(fs::exists(dir + "/" + name + ".png")) << c.source;
        }
    }
    fs::remove_all(dir);
}

} // namespace
