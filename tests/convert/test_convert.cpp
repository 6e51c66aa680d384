// kleckso-convert, run as a program on files made by the tests.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "platform/driver_file.h"
#include "platform/version.h"
#include "run_kleckso.h"

using namespace kleckso;

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Parsed once from the driver file in the source tree, then shared by the tests, which take input
// colours and expected ones from it. A parse failure is reported with EXPECT_TRUE, since
// ASSERT_TRUE needs a function returning void, and the palette is returned even then.
const Palette& DisplayPalette() {
    static const Palette palette = [] {
        DriverFile driver;
        int line = 0;
        std::string error;
        const bool ok = ParseDriverFile(ReadFileBytes(KLECKSO_SOURCE_DIR "/data/KLECKSO.DRV"),
                                        driver, line, error);
        EXPECT_TRUE(ok) << "line " << line << ": " << error;
        return driver.palette;
    }();
    return palette;
}

// The exit code is 126 when the child could not set up its directory or streams, 127 when the
// binary could not be started, 128 plus the signal number after a crash (139 for signal 11), and
// else the converter's own.
struct ConvertRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs the converter in dir, so that relative names are taken from there.
ConvertRun Convert(const std::vector<std::string>& args, const std::string& dir) {
    // Both files lie in the parent of dir, so a listing of dir shows what the converter itself
    // left. They are opened after chdir, so dir has to be absolute, and mode "w" empties them, so
    // a second run replaces the output of the first.
    const std::string outPath = dir + "/../convert.out", errPath = dir + "/../convert.err";
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves through _exit, which neither flushes the test program's buffered output
        // a second time nor runs its exit handlers.
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr))
            _exit(126);
        std::vector<char*> argv{const_cast<char*>(KLECKSO_CONVERT_BINARY)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(KLECKSO_CONVERT_BINARY, argv.data());
        _exit(127);
    }
    int status = 0;
    // Output goes to files and not to pipes, so the child cannot block on a full pipe while the
    // parent waits here, and both files are complete when they are read.
    waitpid(pid, &status, 0);
    ConvertRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadFileBytes(outPath);
    run.err = ReadFileBytes(errPath);
    return run;
}

// A directory of its own inside a temporary one, so the run's output files stay outside it.
std::string WorkDir() {
    const std::string dir = MakeTempDir() + "/work";
    fs::create_directory(dir);
    return dir;
}

// directory_iterator gives no fixed order, so the names are sorted by byte value, capitals before
// small letters: BACK.kl!, PIC.KL!, pic.png. Expected lists must be written in that order.
std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

using PixelFunction = std::function<uint8_t(int x, int y)>;

// Five bytes: x and y with the low byte first, then the colour. Column 639 is 0x027F and becomes
// 7F 02. The length is passed to append because the bytes may be zero, where a C string would end.
void AppendRecord(std::string& file, uint16_t x, uint16_t y, uint8_t colour) {
    const char bytes[] = {char(x & 0xFF), char(x >> 8), char(y & 0xFF), char(y >> 8), char(colour)};
    file.append(bytes, 5);
}

// The file the program saves for a screen of this height.
std::string SavedPicture(uint16_t driver, uint16_t mode, int height, const PixelFunction& pixel) {
    // The header is a record of the same form, with the driver in place of x, the mode in place of
    // y and 255 as the colour. The pixels follow column by column, top to bottom, without the
    // black ones, so a black screen is 5 bytes and one lit pixel makes 10. A height of 0 gives the
    // header alone.
    std::string file;
    AppendRecord(file, driver, mode, 255);
    for (int x = 0; x < 640; ++x) {
        for (int y = 0; y < height; ++y) {
            if (pixel(x, y) != 0) AppendRecord(file, uint16_t(x), uint16_t(y), pixel(x, y));
        }
    }
    return file;
}

// Samples of one pixel, as many as the colour type has channels, at the PNG's bit depth.
using Sampler = std::function<std::array<uint16_t, 4>(int x, int y)>;

struct TextChunk {
    std::string keyword, text;
    int compression = PNG_TEXT_COMPRESSION_NONE;
    bool afterImage = false; // after the image data rather than before it
};

// Tests fill this by position and may leave off the tail: {PNG_COLOR_TYPE_RGB, 16, {}, {}, true}
// is a 16-bit RGB file with an sRGB chunk and no texts, interlacing or gAMA. New fields therefore
// belong at the end.
struct PngSpec {
    int colourType, bitDepth;
    std::vector<Rgb> palette;          // for palette images
    std::vector<uint8_t> transparency; // tRNS alphas of the palette entries
    bool srgb = false;                 // an sRGB chunk
    std::vector<TextChunk> texts = {};
    bool interlaced = false; // Adam7
    png_uint_32 gamma = 0;   // a gAMA chunk of this value (100000 times the gamma), 0 none
};

int Channels(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// Plain numbers and pointers borrowed from the vectors of WritePng, which must stay alive and
// unresized until WritePngRows returns. WritePng fills it by position, so the order of the members
// counts.
struct PngWrite {
    png_uint_32 width, height;
    int colourType, bitDepth;
    const png_color* palette;
    int colours;
    const png_byte* transparency;
    int transparent;
    bool srgb;
    bool interlaced;
    png_uint_32 gamma;
    png_bytepp rows;
    png_textp textsBefore, textsAfter;
    int countBefore, countAfter;
};

// With no C++ object alive across libpng's longjmp.
bool WritePngRows(png_structp png, png_infop info, FILE* file, const PngWrite& w) {
    // setjmp returns 0 when first called. An error inside libpng jumps back here with another
    // value, and the function reports failure; the caller still has to destroy the structures and
    // close the file.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, w.width, w.height, w.bitDepth, w.colourType,
                 w.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (w.gamma != 0) png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(w.gamma));
    if (w.colours > 0) png_set_PLTE(png, info, w.palette, w.colours);
    if (w.transparent > 0) png_set_tRNS(png, info, w.transparency, w.transparent, nullptr);
    if (w.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (w.countBefore > 0) png_set_text(png, info, w.textsBefore, w.countBefore);
    png_write_info(png, info);
    // png_write_image makes the passes of an interlaced file itself, so the rows are handed over
    // whole in either case.
    png_write_image(png, w.rows);
    // png_write_info has already written the texts set before it. Those added now are written by
    // png_write_end, which puts them behind the image data.
    if (w.countAfter > 0) png_set_text(png, info, w.textsAfter, w.countAfter);
    png_write_end(png, info);
    return true;
}

void WritePng(const std::string& path, int width, int height, const PngSpec& spec,
              const Sampler& sample) {
    const int channels = Channels(spec.colourType);
    // Two bytes a sample, enough for the deepest one, and a byte to spare. At lower depths the end
    // of each row stays unused, as libpng takes just the bytes that width and depth call for.
    const size_t rowBytes = size_t(width * channels * 2 + 1);
    std::vector<uint8_t> pixels(rowBytes * height, 0);
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &pixels[rowBytes * y];
        rows.push_back(row);
        int bit = 0;
        for (int x = 0; x < width; ++x) {
            const std::array<uint16_t, 4> samples = sample(x, y);
            for (int c = 0; c < channels; ++c, bit += spec.bitDepth) {
                const uint16_t v = samples[size_t(c)];
                if (spec.bitDepth == 16) {
                    // PNG stores 16-bit samples with the high byte first, unlike the records of a
                    // picture file.
                    row[bit / 8] = uint8_t(v >> 8);
                    row[bit / 8 + 1] = uint8_t(v & 0xFF);
                } else {
                    // Samples of fewer than 8 bits fill a byte from its high end. At depth 2 the
                    // third grey pixel starts at bit 4, so it is shifted by 8 - 2 - 4 = 2 and a 3
                    // becomes 00001100. The bits are ORed in, so the row must start at zero and a
                    // sample must fit its depth.
                    row[bit / 8] |= uint8_t(v << (8 - spec.bitDepth - bit % 8));
                }
            }
        }
    }
    std::vector<png_color> plte;
    for (const Rgb& c : spec.palette) plte.push_back({c.r, c.g, c.b});
    std::vector<png_text> before, after;
    for (const TextChunk& t : spec.texts) {
        png_text text{};
        text.compression = t.compression;
        text.key = const_cast<char*>(t.keyword.c_str());
        text.text = const_cast<char*>(t.text.c_str());
        text.text_length = t.text.size();
        (t.afterImage ? after : before).push_back(text);
    }

    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = WritePngRows(
        png, info, file,
        {png_uint_32(width), png_uint_32(height), spec.colourType, spec.bitDepth, plte.data(),
         int(plte.size()), spec.transparency.data(), int(spec.transparency.size()), spec.srgb,
         spec.interlaced, spec.gamma, rows.data(), before.data(), after.data(), int(before.size()),
         int(after.size())});
    // Released before the result is checked, as ASSERT_TRUE returns from this function. It ends
    // WritePng alone: the test that called it goes on.
    png_destroy_write_struct(&png, &info);
    fclose(file);
    ASSERT_TRUE(ok) << "libpng failed to write " << path;
}

// A picture with every colour: sixteen stripes of 40 columns, crossed by a few rows of others.
uint8_t Stripes(int x, int y) {
    // Each stripe is 40 wide, so column 41 is colour 1. On rows 7, 57, 107 and so on the colour
    // changes with every column: at row 7, column 41 it is 48 % 16 = 0. These rows give away a
    // picture whose rows or columns are shifted.
    return uint8_t(y % 50 == 7 ? (x + y) % 16 : (x / 40) % 16);
}

// Each picture goes to PNG and back. The PNG is checked for size, palette and every pixel, the
// returned file for being the very bytes that went in. That also shows that the driver number
// survives, as drivers 3 and 4 give the same image in mode 0.
TEST(ConvertTest, RoundTripsEveryPictureTheProgramWrites) {
    struct Case {
        const char* name;
        uint16_t driver, mode;
        int height;
        PixelFunction pixel;
    };
    // The mode settles the height: 2 has 480 rows, 1 has 350 and 0 has 200. The full-screen
    // formula runs from 1 to 15, so each of the 307200 pixels gets a record and the file has
    // 1536005 bytes; the corner pixel's file has 10.
    const Case cases[] = {
        {"black 640x480", 9, 2, 480, [](int, int) { return uint8_t(0); }},
        {"black 640x350", 3, 1, 350, [](int, int) { return uint8_t(0); }},
        {"black 640x200", 3, 0, 200, [](int, int) { return uint8_t(0); }},
        {"every colour 640x480", 9, 2, 480, Stripes},
        {"every colour 640x350", 3, 1, 350, Stripes},
        {"every colour 640x200", 3, 0, 200, Stripes},
        {"black, EGA with 64 KB", 4, 0, 200, [](int, int) { return uint8_t(0); }},
        {"every colour, EGA with 64 KB", 4, 0, 200, Stripes},
        {"full screen", 9, 2, 480, [](int x, int y) { return uint8_t(1 + (x * 7 + y) % 15); }},
        {"corner pixel", 9, 2, 480,
         [](int x, int y) { return uint8_t(x == 639 && y == 479 ? 15 : 0); }},
        {"scattered", 3, 0, 200,
         [](int x, int y) { return uint8_t((x * 31 + y * 17) % 97 == 0 ? 1 + x % 15 : 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = WorkDir();
        const std::string original = SavedPicture(c.driver, c.mode, c.height, c.pixel);
        WriteFileBytes(dir + "/PIC.KL!", original);

        const ConvertRun toPng = Convert({"PIC.KL!", "pic.png"}, dir);
        ASSERT_EQ(toPng.exitCode, 0) << toPng.err;
        EXPECT_EQ(toPng.err, "");
        const Shot png = ReadShot(dir + "/pic.png");
        ASSERT_EQ(png.width, 640);
        ASSERT_EQ(png.height, c.height);
        ASSERT_EQ(png.palette.size(), 16u);
        // The PNG's palette has to be in the driver file's order, as the loop below compares its
        // pixel indices directly with picture colours.
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(png.palette[i].r, DisplayPalette()[i].r) << i;
            EXPECT_EQ(png.palette[i].g, DisplayPalette()[i].g) << i;
            EXPECT_EQ(png.palette[i].b, DisplayPalette()[i].b) << i;
        }
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < 640; ++x) wrong += png.pixels[size_t(y) * 640 + x] != c.pixel(x, y);
        }
        EXPECT_EQ(wrong, 0) << "pixels that differ";

        const ConvertRun back = Convert({"pic.png", "BACK.kl!"}, dir);
        ASSERT_EQ(back.exitCode, 0) << back.err;
        EXPECT_TRUE(ReadFileBytes(dir + "/BACK.kl!") == original) << "the bytes differ";
        EXPECT_EQ(Listing(dir), (std::vector<std::string>{"BACK.kl!", "PIC.KL!", "pic.png"}));
    }
}

// The program draws and saves a picture; the converter turns it into what the screen showed and
// back into the very file.
TEST(ConvertTest, RoundTripsAPictureSavedByTheProgram) {
    for (const char* mode : {"/V", "/E", "/L"}) {
        SCOPED_TRACE(mode);
        RunOptions options;
        options.args = {mode};
        // The shot is taken before key s opens the save dialog, so no box covers the picture that
        // the PNG is compared with.
        options.script = "idle\nkey x\n" // greeting
                         "move 100 100\npress L\nmove 200 150\nmove 300 120\nrelease\n"
                         "key f\nidle\nclick 97 32\nidle\n" // another colour
                         "move 400 50\npress L\nmove 500 190\nrelease\n"
                         "idle\nshot drawn.png\n"
                         "key s\nidle\ntext BILD\nkey Enter\nidle\nkey x\n" // save
                         "idle\nkey q\nidle\nkey j\nidle\nkey x\n";         // quit
        const RunResult result = RunKleckso(options);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string saved = ReadFileBytes(result.cwd + "/BILD.KL!");
        std::set<uint8_t> colours;
        // The header takes bytes 0 to 4, so the first record's colour is byte 5 + 4 = 9, and
        // another follows every five bytes. The set shows that both strokes were saved and that no
        // black pixel was.
        for (size_t i = 9; i < saved.size(); i += 5) colours.insert(uint8_t(saved[i]));
        EXPECT_EQ(colours, (std::set<uint8_t>{4, 15})) << "a white and a red stroke";

        ASSERT_EQ(Convert({"BILD.KL!", "bild.png"}, result.cwd).exitCode, 0);
        const Shot drawn = ReadShot(result.cwd + "/drawn.png");
        const Shot png = ReadShot(result.cwd + "/bild.png");
        EXPECT_EQ(png.height, drawn.height);
        EXPECT_TRUE(png.pixels == drawn.pixels) << "the PNG is not what the screen showed";

        ASSERT_EQ(Convert({"bild.png", "BACK.KL!"}, result.cwd).exitCode, 0);
        EXPECT_TRUE(ReadFileBytes(result.cwd + "/BACK.KL!") == saved) << "the bytes differ";
    }
}

// The header a PNG keeps in its text chunk is named again when the program would take it and its
// mode gives the PNG's height; otherwise the height names it.
TEST(ConvertTest, NamesTheStoredHeaderOnlyWhenItFitsThePicture) {
    constexpr const char* Key = "KLECKSO header";
    struct Case {
        const char* name;
        int height;
        std::vector<TextChunk> texts;
        uint16_t driver, mode;
    };
    // In the cases that are taken, the text is two decimal numbers with one space between them,
    // the driver is 3, 4 or 9, and the mode has the PNG's height. So "4 1" is taken at 350 rows,
    // but at 200 rows the height decides and gives 3 0, as it gives 9 2 at 480. In the last case a
    // well-formed second chunk does not make up for the first.
    const Case cases[] = {
        {"no text chunk", 200, {}, 3, 0},
        {"EGA with 64 KB", 200, {{Key, "4 0"}}, 4, 0},
        {"VGA in mode 0", 200, {{Key, "9 0"}}, 9, 0},
        {"EGA in mode 2", 480, {{Key, "3 2"}}, 3, 2},
        {"among other texts", 350, {{"Title", "4 0"}, {"Software", "x"}, {Key, "4 1"}}, 4, 1},
        {"after the image data", 200, {{Key, "4 0", PNG_TEXT_COMPRESSION_NONE, true}}, 4, 0},
        {"compressed", 200, {{Key, "4 0", PNG_TEXT_COMPRESSION_zTXt}}, 4, 0},
        {"mode of another height", 480, {{Key, "4 0"}}, 9, 2},
        {"mode of another height, 200", 200, {{Key, "4 1"}}, 3, 0},
        {"unknown mode", 480, {{Key, "9 7"}}, 9, 2},
        {"driver the program refuses", 200, {{Key, "5 0"}}, 3, 0},
        {"driver 0", 200, {{Key, "0 0"}}, 3, 0},
        {"driver number of 17 bits", 200, {{Key, "65539 0"}}, 3, 0},
        {"one number", 200, {{Key, "4"}}, 3, 0},
        {"empty", 200, {{Key, ""}}, 3, 0},
        {"three numbers", 200, {{Key, "4 0 0"}}, 3, 0},
        {"trailing space", 200, {{Key, "4 0 "}}, 3, 0},
        {"leading space", 200, {{Key, " 4 0"}}, 3, 0},
        {"two spaces", 200, {{Key, "4  0"}}, 3, 0},
        {"comma", 200, {{Key, "4,0"}}, 3, 0},
        {"sign", 200, {{Key, "+4 0"}}, 3, 0},
        {"letters", 200, {{Key, "vier null"}}, 3, 0},
        {"newline", 200, {{Key, "4 0\n"}}, 3, 0},
        {"keyword in another case", 200, {{"kleckso header", "4 0"}}, 3, 0},
        {"the first chunk of the keyword counts", 200, {{Key, "4 x"}, {Key, "4 0"}}, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = WorkDir();
        PngSpec spec{PNG_COLOR_TYPE_RGB, 8, {}, {}};
        spec.texts = c.texts;
        WritePng(dir + "/in.png", 640, c.height, spec, [](int x, int y) {
            const Rgb colour = DisplayPalette()[Stripes(x, y)];
            return std::array<uint16_t, 4>{colour.r, colour.g, colour.b};
        });
        const ConvertRun run = Convert({"in.png", "OUT.KL!"}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string file = ReadFileBytes(dir + "/OUT.KL!");
        // The header is compared by itself first, since five bytes can be printed readably, which
        // the whole file below cannot.
        EXPECT_EQ(file.substr(0, 5), SavedPicture(c.driver, c.mode, 0, Stripes)) << "the header";
        EXPECT_TRUE(file == SavedPicture(c.driver, c.mode, c.height, Stripes))
            << "not the picture the program saves";
    }
}

// The PNG keeps even a header of an unknown mode; the picture of 480 rows comes back with the
// header of that height.
TEST(ConvertTest, AnUnknownModeComesBackByTheHeight) {
    const std::string dir = WorkDir();
    // Mode 7 has no known height, so the PNG gets 480 rows: the stripes in the upper 200 and black
    // below. The converter warns, exits with 0 and keeps "4 7" in the text chunk.
    const std::string original = SavedPicture(4, 7, 200, Stripes);
    WriteFileBytes(dir + "/PIC.KL!", original);
    const ConvertRun toPng = Convert({"PIC.KL!", "pic.png"}, dir);
    ASSERT_EQ(toPng.exitCode, 0) << toPng.err;
    EXPECT_NE(toPng.err.find("warning"), std::string::npos) << toPng.err;
    RgbaImage image;
    std::string error;
    ASSERT_TRUE(ReadPngRgba(dir + "/pic.png", {640, 480}, image, error)) << error;
    ASSERT_EQ(image.texts.size(), 1u);
    EXPECT_EQ(image.texts[0].keyword, "KLECKSO header");
    EXPECT_EQ(image.texts[0].text, "4 7");

    ASSERT_EQ(Convert({"pic.png", "BACK.KL!"}, dir).exitCode, 0);
    // On the way back "4 7" fits no height, so the 480 rows name the header 9 2. The black rows
    // give no records, which leaves the records of the input behind another header.
    EXPECT_TRUE(ReadFileBytes(dir + "/BACK.KL!") ==
                SavedPicture(9, 2, 480, [](int x, int y) { return y < 200 ? Stripes(x, y) : 0; }))
        << "not the 640x480 picture with the header of that height";
}

// Records are laid in file order over black: later wins, off-screen is ignored, a colour keeps
// its low four bits.
TEST(ConvertTest, LaysRecordsAsTheProgramLoadsThem) {
    struct Pixel {
        int x, y;
        uint8_t colour;
    };
    struct Case {
        const char* name;
        std::string file;
        int height;
        std::vector<Pixel> expected;
        bool warning;
    };
    // Unlike SavedPicture it writes the records in the order given, with repeated, black and
    // off-screen ones left in.
    auto file = [](uint16_t driver, uint16_t mode, std::vector<Pixel> records) {
        std::string bytes;
        AppendRecord(bytes, driver, mode, 255);
        for (const Pixel& r : records) AppendRecord(bytes, uint16_t(r.x), uint16_t(r.y), r.colour);
        return bytes;
    };
    // The expected pixels must name every lit one, as they are counted below. Off the screen
    // starts one past the edge, at x 640 or y 200. Of the colours, 16 gives 0, 31 gives 15 and
    // 0xF7 gives 7. Mode 256 has a low byte of 0, so a reader that dropped the high byte would
    // take it for mode 0 with 200 rows instead of warning and using 480.
    const Case cases[] = {
        {"empty file", "", 480, {{0, 0, 0}, {639, 479, 0}}, false},
        {"later wins",
         file(9, 2, {{5, 5, 4}, {5, 5, 2}, {6, 6, 3}, {6, 6, 0}}),
         480,
         {{5, 5, 2}, {6, 6, 0}},
         false},
        {"out of order",
         file(9, 2, {{600, 400, 9}, {1, 1, 10}}),
         480,
         {{600, 400, 9}, {1, 1, 10}},
         false},
        {"off the screen",
         file(3, 0, {{640, 0, 5}, {0, 200, 5}, {65535, 65535, 5}, {639, 199, 6}}),
         200,
         {{639, 199, 6}, {0, 199, 0}, {0, 0, 0}},
         false},
        {"colours above 15",
         file(3, 1, {{1, 1, 16}, {2, 2, 31}, {3, 3, 0xF7}}),
         350,
         {{1, 1, 0}, {2, 2, 15}, {3, 3, 7}},
         false},
        {"driver 4", file(4, 0, {{10, 10, 12}}), 200, {{10, 10, 12}}, false},
        {"unknown mode", file(9, 5, {{10, 470, 14}}), 480, {{10, 470, 14}}, true},
        {"mode 256", file(3, 256, {{0, 0, 1}}), 480, {{0, 0, 1}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = WorkDir();
        WriteFileBytes(dir + "/in.KL!", c.file);
        const ConvertRun run = Convert({"in.KL!", "out.PNG"}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("warning") != std::string::npos, c.warning) << run.err;
        const Shot png = ReadShot(dir + "/out.PNG");
        ASSERT_EQ(png.width, 640);
        ASSERT_EQ(png.height, c.height);
        for (const Pixel& p : c.expected) {
            EXPECT_EQ(png.pixels[size_t(p.y) * 640 + p.x], p.colour) << p.x << "," << p.y;
        }
        // The loop above looks at the named pixels alone. Comparing the number of lit ones finds a
        // record laid at a wrong place, such as (640, 0) wrapped to (0, 1).
        const int lit = int(
            std::count_if(png.pixels.begin(), png.pixels.end(), [](uint8_t v) { return v != 0; }));
        const int expectedLit = int(std::count_if(c.expected.begin(), c.expected.end(),
                                                  [](const Pixel& p) { return p.colour != 0; }));
        EXPECT_EQ(lit, expectedLit) << "pixels that are not black";
    }
}

TEST(ConvertTest, RefusesPictureFilesTheProgramRefuses) {
    const std::string header = SavedPicture(9, 2, 480, [](int, int) { return uint8_t(0); });
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    };
    // Lengths are given where a literal holds zero bytes, which would end it early. The record 05
    // 00 05 00 0C reads as driver 5, mode 5 and marker 12, where 255 is wanted. The last case adds
    // seven bytes to the header, one whole record and two bytes of the next: a file is refused for
    // its tail even if all before it is sound.
    const Case cases[] = {
        {"one byte", "\x09", "header record is cut short (1 of 5 bytes)"},
        {"four bytes", header.substr(0, 4), "header record is cut short (4 of 5 bytes)"},
        {"body record first", std::string("\x05\x00\x05\x00\x0C", 5),
         "header (driver 5, mode 5, marker 12) is invalid"},
        {"unknown driver", std::string("\x01\x00\x02\x00\xFF", 5),
         "header (driver 1, mode 2, marker 255) is invalid"},
        {"last record cut short", header + std::string("\x01\x00\x01\x00\x0F\x02\x00", 7),
         "last record is cut short (2 of 5 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = WorkDir();
        WriteFileBytes(dir + "/in.kl!", c.file);
        const ConvertRun run = Convert({"in.kl!", "out.png"}, dir);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("in.kl!: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(Listing(dir), std::vector<std::string>{"in.kl!"}) << "no output is left";
    }
}

// The greys of the palette at the four levels 0, 1/3, 2/3 and 1 of a grey sample.
constexpr uint8_t GreyLevels[] = {0, 8, 7, 15};

TEST(ConvertTest, ReadsPngsOfEveryColourTypeAndBitDepth) {
    const Palette& pal = DisplayPalette();
    const std::vector<Rgb> all(pal.begin(), pal.end());
    std::vector<uint8_t> whiteTransparent(16, 255);
    whiteTransparent[15] = 0;
    auto stripe = [](int x) { return (x / 40) % 16; };
    // Stretches value from 0..max to the full range of the depth. With max 3, a 2 becomes 170 at 8
    // bits; with max 255, a channel stays itself at 8 bits and is multiplied by 257 at 16.
    auto scale = [](int value, int max, int depth) {
        return uint16_t(value * ((1 << depth) - 1) / max);
    };
    // Rows 0 to 9 fully transparent where there is alpha (black), rows 10 to 19 half.
    auto alphaAt = [](int y, int depth) {
        // Half is 128 at 8 bits and 32768 at 16. The expected colours treat these rows like the
        // opaque ones: an alpha of 0 turns a pixel black, half does not.
        return uint16_t(y < 10 ? 0 : y < 20 ? (1 << (depth - 1)) : (1 << depth) - 1);
    };

    struct Case {
        const char* name;
        PngSpec spec;
        int height;
        Sampler sample;
        PixelFunction expected;
    };
    std::vector<Case> cases;
    for (int depth : {1, 2, 4, 8, 16}) {
        // One bit has room for black and white alone. From 2 bits on, the top value (3, 15, 255,
        // 65535) divides by 3, so all four levels are exact.
        const int levels = depth == 1 ? 2 : 4;
        // The fifth value of the spec gives 16-bit files an sRGB chunk; files without one have a
        // test of their own below.
        cases.push_back({"grey",
                         {PNG_COLOR_TYPE_GRAY, depth, {}, {}, depth == 16},
                         200,
                         [=](int x, int) {
                             return std::array<uint16_t, 4>{
                                 scale(stripe(x) % levels, levels - 1, depth)};
                         },
                         [=](int x, int) {
                             return GreyLevels[levels == 2 ? 3 * (stripe(x) % 2) : stripe(x) % 4];
                         }});
    }
    for (int depth : {8, 16}) {
        cases.push_back(
            {"grey and alpha",
             {PNG_COLOR_TYPE_GRAY_ALPHA, depth, {}, {}, depth == 16},
             200,
             [=](int x, int y) {
                 return std::array<uint16_t, 4>{scale(stripe(x) % 4, 3, depth), alphaAt(y, depth)};
             },
             [=](int x, int y) { return y < 10 ? uint8_t(0) : GreyLevels[stripe(x) % 4]; }});
        cases.push_back({"RGB",
                         {PNG_COLOR_TYPE_RGB, depth, {}, {}, depth == 16},
                         depth == 8 ? 350 : 480,
                         [=](int x, int) {
                             const Rgb c = pal[size_t(stripe(x))];
                             return std::array<uint16_t, 4>{scale(c.r, 255, depth),
                                                            scale(c.g, 255, depth),
                                                            scale(c.b, 255, depth)};
                         },
                         [=](int x, int) { return uint8_t(stripe(x)); }});
        cases.push_back({"RGB and alpha",
                         {PNG_COLOR_TYPE_RGB_ALPHA, depth, {}, {}, depth == 16},
                         200,
                         [=](int x, int y) {
                             const Rgb c = pal[size_t(stripe(x))];
                             return std::array<uint16_t, 4>{
                                 scale(c.r, 255, depth), scale(c.g, 255, depth),
                                 scale(c.b, 255, depth), alphaAt(y, depth)};
                         },
                         [=](int x, int y) { return y < 10 ? uint8_t(0) : uint8_t(stripe(x)); }});
    }
    for (int depth : {1, 2, 4, 8}) {
        // A depth of 1, 2, 4 or 8 bits gives 2, 4, 16 or 16 colours. The entries are the palette's
        // first ones in order, so the index of a pixel is also the colour expected.
        const int colours = std::min(16, 1 << depth);
        cases.push_back(
            {"palette",
             {PNG_COLOR_TYPE_PALETTE,
              depth,
              std::vector<Rgb>(all.begin(), all.begin() + colours),
              {}},
             200,
             [=](int x, int) { return std::array<uint16_t, 4>{uint16_t(stripe(x) % colours)}; },
             [=](int x, int) { return uint8_t(stripe(x) % colours); }});
    }
    cases.push_back({"palette with a transparent entry",
                     {PNG_COLOR_TYPE_PALETTE, 8, all, whiteTransparent},
                     200,
                     [=](int x, int) { return std::array<uint16_t, 4>{uint16_t(stripe(x))}; },
                     [=](int x, int) { return uint8_t(stripe(x) == 15 ? 0 : stripe(x)); }});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", bit depth " + std::to_string(c.spec.bitDepth));
        const std::string dir = WorkDir();
        WritePng(dir + "/in.png", 640, c.height, c.spec, c.sample);
        const ConvertRun run = Convert({"in.png", "OUT.KL!"}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const uint16_t mode = c.height == 480 ? 2 : c.height == 350 ? 1 : 0;
        const std::string expected = SavedPicture(mode == 2 ? 9 : 3, mode, c.height, c.expected);
        EXPECT_TRUE(ReadFileBytes(dir + "/OUT.KL!") == expected)
            << "not the picture the program saves";
    }
}

// Without a colour-space chunk, 16-bit samples are taken as the same encoding as 8-bit ones, as
// the tools that write such files mean them.
TEST(ConvertTest, TakesSixteenBitSamplesWithoutAColourSpaceAsTheyStand) {
    const Palette& pal = DisplayPalette();
    const std::string dir = WorkDir();
    // Each channel times 257 repeats its byte, so 85 (0x55) becomes 21845 (0x5555), and no sRGB
    // chunk is written. Taken as linear light, that sample would come out near 156 and could match
    // a lighter colour; taken as it stands, its high byte is the 8-bit value again.
    WritePng(dir + "/in.png", 640, 200, {PNG_COLOR_TYPE_RGB, 16, {}, {}, false}, [&](int x, int) {
        const Rgb c = pal[size_t((x / 40) % 16)];
        return std::array<uint16_t, 4>{uint16_t(c.r * 257), uint16_t(c.g * 257),
                                       uint16_t(c.b * 257)};
    });
    const ConvertRun run = Convert({"in.png", "OUT.KL!"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadFileBytes(dir + "/OUT.KL!") ==
                SavedPicture(3, 0, 200, [](int x, int) { return uint8_t((x / 40) % 16); }))
        << "the colours were taken as linear light";
}

// The order of the rows of an interlaced file is its own: the picture is its twin's.
TEST(ConvertTest, AnInterlacedPngGivesThePictureOfItsTwin) {
    const Palette& pal = DisplayPalette();
    const std::vector<Rgb> all(pal.begin(), pal.end());
    const auto colourSamples = [&](int depth) {
        return [=](int x, int y) {
            const Rgb c = pal[Stripes(x, y)];
            const int scale = depth == 16 ? 257 : 1;
            return std::array<uint16_t, 4>{uint16_t(c.r * scale), uint16_t(c.g * scale),
                                           uint16_t(c.b * scale), uint16_t(255 * scale)};
        };
    };
    const PngSpec specs[] = {{PNG_COLOR_TYPE_RGB, 16, {}, {}},
                             {PNG_COLOR_TYPE_RGB_ALPHA, 16, {}, {}},
                             {PNG_COLOR_TYPE_RGB, 8, {}, {}},
                             {PNG_COLOR_TYPE_PALETTE, 4, all, {}}};
    for (const PngSpec& spec : specs) {
        SCOPED_TRACE("colour type " + std::to_string(spec.colourType) + ", bit depth " +
                     std::to_string(spec.bitDepth));
        const Sampler sample =
            spec.colourType == PNG_COLOR_TYPE_PALETTE
                ? Sampler([](int x, int y) { return std::array<uint16_t, 4>{Stripes(x, y)}; })
                : Sampler(colourSamples(spec.bitDepth));
        const std::string dir = WorkDir();
        PngSpec interlaced = spec;
        interlaced.interlaced = true;
        WritePng(dir + "/plain.png", 640, 350, spec, sample);
        WritePng(dir + "/interlaced.png", 640, 350, interlaced, sample);
        // The plain file has to convert, and the interlaced one is then compared with the file
        // SavedPicture builds from the same pixels. 350 is 43 * 8 + 6, so the last row of Adam7
        // blocks is cut off.
        for (const char* name : {"plain", "interlaced"}) {
            const ConvertRun run = Convert({name + ".png"s, name + ".kl!"s}, dir);
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
        EXPECT_TRUE(ReadFileBytes(dir + "/interlaced.kl!") == SavedPicture(3, 1, 350, Stripes))
            << "not the picture of its twin";
    }
}

// A sound PNG of every colour type, bit depth and colour space reads to the very samples of
// libpng's simplified reader, whose rules the converter has always followed.
TEST(ConvertTest, ReadsSoundPngsToTheSamplesOfLibpngsSimplifiedReader) {
    std::vector<Rgb> ramp;
    // Steps of 17 from 0 to 255 give 16 entries, as many as a 4-bit index can name, so every
    // sample finds an entry. Entries 3 and 5 get alphas of 0 and 128 below, a transparent and a
    // half-transparent colour.
    for (int i = 0; i < 256; i += 17)
        ramp.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    std::vector<uint8_t> alphas(ramp.size(), 255);
    alphas[3] = 0;
    alphas[5] = 128;
    const auto sample = [](int depth) {
        const int top = (1 << depth) - 1;
        // The remainder keeps each sample within the depth, and the channels differ by their
        // offset of 101. At depth 1 the first channel is (x * 7 + y * 13) % 2, a chessboard.
        return [=](int x, int y) {
            const auto level = [&](int i) {
                return uint16_t((x * 7 + y * 13 + i * 101) % (top + 1));
            };
            return std::array<uint16_t, 4>{level(0), level(1), level(2), level(3)};
        };
    };
    std::vector<PngSpec> specs;
    // No gAMA chunk, then gammas of 1.0, 0.45455 and 2.2. With each, grey has five depths and the
    // three other types two, as PNG allows them no fewer than 8 bits; with the palette image that
    // is 12 specs, 48 in all, and the sRGB one makes 49.
    for (const png_uint_32 gamma : {0u, 100000u, 45455u, 220000u}) {
        for (const int type : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                               PNG_COLOR_TYPE_RGB_ALPHA}) {
            for (const int depth : {1, 2, 4, 8, 16}) {
                if (type != PNG_COLOR_TYPE_GRAY && depth < 8) continue;
                PngSpec spec{type, depth, {}, {}};
                spec.gamma = gamma;
                specs.push_back(spec);
            }
        }
        PngSpec palette{PNG_COLOR_TYPE_PALETTE, 4, ramp, alphas};
        palette.gamma = gamma;
        specs.push_back(palette);
    }
    specs.push_back({PNG_COLOR_TYPE_RGB, 16, {}, {}, true});
    for (const PngSpec& spec : specs) {
        SCOPED_TRACE("colour type " + std::to_string(spec.colourType) + ", bit depth " +
                     std::to_string(spec.bitDepth) + ", gamma " + std::to_string(spec.gamma) +
                     (spec.srgb ? ", sRGB" : ""));
        const std::string dir = WorkDir();
        WritePng(dir + "/in.png", 64, 48, spec, sample(spec.bitDepth));
        png_image image{};
        // The simplified reader wants the version set before the first call. The flag and the
        // format go in after it, since that call fills the structure. The flag makes 16-bit
        // samples without a colour space count as sRGB and not as linear light, which is how the
        // converter takes them; the stride of 0 means rows without gaps.
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir + "/in.png").c_str()));
        image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> expected(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, expected.data(), 0, nullptr));
        RgbaImage read;
        std::string error;
        ASSERT_TRUE(ReadPngRgba(dir + "/in.png", {640, 480}, read, error)) << error;
        EXPECT_EQ((std::array{read.width, read.height}), (std::array{64, 48}));
        EXPECT_TRUE(read.rgba == expected) << "samples differ";
    }
}

TEST(ConvertTest, MapsToTheNearestOfTheSixteenColours) {
    const Palette& pal = DisplayPalette();
    // The exact match holds for each index only while the sixteen colours of the driver file
    // differ from each other. With alpha 0 the answer is 0 whatever the colour, while an alpha of
    // 1 already counts as the full colour.
    for (uint8_t i = 0; i < 16; ++i) {
        const uint8_t exact[] = {pal[i].r, pal[i].g, pal[i].b, 255};
        EXPECT_EQ(NearestColour(exact, pal), i) << "exact colour " << int(i);
        const uint8_t seeThrough[] = {pal[i].r, pal[i].g, pal[i].b, 0};
        EXPECT_EQ(NearestColour(seeThrough, pal), 0) << "transparent colour " << int(i);
        const uint8_t faint[] = {pal[i].r, pal[i].g, pal[i].b, 1};
        EXPECT_EQ(NearestColour(faint, pal), i) << "faint colour " << int(i);
    }
    struct Case {
        uint8_t r, g, b;
        uint8_t expected;
    };
    const Case cases[] = {
        {250, 250, 250, 15}, {12, 3, 8, 0},      {0, 0, 200, 1},    {240, 250, 90, 14},
        {150, 160, 150, 7},  {80, 90, 80, 8},    {250, 90, 80, 12}, {160, 80, 20, 6},
        {0, 200, 0, 2},      {90, 250, 250, 11}, {180, 0, 170, 5},
    };
    for (const Case& c : cases) {
        const uint8_t rgba[] = {c.r, c.g, c.b, 255};
        EXPECT_EQ(NearestColour(rgba, pal), c.expected)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

// The colour of every pixel of a picture file of 640 x height.
std::vector<uint8_t> PixelsOf(const std::string& file, int height) {
    std::vector<uint8_t> pixels(size_t(640 * height), 0);
    // Starts behind the five-byte header and stops at a last record that is not whole. Later
    // records overwrite earlier ones, and black stays where no record lies.
    for (size_t at = 5; at + 5 <= file.size(); at += 5) {
        const auto byte = [&](size_t i) { return unsigned(uint8_t(file[at + i])); };
        const unsigned x = byte(0) | byte(1) << 8, y = byte(2) | byte(3) << 8;
        if (x < 640 && int(y) < height) pixels[y * 640 + x] = uint8_t(byte(4));
    }
    return pixels;
}

// The same photo of one even shade is converted twice. Without --dither each inner pixel must be
// the nearest colour; with it the pixels must mix at least two colours whose average comes back to
// the shade.
TEST(ConvertTest, DitheringKeepsTheShadeOfAnAreaThatNoColourMatches) {
    struct Case {
        const char* name;
        uint8_t r, g, b;
        uint8_t nearest; // every pixel without --dither
    };
    const Case cases[] = {
        // Shades that lie between colours of the palette, so patterns of them can make them.
        {"dark grey", 0x30, 0x30, 0x30, 8},
        {"middle grey", 0x80, 0x80, 0x80, 7},
        {"night blue", 0x00, 0x00, 0x40, 0},
        {"grey green", 0x55, 0x80, 0x55, 8},
    };
    const Palette& pal = DisplayPalette();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = WorkDir();
        // A transparent border passes no error on: it stays black.
        WritePng(dir + "/photo.png", 640, 480, {PNG_COLOR_TYPE_RGB_ALPHA, 8, {}, {}},
                 [&](int x, int y) {
                     // The border is 8 pixels at the left and the top, which leaves 632 * 472 =
                     // 298304 inside, over which the mean is taken.
                     const bool border = x < 8 || y < 8;
                     return std::array<uint16_t, 4>{c.r, c.g, c.b, uint16_t(border ? 0 : 255)};
                 });
        ASSERT_EQ(Convert({"photo.png", "NEAR.KL!"}, dir).exitCode, 0);
        const ConvertRun dithered = Convert({"--dither", "photo.png", "DITHER.KL!"}, dir);
        ASSERT_EQ(dithered.exitCode, 0) << dithered.err;

        const std::vector<uint8_t> nearest = PixelsOf(ReadFileBytes(dir + "/NEAR.KL!"), 480);
        const std::vector<uint8_t> spread = PixelsOf(ReadFileBytes(dir + "/DITHER.KL!"), 480);
        std::array<double, 3> mean{};
        std::set<uint8_t> used;
        int inside = 0, wrongNearest = 0, litBorder = 0;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const size_t i = size_t(y) * 640 + size_t(x);
                if (x < 8 || y < 8) {
                    litBorder += nearest[i] != 0 || spread[i] != 0;
                    continue;
                }
                ++inside;
                wrongNearest += nearest[i] != c.nearest;
                used.insert(spread[i]);
                // Sums of the stored channel values, not of light. For the dark grey 0x30, which
                // is 48, the mean of each channel must end between 46 and 50.
                mean[0] += pal[spread[i]].r;
                mean[1] += pal[spread[i]].g;
                mean[2] += pal[spread[i]].b;
            }
        }
        EXPECT_EQ(wrongNearest, 0);
        EXPECT_EQ(litBorder, 0);
        EXPECT_GE(used.size(), 2u) << "a pattern of colours, not one";
        const uint8_t wanted[] = {c.r, c.g, c.b};
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(mean[k] / inside, wanted[k], 2.0) << k;
    }
}

TEST(ConvertTest, APreviewHasTheRequestedWidthAndTheFrameOfEveryMode) {
    struct Case {
        uint16_t driver, mode;
        int height;
        int size;
    };
    const Case cases[] = {
        {9, 2, 480, 128}, {9, 2, 480, 256}, {3, 1, 350, 128},  {3, 0, 200, 100},
        {4, 0, 200, 64},  {9, 2, 480, 1},   {9, 2, 480, 2048}, {3, 1, 350, 1000},
    };
    const Palette& pal = DisplayPalette();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " rows at " + std::to_string(c.size));
        const std::string dir = WorkDir();
        // Light red on the left half, black on the right.
        WriteFileBytes(dir + "/picture", SavedPicture(c.driver, c.mode, c.height, [](int x, int) {
                           return uint8_t(x < 320 ? 12 : 0);
                       }));
        // File managers name both files as they like.
        const ConvertRun run =
            Convert({"--size", std::to_string(c.size), "picture", "preview.tmp"}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        RgbaImage preview;
        std::string error;
        ASSERT_TRUE(ReadPngRgba(dir + "/preview.tmp", {2048, 1536}, preview, error)) << error;
        EXPECT_EQ(preview.width, c.size);
        // Three quarters of the width in each mode, whatever the picture's rows: 128 gives 96 for
        // 480 and 350 rows alike. The floor of 1 matters at width 1, where 3 / 4 is 0.
        EXPECT_EQ(preview.height, std::max(1, c.size * 3 / 4));
        if (c.size < 4) continue;
        const auto at = [&](int x, int y) {
            return &preview.rgba[size_t(y * preview.width + x) * 4];
        };
        // The samples lie a quarter and three quarters across, at x 16 and 48 of 64, away from the
        // middle, where scaling may mix the two colours.
        const uint8_t* left = at(c.size / 4, preview.height / 2);
        const uint8_t* right = at(c.size * 3 / 4, preview.height / 2);
        EXPECT_EQ((std::array<int, 4>{left[0], left[1], left[2], left[3]}),
                  (std::array<int, 4>{pal[12].r, pal[12].g, pal[12].b, 255}));
        EXPECT_EQ((std::array<int, 4>{right[0], right[1], right[2], right[3]}),
                  (std::array<int, 4>{0, 0, 0, 255}));
    }
}

// A PNG of a signature, a header chunk declaring the size, and an end chunk, with no image
// data: a few dozen bytes that a decoder would first make room for.
std::string PngDeclaring(uint32_t width, uint32_t height) {
    // PNG's CRC-32, bit by bit: 0u - (c & 1u) is all ones when the lowest bit is set and zero
    // otherwise, so the polynomial is applied without a branch. The checksum must be right, or a
    // reader could refuse the file for that and not for its size.
    const auto crc = [](const std::string& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (const char ch : bytes) {
            c ^= static_cast<uint8_t>(ch);
            for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    const auto word = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        return word(uint32_t(data.size())) + type + data + word(crc(type + data));
    };
    // Bit depth 1, colour type 0 for grey, the standard compression and filter, and no
    // interlacing. With 8 bytes of signature, 25 of IHDR and 12 of IEND the file has 45 bytes.
    const std::string grey1Bit{1, 0, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1A\n") + chunk("IHDR", word(width) + word(height) + grey1Bit) +
           chunk("IEND", "");
}

TEST(ConvertTest, RefusesADeclaredSizeBeforeDecoding) {
    struct Case {
        uint32_t width, height;
    };
    // Too many rows, too many columns, and a width beyond the 2147483647 that PNG allows, which
    // must still be refused with the same message. As the file has no image data, a converter that
    // went on to decode would fail with some other complaint.
    const Case cases[] = {{640, 1000000}, {1000000, 480}, {4294967295u, 200}};
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        const std::string dir = WorkDir();
        WriteFileBytes(dir + "/in.png", PngDeclaring(c.width, c.height));
        const ConvertRun run = Convert({"in.png", "out.KL!"}, dir);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("size " + size + " is not accepted"), std::string::npos) << run.err;
        EXPECT_EQ(Listing(dir), std::vector<std::string>{"in.png"});
    }
}

TEST(ConvertTest, ShowsTheUsageOnAWrongCall) {
    struct Case {
        std::vector<std::string> call;
        std::string message; // before the usage; empty: the usage alone
    };
    const std::string unknown =
        ": unknown extension; the known ones are .kl! (a picture) and .png, in any case\n";
    const std::string oneOfEach = "one file is a picture (.kl!), the other a PNG (.png)\n";
    // A wrong number of files or a bad option brings the usage alone. --size needs a whole number
    // from 1 to 2048, so 0, 2049 and 12x are refused, as is a.kl! where the number should stand.
    // The names png and kl! have no dot and so no extension.
    const Case cases[] = {
        {{}, ""},
        {{"a.kl!"}, ""},
        {{"a.kl!", "b.png", "c.png"}, ""},
        {{"a.png", "b.png"}, oneOfEach},
        {{"a.KL!", "b.kl!"}, oneOfEach},
        {{"a.bmp", "b.kl!"}, "a.bmp" + unknown},
        {{"a.kl!", "b"}, "b" + unknown},
        {{"png", "kl!"}, "png" + unknown},
        {{"--dither", "a.png"}, ""},
        {{"--size", "a.kl!", "b.png"}, ""},
        {{"--size", "0", "a.kl!", "b.png"}, ""},
        {{"--size", "2049", "a.kl!", "b.png"}, ""},
        {{"--size", "12x", "a.kl!", "b.png"}, ""},
        {{"--size", "64", "--dither", "a.kl!", "b.png"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.call));
        const std::string dir = WorkDir();
        // Both files exist, so a refusal comes from the call and not from an unreadable source,
        // and the listing shows that a wrong call wrote nothing.
        WriteFileBytes(dir + "/a.kl!", "");
        WriteFileBytes(dir + "/a.png", "");
        const ConvertRun run = Convert(c.call, dir);
        EXPECT_EQ(run.exitCode, 2);
        const std::string lead = c.message.empty() ? "" : "kleckso-convert: " + c.message;
        // rfind with position 0 can match at the start alone, so this tests a prefix: the message,
        // where there is one, and the first usage line. The rest of the usage is left open. Exit
        // code 2 tells a wrong call from a failed conversion, which gives 1.
        EXPECT_EQ(
            run.err.rfind(
                lead + "usage: kleckso-convert [--dither] [--modus 480|350|200] SRC DST\n", 0),
            0u)
            << run.err;
        EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a.kl!", "a.png"}));
    }
}

// As kleckso answers them: on standard output, with success, and with nothing read or written.
TEST(ConvertTest, AnswersHelpAndVersionOnStandardOutput) {
    const std::pair<const char*, const char*> requests[] = {
        {"--help", "usage: kleckso-convert [--dither] [--modus 480|350|200] SRC DST\n"},
        {"-h", "usage: kleckso-convert [--dither] [--modus 480|350|200] SRC DST\n"},
        {"--version", "kleckso-convert (KLECKSO!) " KLECKSO_VERSION "\n"},
    };
    for (const auto& [request, start] : requests) {
        SCOPED_TRACE(request);
        const std::string dir = WorkDir();
        const ConvertRun run = Convert({request}, dir);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out.rfind(start, 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(Listing(dir).empty());
    }
}

TEST(ConvertTest, ReportsUnreadableSourcesAndUnwritableTargets) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"none.kl!", "out.png"}, "none.kl!: cannot be read: No such file or directory"},
        {{"none.png", "out.kl!"}, "none.png: cannot be read: No such file or directory"},
        {{"dir.kl!", "out.png"}, "dir.kl!: cannot be read: it is a directory"},
        {{"text.png", "out.kl!"}, "text.png: cannot be read as PNG: it is not a PNG file"},
        {{"good.KL!", "missing/out.png"},
         "missing/out.png: cannot be written: No such file or directory"},
        {{"good.KL!", "dir.png"}, "dir.png: cannot be written: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string dir = WorkDir();
        // Each case gets the full set of files, though it uses one at most, so a single expected
        // listing serves all. The directories carry both extensions, as one is read from and the
        // other written to.
        fs::create_directory(dir + "/dir.kl!");
        fs::create_directory(dir + "/dir.png");
        WriteFileBytes(dir + "/good.KL!", SavedPicture(9, 2, 480, Stripes));
        WriteFileBytes(dir + "/text.png", "this is not a PNG\n");
        const ConvertRun run = Convert(c.args, dir);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(std::string("kleckso-convert: ") + c.message), std::string::npos)
            << run.err;
        EXPECT_EQ(Listing(dir),
                  (std::vector<std::string>{"dir.kl!", "dir.png", "good.KL!", "text.png"}))
            << "no output and no temporary file left";
        // A temporary file could also have been put inside the directory given as target, where
        // the listing above would not show it.
        EXPECT_TRUE(fs::is_empty(dir + "/dir.kl!"));
        EXPECT_TRUE(fs::is_empty(dir + "/dir.png"));
    }
}

TEST(ConvertTest, AFailedConversionLeavesAnEarlierTargetWhole) {
    const std::string dir = WorkDir();
    WriteFileBytes(dir + "/old.png", "earlier picture");
    // A valid header for driver 9, mode 2 and one stray byte: the failure comes from the cut-short
    // record, not from the header.
    WriteFileBytes(dir + "/bad.kl!", std::string("\x09\x00\x02\x00\xFF\x01", 6));
    const ConvertRun run = Convert({"bad.kl!", "old.png"}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(dir + "/old.png"), "earlier picture");
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"bad.kl!", "old.png"}));

    // A successful one replaces it, with the permissions of a new file.
    WriteFileBytes(dir + "/good.kl!", "");
    // An empty picture file is a valid one and gives 640x480 black pixels, so the height shows
    // that the new PNG has taken the old text's place.
    ASSERT_EQ(Convert({"good.kl!", "old.png"}, dir).exitCode, 0);
    EXPECT_EQ(ReadShot(dir + "/old.png").height, 480);
    const fs::perms perms = fs::status(dir + "/old.png").permissions();
    // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the file must have 0644; one created as a private temporary file, 0600, and renamed
    // would fail here.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(static_cast<mode_t>(perms), 0666 & ~mask);
}

// The converter takes the palette from the driver file the program would use; the current
// directory's comes first.
TEST(ConvertTest, RefusesAnUnusableDriverFile) {
    const std::string dir = WorkDir();
    // The converter has to refuse and not fall back on another driver file. in.kl! is empty, which
    // converts by itself, so the failure comes from the driver file; the message names it and no
    // PNG is written.
    WriteFileBytes(dir + "/KLECKSO.DRV", "not a driver file\n");
    WriteFileBytes(dir + "/in.kl!", "");
    const ConvertRun run = Convert({"in.kl!", "out.png"}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("KLECKSO.DRV cannot be used"), std::string::npos) << run.err;
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"KLECKSO.DRV", "in.kl!"}));
}

} // namespace
