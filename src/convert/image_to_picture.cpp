/*
 * Turns a PNG or decoded pixels into palette indices of a screen-sized image, and such an image
 * into the bytes of a picture file. Reading goes from cheap file checks through the decoder to
 * ImageFromRgba, which first has any image of another size fitted to a screen and then chooses the
 * colours. A header kept in the PNG's text travels along in the IndexImage, and EncodePicture uses
 * it only if it still agrees with the image's height. Nothing is shared between calls but constant
 * tables.
 */
#include <algorithm>
#include <array>
#include <climits>
#include <fstream>

#include "convert/convert.h"
#include "pictures/picture_file.h"
#include "platform/graph.h"
#include "platform/host_files.h"
#include "platform/numbers.h"

namespace kleckso {

namespace {

// The header for an image of this size; none for a size that is not a screen's.
std::optional<PictureHeader> HeaderForSize(int width, int height) {
    if (width != ScreenWidth) return std::nullopt;
    // The mode number is the index into both ModeHeights and DriverOfMode, so the two tables must
    // keep the same order.
    for (std::size_t mode = 0; mode < ModeHeights.size(); ++mode) {
        if (ModeHeights[mode] == height) {
            return PictureHeader{static_cast<uint16_t>(DriverOfMode[mode]),
                                 static_cast<uint16_t>(mode)};
        }
    }
    return std::nullopt;
}

// The image's own header when the program would take it and it names the image's height.
std::optional<PictureHeader> OwnHeader(const IndexImage& image) {
    if (!image.header) return std::nullopt;
    const PictureHeader& own = *image.header;
    // The validity test stands first so that HeightOfMode is asked only about the mode of a valid
    // header.
    if (!IsValidHeader(PictureRecord{own.driver, own.mode, HeaderMarker}) ||
        HeightOfMode(own.mode) != image.height) {
        return std::nullopt;
    }
    return own;
}

// One decimal number of 16 bits at the start of text, which is advanced past it.
bool TakeNumber(std::string_view& text, uint16_t& number) {
    // When text is digits to its end, the search gives npos and substr takes all of it. On failure
    // text and number stay as they were.
    const std::string_view digits = text.substr(0, text.find_first_not_of("0123456789"));
    const std::optional<uint16_t> read = ReadNumber<uint16_t>(digits, 0, UINT16_MAX);
    if (!read) return false;
    number = *read;
    text.remove_prefix(digits.size());
    return true;
}

int Square(int value) {
    return value * value;
}

constexpr unsigned char PngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A file that cannot be opened or is shorter than the signature gives a smaller gcount, and so
// false.
bool StartsLikePng(const std::string& path) {
    unsigned char bytes[sizeof PngSignature] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    return in.gcount() == sizeof bytes &&
           std::equal(std::begin(PngSignature), std::end(PngSignature), bytes);
}

// The size a PNG declares in its first chunk, which comes right after the signature; false when
// the file does not start like a PNG (the decoder then says what is wrong).
bool DeclaredPngSize(const std::string& path, uint32_t& width, uint32_t& height) {
    // The signature, then the first chunk's length of 13 and its type IHDR: 16 bytes, with width
    // and height in the 8 after them.
    constexpr unsigned char Start[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    unsigned char bytes[sizeof Start + 8] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (in.gcount() != sizeof bytes || !std::equal(std::begin(Start), std::end(Start), bytes)) {
        return false;
    }
    // PNG numbers are big-endian: bytes 0, 0, 2, 128 give 2 * 256 + 128 = 640. The casts come
    // before the shifts so that a high first byte does not shift into the sign of an int.
    const auto word = [&](std::size_t at) {
        return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
               static_cast<uint32_t>(bytes[at + 2]) << 8 | static_cast<uint32_t>(bytes[at + 3]);
    };
    width = word(sizeof Start);
    height = word(sizeof Start + 4);
    return true;
}

} // namespace

uint8_t NearestColour(const uint8_t* rgba, const Palette& palette) {
    // Only alpha 0 counts as transparent; a half-transparent pixel is matched by its colour alone.
    if (rgba[3] == 0) return 0;
    uint8_t nearest = 0;
    int nearestDistance = -1;
    for (std::size_t index = 0; index < palette.size(); ++index) {
        const Rgb& colour = palette[index];
        const int distance =
            Square(rgba[0] - colour.r) + Square(rgba[1] - colour.g) + Square(rgba[2] - colour.b);
        // The distance of -1 lets the first colour in. The strict comparison keeps the lower index
        // when two colours are equally near.
        if (nearestDistance < 0 || distance < nearestDistance) {
            nearest = static_cast<uint8_t>(index);
            nearestDistance = distance;
        }
    }
    return nearest;
}

bool ParseHeaderText(std::string_view text, PictureHeader& header) {
    PictureHeader parsed;
    // For "9 2" the first call takes 9 and leaves " 2", the space is dropped, and the second takes
    // 2 and must leave nothing. Numbers go into parsed, so a refused text leaves header untouched.
    if (!TakeNumber(text, parsed.driver) || text.empty() || text[0] != ' ') return false;
    text.remove_prefix(1);
    if (!TakeNumber(text, parsed.mode) || !text.empty()) return false;
    header = parsed;
    return true;
}

bool SizeAccepted(uint32_t width, uint32_t height, std::string& error) {
    // Multiplied in 64 bits, because 65536 x 65536 would wrap to 0 in 32 bits and pass the bound.
    const bool accepted =
        width > 0 && height > 0 && uint64_t{width} * uint64_t{height} <= LargestImagePixels;
    if (!accepted) {
        error = "its size " + std::to_string(width) + "x" + std::to_string(height) +
                " is not accepted: a picture is made of an image of at most " +
                std::to_string(LargestImagePixels / 1'000'000) + " megapixels";
    }
    return accepted;
}

bool ImageFromRgba(const RgbaImage& rgba, const Palette& palette, IndexImage& image,
                   std::string& error, bool dither, int rows) {
    if (!SizeAccepted(static_cast<uint32_t>(rgba.width), static_cast<uint32_t>(rgba.height),
                      error)) {
        return false;
    }
    const bool ownSize =
        HeaderForSize(rgba.width, rgba.height).has_value() && (rows == 0 || rows == rgba.height);
    if (!ownSize) {
        // The second call sees an image 640 wide and rows high, which counts as its own size, so
        // it goes no deeper; this needs rows to be 0 or one of the mode heights. FitToScreen
        // copies no texts, so a fitted image has no header.
        const RgbaImage fitted = FitToScreen(rgba, rows == 0 ? MaxScreenHeight : rows);
        return ImageFromRgba(fitted, palette, image, error, dither, fitted.height);
    }
    image.width = rgba.width;
    image.height = rgba.height;
    // The caller's image may still hold a header from earlier use.
    image.header.reset();
    for (const PngText& text : rgba.texts) { // the first chunk of the keyword counts
        if (text.keyword != HeaderKeyword) continue;
        PictureHeader header;
        if (ParseHeaderText(text.text, header)) image.header = header;
        break;
    }
    if (dither) {
        DitherToPalette(rgba, palette, image.indices);
        return true;
    }
    image.indices.resize(static_cast<std::size_t>(rgba.width) * rgba.height);
    for (std::size_t pixel = 0; pixel < image.indices.size(); ++pixel) {
        image.indices[pixel] = NearestColour(&rgba.rgba[pixel * 4], palette);
    }
    return true;
}

bool ReadPngPicture(const std::string& path, const Palette& palette, IndexImage& image,
                    std::string& error, bool dither, int rows) {
    // Comes before the reads below, which open the path themselves.
    if (!IsReadableRegularFile(path, error)) return false;
    if (!StartsLikePng(path)) {
        error = "cannot be read as PNG: it is not a PNG file";
        return false;
    }
    // Refused before decoding: a small file may declare an image of gigabytes.
    uint32_t width = 0, height = 0;
    if (DeclaredPngSize(path, width, height) && !SizeAccepted(width, height, error)) return false;
    RgbaImage rgba;
    // These limits bound each side by itself; the number of pixels is checked by SizeAccepted,
    // above and again in ImageFromRgba.
    if (!ReadPngRgba(path, {LargestImageSide, LargestImageSide}, rgba, error)) {
        error = "cannot be read as PNG: " + error;
        return false;
    }
    return ImageFromRgba(rgba, palette, image, error, dither, rows);
}

std::string EncodePicture(const IndexImage& image) {
    const std::optional<PictureHeader> size = HeaderForSize(image.width, image.height);
    std::string file;
    // An empty string tells the caller that the size is not a screen's.
    if (!size) return file;
    const std::optional<PictureHeader> own = OwnHeader(image);
    const PictureHeader header = own ? *own : *size;
    WritePictureRecord(
        file, HeaderRecord(static_cast<int16_t>(header.driver), static_cast<int16_t>(header.mode)));
    // The file runs column by column but indices are row-major, so each step down jumps a whole
    // width: x 3, y 2 in a 640-wide image is index 2 * 640 + 3 = 1283.
    for (int x = 0; x < image.width; ++x) {
        for (int y = 0; y < image.height; ++y) {
            WritePixel(file, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                       image.indices[static_cast<std::size_t>(y) * image.width + x]);
        }
    }
    return file;
}

} // namespace kleckso
