// The printed page's size beside the picture's PNG, as the program writes both, for the page as
// it is now (its image Flate-coded, a pixel of the screen an image pixel) and as it was (a 4:3
// image of 1280 x 960 run-length coded), on a painted screen, a noisy one and a blank one.
//
//   print_bench [screenshot.png]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/files/pdf_file.h"
#include "platform/png_file.h"

using namespace kleckso;

namespace {

struct Screen16 {
    const char* what;
    int rows = 480;
    std::vector<uint8_t> pixels;
    Palette palette{};
};

// A palette PNG read back to indices, each colour numbered as it first comes.
bool ReadScreen(const std::string& path, Screen16& screen) {
    RgbaImage image;
    std::string error;
    if (!ReadPngRgba(path, {640, 480}, image, error) || image.width != 640) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    screen.rows = image.height;
    int colours = 0;
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        const Rgb c{image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]};
        int index = 0;
        while (index < colours &&
               (screen.palette[index].r != c.r || screen.palette[index].g != c.g ||
                screen.palette[index].b != c.b))
            ++index;
        if (index == colours && colours < 16) screen.palette[colours++] = c;
        screen.pixels.push_back(static_cast<uint8_t>(index & 0x0F));
    }
    return true;
}

std::size_t PngSize(const Screen16& screen) {
    char path[] = "/tmp/print-bench-XXXXXX";
    const int fd = mkstemp(path);
    std::string error;
    const bool written = fd >= 0 && WritePalettePng(fd, 640, screen.rows, screen.pixels.data(),
                                                    screen.palette, error);
    const off_t size = fd >= 0 ? lseek(fd, 0, SEEK_END) : 0;
    if (fd >= 0) close(fd);
    unlink(path);
    return written ? static_cast<std::size_t>(size) : 0;
}

// The page as it was: a 1280 x 960 image of the nearest screen pixels, run-length coded.
std::size_t RunLengthImageSize(const Screen16& screen) {
    std::vector<uint8_t> image;
    for (int y = 0; y < 960; ++y) {
        const uint8_t* row =
            screen.pixels.data() + static_cast<std::size_t>(y * screen.rows / 960) * 640;
        for (int x = 0; x < 1280; x += 2)
            image.push_back(static_cast<uint8_t>(row[x / 2] << 4 | row[(x + 1) / 2]));
    }
    std::size_t size = 0, i = 0;
    while (i < image.size()) {
        std::size_t run = 1;
        while (i + run < image.size() && run < 128 && image[i + run] == image[i]) ++run;
        if (run >= 2) {
            size += 2;
            i += run;
            continue;
        }
        std::size_t literal = 1;
        while (i + literal < image.size() && literal < 128 &&
               !(i + literal + 1 < image.size() && image[i + literal] == image[i + literal + 1]))
            ++literal;
        size += 1 + literal;
        i += literal;
    }
    return size + 1;
}

// The length of the page's image stream, as its dictionary gives it.
std::size_t ImageLength(const std::string& pdf) {
    const std::size_t image = pdf.find("/Subtype /Image");
    const std::size_t length = pdf.find("/Length ", image);
    return std::strtoul(pdf.c_str() + length + 8, nullptr, 10);
}

} // namespace

int main(int argc, char** argv) {
    const std::string shot = argc > 1 ? argv[1] : KLECKSO_SOURCE_DIR "/docs/screenshot.png";
    std::vector<Screen16> screens(3);
    screens[0].what = "painted (docs/screenshot.png)";
    if (!ReadScreen(shot, screens[0])) return 1;
    screens[1].what = "noise, 16 colours";
    std::mt19937 random(7);
    for (int i = 0; i < 640 * 480; ++i)
        screens[1].pixels.push_back(static_cast<uint8_t>(random() % 16));
    screens[1].palette = screens[0].palette;
    screens[2].what = "blank";
    screens[2].pixels.assign(640 * 480, 0);
    screens[2].palette = screens[0].palette;

    std::printf("%-32s %10s %16s %16s %8s %8s\n", "screen", "PNG", "PDF run-length", "PDF Flate",
                "before", "after");
    for (const Screen16& s : screens) {
        const std::size_t png = PngSize(s);
        const std::string pdf = PrintPage(s.pixels.data(), s.rows, s.palette, "BENCH   05.01.2027");
        // The same page with the former image in place of the new one.
        const std::size_t before = pdf.size() - ImageLength(pdf) + RunLengthImageSize(s);
        std::printf("%-32s %10zu %16zu %16zu %7.2fx %7.2fx\n", s.what, png, before, pdf.size(),
                    static_cast<double>(before) / static_cast<double>(png),
                    static_cast<double>(pdf.size()) / static_cast<double>(png));
    }
    return 0;
}
