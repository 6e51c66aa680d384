#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dialogs/file_name_entry.h"
#include "harness.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "run_kleckso.h"
#include "shell/entries/page_upload.h"

using namespace kleckso;

// The page's status line, which only the browser display has: here it keeps the last words.
namespace kleckso {
std::string ToldPage;
void TellPage(std::string_view words) {
    ToldPage = words;
}
void TellPageFileError(std::string_view fileName, int16_t code) {
    ToldPage = std::string(fileName) + ": " + std::to_string(code);
}
} // namespace kleckso

namespace {

// Code page 437: \x8E A umlaut, \x99 O umlaut, \x9A U umlaut, \xE1 sharp s.
TEST(UploadName, TheNameAPictureIsKeptUnder) {
    const struct {
        const char* fileName;
        const char* name;
    } cases[] = {
        {"haus.kl!", "HAUS"},
        {"Garten.png", "GARTEN"},
        {"B\xC3\xA4r.KL!", "B\x8E"
                           "R"}, // an umlaut, upper-cased
        {"Stra\xC3\x9F"
         "e.png",
         "STRA\xE1"
         "E"},                                // sharp s has no capital
        {"a very long name.kl!", "AVERYLON"}, // blanks dropped, 8 characters
        {"../../etc/passwd", "PASSWD"},       // no directories
        {"C:\\Bilder\\See.kl!", "SEE"},
        {"\xE2\x82\xAC.png", "BILD"}, // nothing of the name is left
        {".kl!", "KL!"},
        {"2026-12-24.png", "2026-12-"},
    };
    for (const auto& c : cases) EXPECT_EQ(UploadName(c.fileName), c.name) << c.fileName;
}

// The name field's rule as its manual gives it: every byte from 33 up but sixteen, and letters and
// the umlauts ä ö ü typed small become capitals; "" for a byte a name never holds.
std::string NameCharacter(int byte) {
    constexpr std::string_view refused = "\"*+,./:;<=>?[\\]|";
    if (byte < 33 || refused.find(static_cast<char>(byte)) != std::string_view::npos) return "";
    if (byte >= 'a' && byte <= 'z') return std::string(1, static_cast<char>(byte - 'a' + 'A'));
    const struct {
        int small;
        const char* capital;
    } umlauts[] = {{0x84, "\x8E"}, {0x94, "\x99"}, {0x81, "\x9A"}};
    for (const auto& u : umlauts) {
        if (byte == u.small) return u.capital;
    }
    return std::string(1, static_cast<char>(byte));
}

std::string Typed(const std::string& script) {
    StartHeadless(script);
    Bar(20, 20, 266, 40);
    SetTextJustify(LeftText, CenterText);
    std::string text;
    int16_t result = 0;
    EditFileName(163, 30, text, result, 0);
    StopHeadless();
    return text;
}

// Each byte, then an x: typed into the name field, and as the first character of an uploaded
// file's name (its UTF-8 form, as the user's system names it).
TEST(PictureName, TheNameFieldAndAnUploadTakeEveryByteAlike) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string character = NameCharacter(byte);
        // Enter and Esc end the field before the x, and 0 starts an extended key whose scan code
        // the x becomes.
        const bool xTyped = byte != 0 && byte != KeyEnter && byte != KeyEsc;
        EXPECT_EQ(Typed("key #" + std::to_string(byte) + " x Enter\n"),
                  character + (xTyped ? "X" : ""))
            << "typed byte " << byte;
        const std::string fileName = Cp437ToUtf8(std::string(1, static_cast<char>(byte))) + "x";
        EXPECT_EQ(UploadName(fileName), character + "X") << "uploaded byte " << byte;
    }
}

std::vector<uint8_t> Records(std::initializer_list<std::vector<uint8_t>> records) {
    std::vector<uint8_t> bytes;
    for (const auto& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
    return bytes;
}

const std::vector<uint8_t> VgaHeader{9, 0, 2, 0, 255};

TEST(UploadedPicture, APictureFileIsKeptAsItIsOnlyWhenTheLoaderTakesItWhole) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool kept;
        int16_t code;
    } cases[] = {
        {"a picture", Records({VgaHeader, {10, 0, 20, 0, 15}}), true, 0},
        {"an empty file, an empty picture", {}, true, 0},
        {"a header alone", VgaHeader, true, 0},
        {"no header", Records({{10, 0, 20, 0, 15}}), false, 0},
        {"an unknown driver", Records({{7, 0, 2, 0, 255}}), false, 0},
        {"a record cut short", Records({VgaHeader, {10, 0, 20}}), false, ioReadPartly},
        {"less than a record", {9, 0}, false, ioReadPartly},
    };
    const Palette palette{};
    for (const auto& c : cases) {
        PageFile file;
        file.fileName = "x.kl!";
        file.bytes = c.bytes;
        std::string picture;
        int16_t code = -1;
        EXPECT_EQ(UploadedPicture(file, palette, picture, code), c.kept) << c.what;
        if (c.kept) {
            EXPECT_EQ(picture, std::string(c.bytes.begin(), c.bytes.end())) << c.what;
        } else {
            EXPECT_EQ(code, c.code) << c.what;
        }
    }
}

Palette TwoColours() {
    Palette palette{};
    palette[15] = {255, 255, 255};
    palette[12] = {255, 85, 85};
    return palette;
}

TEST(UploadedPicture, APngBecomesThePictureTheConverterMakes) {
    PageFile file;
    file.isPng = true;
    file.width = 640;
    file.height = 200;
    file.bytes.assign(640 * 200 * 4, 0);
    for (std::size_t i = 3; i < file.bytes.size(); i += 4) file.bytes[i] = 255;
    // One light red pixel at (5, 7).
    const std::size_t at = (7 * 640 + 5) * 4;
    file.bytes[at] = 250;
    file.bytes[at + 1] = 90;
    file.bytes[at + 2] = 80;
    std::string picture;
    int16_t code = -1;
    ASSERT_TRUE(UploadedPicture(file, TwoColours(), picture, code));
    // The header of a 640x200 screen, then the one pixel.
    const std::string expected("\x03\x00\x00\x00\xFF\x05\x00\x07\x00\x0C", 10);
    EXPECT_EQ(picture, expected);
}

// Of any other size, the 640x480 picture the converter makes: 2x1 white pixels fill the
// frame's width and the middle two thirds of its rows.
TEST(UploadedPicture, APngOfAnotherSizeIsFittedToTheScreen) {
    PageFile file;
    file.isPng = true;
    file.width = 2;
    file.height = 1;
    file.bytes.assign(2 * 4, 255);
    std::string picture;
    int16_t code = -1;
    ASSERT_TRUE(UploadedPicture(file, TwoColours(), picture, code));
    ASSERT_EQ(picture.size(), 5u + 640u * 320u * 5u);
    EXPECT_EQ(picture.substr(0, 10), std::string("\x09\x00\x02\x00\xFF\x00\x00\x50\x00\x0F", 10))
        << "the header of a 640x480 screen, then the first column from row 80";
    EXPECT_EQ(picture.substr(picture.size() - 5), std::string("\x7F\x02\x8F\x01\x0F", 5))
        << "the last pixel at (639, 399)";
}

TEST(UploadedPicture, APngThatCannotBeTakenIsRefusedAsNoPicture) {
    const struct {
        const char* what;
        int width, height;
        std::size_t bytes;
    } cases[] = {
        {"the browser could not decode it", 0, 0, 0},
        {"more pixels than any image a picture is made of", 20000, 10000, 0},
        {"fewer pixels than it says", 640, 480, 100},
    };
    for (const auto& c : cases) {
        PageFile file;
        file.isPng = true;
        file.width = c.width;
        file.height = c.height;
        file.bytes.assign(c.bytes, 0);
        std::string picture;
        int16_t code = -1;
        EXPECT_FALSE(UploadedPicture(file, TwoColours(), picture, code)) << c.what;
        EXPECT_EQ(code, 0) << c.what;
    }
}

TEST(StoreUploadedPicture, KeepsThePictureAndReplacesOneOfTheSameNameWhole) {
    const std::filesystem::path dir = MakeTempDir();
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const std::string first("\x09\x00\x02\x00\xFF\x01\x00\x01\x00\x0F", 10);
    const std::string second("\x09\x00\x02\x00\xFF", 5);
    EXPECT_EQ(StoreUploadedPicture("HAUS", first), ioOk);
    EXPECT_EQ(StoreUploadedPicture("HAUS", second), ioOk);
    std::filesystem::current_path(before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names, std::vector<std::string>{"HAUS.KL!"});
    std::ifstream in(dir / "HAUS.KL!", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), second);
    std::filesystem::remove_all(dir);
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of the user's pictures, made the current directory while the test runs.
struct PictureFolder {
    std::filesystem::path dir = MakeTempDir();
    std::filesystem::path before = std::filesystem::current_path();
    explicit PictureFolder(std::initializer_list<const char*> files) {
        for (const char* name : files) std::ofstream(dir / name) << "\x09\x00\x02\x00\xFF";
        std::filesystem::current_path(dir);
    }
    ~PictureFolder() {
        std::filesystem::current_path(before);
        std::filesystem::remove_all(dir);
    }
};

TEST(FreePictureName, AnUploadTakesTheNextNameThatNoPictureHas) {
    PictureFolder folder{"haus.kl!", "URLAUBSB.KL!", "urlaubs1.KL!", "A.KL!",    "A1.KL!",
                         "A2.KL!",   "A3.KL!",       "A4.KL!",       "A5.KL!",   "A6.KL!",
                         "A7.KL!",   "A8.KL!",       "A9.KL!",       "HAUS.TXT", "NOTIZEN1.KL!"};
    std::filesystem::create_directory("GARTEN.KL!");
    const struct {
        const char* name;
        const char* free;
    } cases[] = {
        {"NEU", "NEU"},           // no picture of that name
        {"HAUS", "HAUS1"},        // found without regard to case
        {"URLAUBSB", "URLAUBS2"}, // the number takes the last letters' place
        {"A", "A10"},
        {"GARTEN", "GARTEN1"},  // a directory of that name is not replaced either
        {"NOTIZEN", "NOTIZEN"}, // NOTIZEN1 is no picture of that name
    };
    for (const auto& c : cases) EXPECT_EQ(FreePictureName(c.name), c.free) << c.name;
}

// Two uploads whose names shorten alike, and one beside the user's own picture of its name.
TEST(TakeInUpload, AnUploadNeverReplacesAPictureAndSaysWhichNameItTook) {
    PictureFolder folder{};
    std::filesystem::copy_file(std::filesystem::path(KLECKSO_SOURCE_DIR) / "data" / "KLECKSO.DRV",
                               folder.dir / "KLECKSO.DRV");
    const std::string own("\x09\x00\x02\x00\xFF\x01\x00\x01\x00\x0F", 10);
    std::ofstream(folder.dir / "HAUS.KL!", std::ios::binary) << own;
    const struct {
        const char* fileName;
        std::string picture;
        const char* storedName;
    } uploads[] = {
        {"Urlaubsbild-2023.KL!", std::string("\x09\x00\x02\x00\xFF\x02\x00\x02\x00\x0C", 10),
         "URLAUBSB.KL!"},
        {"Urlaubsbild-2024.KL!", std::string("\x03\x00\x01\x00\xFF", 5), "URLAUBS1.KL!"},
        {"Haus.kl!", std::string("\x03\x00\x00\x00\xFF", 5), "HAUS1.KL!"},
    };
    for (const auto& upload : uploads) {
        PageFile file;
        file.fileName = upload.fileName;
        file.bytes.assign(upload.picture.begin(), upload.picture.end());
        std::string storedName;
        ToldPage.clear();
        EXPECT_EQ(TakeInUpload(file, storedName), PageFileTaken::Kept) << upload.fileName;
        EXPECT_EQ(ToldPage, "") << "a kept upload is told by the page's notice";
        EXPECT_EQ(storedName, upload.storedName);
    }
    for (const auto& upload : uploads) {
        EXPECT_EQ(FileText(folder.dir / upload.storedName), upload.picture) << upload.storedName;
    }
    EXPECT_EQ(FileText(folder.dir / "HAUS.KL!"), own);
}

} // namespace
