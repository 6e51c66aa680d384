#include "convert/convert.h"
#include "pictures/picture_file.h"
#include "platform/graph.h"

namespace kleckso {

namespace {

constexpr int UnknownModeHeight = 480;

void StartBlack(IndexImage& image, int height) {
    image.width = ScreenWidth;
    image.height = height;
    image.indices.assign(static_cast<std::size_t>(ScreenWidth) * height, 0);
}

// PutPixel keeps the low four bits of the colour and ignores what lies off the screen.
void Lay(IndexImage& image, const PictureRecord& record) {
    if (record.X >= image.width || record.Y >= image.height) return;
    image.indices[static_cast<std::size_t>(record.Y) * image.width + record.X] =
        static_cast<uint8_t>(record.Colour & 0x0F);
}

// Fills record with the next 5 bytes; returns how many there were.
std::size_t ReadRecordBytes(std::istream& in, RecordBytes& record) {
    in.read(reinterpret_cast<char*>(record), RecordSize);
    return static_cast<std::size_t>(in.gcount());
}

std::string CutShort(std::size_t got) {
    return " is cut short (" + std::to_string(got) + " of " + std::to_string(RecordSize) +
           " bytes)";
}

} // namespace

std::string HeaderText(const PictureHeader& header) {
    return std::to_string(header.driver) + " " + std::to_string(header.mode);
}

bool PictureToImage(std::istream& in, IndexImage& image, std::string& warning, std::string& error) {
    RecordBytes bytes{};
    std::size_t got = ReadRecordBytes(in, bytes);
    if (in.bad()) {
        error = "it cannot be read";
        return false;
    }
    if (got == 0) {
        StartBlack(image, UnknownModeHeight); // an empty file is an empty picture
        return true;
    }
    if (got < RecordSize) {
        error = "not a picture file: the header record" + CutShort(got);
        return false;
    }

    const PictureRecord header = DecodeRecord(bytes);
    if (!IsValidHeader(header)) {
        error = "not a picture file: the header (driver " + std::to_string(header.X) + ", mode " +
                std::to_string(header.Y) + ", marker " + std::to_string(header.Colour) +
                ") is invalid";
        return false;
    }
    int height = HeightOfMode(header.Y);
    if (height == 0) {
        warning = "the header names the unknown graphics mode " + std::to_string(header.Y) +
                  "; converted as 640x480";
        height = UnknownModeHeight;
    }
    StartBlack(image, height);
    // Kept as it stands even for an unknown mode; that mode does not give 480 rows, so the way
    // back names the header by the height.
    image.header = PictureHeader{header.X, header.Y};

    for (;;) {
        got = ReadRecordBytes(in, bytes);
        if (in.bad()) {
            error = "it cannot be read";
            return false;
        }
        if (got == 0) return true;
        if (got < RecordSize) {
            error = "the last record" + CutShort(got);
            return false;
        }
        Lay(image, DecodeRecord(bytes));
    }
}

} // namespace kleckso
