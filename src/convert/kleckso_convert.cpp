// kleckso-convert [--dither] [--modus ROWS] SRC DST: a picture file (.KL!) to an 8-bit palette
// PNG, or a PNG of any size to a picture file; the extensions give the direction.
// kleckso-convert --size PIXELS PICTURE PNG: a preview for file managers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.h"
#include "platform/driver_file.h"
#include "platform/graph.h"
#include "platform/host_files.h"
#include "platform/numbers.h"
#include "platform/process.h"
#include "platform/replace_file.h"
#include "platform/version.h"

namespace kleckso {

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// The usage, around the largest image's size.
constexpr std::string_view UsageHead =
    "usage: kleckso-convert [--dither] [--modus 480|350|200] SRC DST\n"
    "       kleckso-convert --size PIXELS PICTURE PNG\n"
    "  Converts a KLECKSO picture file (.KL!) to a PNG, or a PNG to a picture file.\n"
    "  The extensions (.kl! and .png, in any case) give the direction.\n"
    "  A PNG of any size up to ";
constexpr std::string_view UsageTail =
    " megapixels becomes a picture 640 pixels wide with the rows\n"
    "  --modus names (480 unless named): scaled to fit the screen's 4:3 frame in its own\n"
    "  proportions, centred on black. A PNG of 640x200, 640x350 or 640x480 is taken as it\n"
    "  is, unless --modus names another mode. Each pixel takes the nearest of the sixteen\n"
    "  colours; --dither spreads what it misses over its neighbours (error diffusion), as\n"
    "  suits a photo.\n"
    "  --size makes a preview of any picture file, PIXELS (1 to 2048) wide and 3/4 of that\n"
    "  high, as a PNG whatever the names.\n"
    "  --help prints this, --version the version line.\n";

const std::string& Usage() {
    static const std::string usage = std::string(UsageHead) +
                                     std::to_string(LargestImagePixels / 1'000'000) +
                                     std::string(UsageTail);
    return usage;
}

constexpr std::string_view VersionLine = "kleckso-convert (KLECKSO!) " KLECKSO_VERSION "\n";

constexpr int LargestPreview = 2048;

enum class Kind { Other, Picture, Png };

Kind KindOf(std::string_view path) {
    if (path.size() < 4) return Kind::Other;
    std::string extension(path.substr(path.size() - 4));
    for (char& ch : extension) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    if (extension == ".kl!") return Kind::Picture;
    if (extension == ".png") return Kind::Png;
    return Kind::Other;
}

int Fail(const std::string& path, const std::string& message) {
    std::cerr << "kleckso-convert: " << path << ": " << message << "\n";
    return ExitFailed;
}

// A picture file, refused without waiting when it is no regular file.
PictureRead ReadPicture(const std::string& source, IndexImage& image, std::string& warning,
                        std::string& error) {
    if (!IsReadableRegularFile(source, error)) return PictureRead::Refused;
    std::ifstream in(source, std::ios::binary);
    return PictureToImage(in, image, warning, error);
}

struct Call {
    bool dither = false;
    int rows = 0; // the mode --modus names; 0: none named
    int size = 0; // a preview of this width; 0: a conversion
    std::vector<std::string> names;
};

int PictureToPng(const std::string& source, const std::string& target, const Palette& palette) {
    std::string warning, error;
    IndexImage image;
    if (ReadPicture(source, image, warning, error) != PictureRead::Whole)
        return Fail(source, error);
    if (!warning.empty())
        std::cerr << "kleckso-convert: " << source << ": warning: " << warning << "\n";

    std::vector<PngText> texts;
    if (image.header) texts.push_back({std::string(HeaderKeyword), HeaderText(*image.header)});
    const bool written = WriteFileReplacing(
        target,
        [&](int fd, std::string& writeError) {
            return WritePalettePng(fd, image.width, image.height, image.indices.data(), palette,
                                   writeError, texts);
        },
        error);
    return written ? ExitOk : Fail(target, error);
}

int PngToPicture(const std::string& source, const std::string& target, const Palette& palette,
                 const Call& call) {
    std::string error;
    IndexImage image;
    if (!ReadPngPicture(source, palette, image, error, call.dither, call.rows)) {
        return Fail(source, error);
    }
    const std::string file = EncodePicture(image);

    const bool written = WriteBytesReplacing(target, file, error);
    return written ? ExitOk : Fail(target, error);
}

// Whatever the names: a file manager hands over temporary ones. A file longer than any picture
// is shown as far as a picture goes, so that a preview of any file is quick.
int PictureToPreview(const std::string& source, const std::string& target, const Palette& palette,
                     int size) {
    std::string warning, error;
    IndexImage image;
    if (ReadPicture(source, image, warning, error) == PictureRead::Refused) {
        return Fail(source, error);
    }
    const RgbaImage preview = Thumbnail(image, palette, size);
    const bool written = WriteFileReplacing(
        target,
        [&](int fd, std::string& writeError) { return WriteRgbaPng(fd, preview, writeError); },
        error);
    return written ? ExitOk : Fail(target, error);
}

// False on a wrong call.
bool ParseCall(int argc, char** argv, Call& call) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--dither") {
            call.dither = true;
        } else if (arg == "--modus" && i + 1 < argc) {
            const std::string_view text = argv[++i];
            const auto named =
                std::find_if(ModeHeights.begin(), ModeHeights.end(),
                             [&](int16_t rows) { return text == std::to_string(rows); });
            if (named == ModeHeights.end()) return false;
            call.rows = *named;
        } else if (arg == "--size" && i + 1 < argc) {
            const std::optional<int> size = ReadNumber(argv[++i], 1, LargestPreview);
            if (!size) return false;
            call.size = *size;
        } else {
            call.names.emplace_back(arg);
        }
    }
    return call.names.size() == 2 && !((call.dither || call.rows != 0) && call.size > 0);
}

int WrongCall(std::string_view message = {}) {
    if (!message.empty()) std::cerr << "kleckso-convert: " << message << "\n";
    std::cerr << Usage();
    return ExitUsage;
}

// Nothing is read or written before the call is known to be right. A request for help or the
// version is the whole call, so that a file of such a name can still be converted.
int Run(int argc, char** argv) {
    if (AnswerToolInformation(argc, argv, Usage(), VersionLine)) return ExitOk;
    Call call;
    if (!ParseCall(argc, argv, call)) return WrongCall();
    const std::string& source = call.names[0];
    const std::string& target = call.names[1];
    const Kind from = KindOf(source), to = KindOf(target);
    if (call.size == 0) {
        for (const std::string& name : call.names) {
            if (KindOf(name) == Kind::Other) {
                return WrongCall(name + ": unknown extension; the known ones are .kl! (a picture) "
                                        "and .png, in any case");
            }
        }
        if (from == to) return WrongCall("one file is a picture (.kl!), the other a PNG (.png)");
    }

    RemoveTemporaryFilesOnTermination();
    Palette palette{};
    std::string error;
    if (!LoadPalette(palette, error)) {
        std::cerr << "kleckso-convert: " << error << "\n";
        return ExitFailed;
    }
    if (call.size > 0) return PictureToPreview(source, target, palette, call.size);
    return from == Kind::Picture ? PictureToPng(source, target, palette)
                                 : PngToPicture(source, target, palette, call);
}

} // namespace

} // namespace kleckso

int main(int argc, char** argv) {
    return kleckso::Run(argc, argv);
}
