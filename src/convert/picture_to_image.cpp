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

// PutPixel ignores what lies off the screen.
void Lay(IndexImage& image, const PictureRecord& record) {
    if (record.X >= image.width || record.Y >= image.height) return;
    image.indices[static_cast<std::size_t>(record.Y) * image.width + record.X] =
        DrawnColour(record.Colour);
}

// The converter's picture file, a stream read as a record file is read; got keeps how many
// bytes the last read found, for the message of a record cut short.
struct PictureStream {
    std::istream& in;
    std::size_t got = 0;
};

bool AtEnd(PictureStream& file) {
    return file.in.peek() == std::istream::traits_type::eof();
}

int16_t ReadRecord(PictureStream& file, RecordBytes& record) {
    file.in.read(reinterpret_cast<char*>(record), RecordSize);
    file.got = static_cast<std::size_t>(file.in.gcount());
    return file.got == RecordSize ? ioOk : ioReadPartly;
}

std::string CutShort(std::size_t got) {
    return " is cut short (" + std::to_string(got) + " of " + std::to_string(RecordSize) +
           " bytes)";
}

} // namespace

std::string HeaderText(const PictureHeader& header) {
    return std::to_string(header.driver) + " " + std::to_string(header.mode);
}

PictureRead PictureToImage(std::istream& in, IndexImage& image, std::string& warning,
                           std::string& error) {
    PictureStream file{in};
    PictureRecord record;
    int16_t result = ioOk;
    const RecordRead start = ReadHeader(file, record, result);
    if (in.bad()) {
        error = "it cannot be read";
        return PictureRead::Refused;
    }
    switch (start) {
    case RecordRead::End:
        StartBlack(image, UnknownModeHeight);
        return PictureRead::Whole; // an empty picture
    case RecordRead::Failed:
        error = "not a picture file: the header record" + CutShort(file.got);
        return PictureRead::Refused;
    case RecordRead::NoHeader:
        error = "not a picture file: the header (driver " + std::to_string(record.X) + ", mode " +
                std::to_string(record.Y) + ", marker " + std::to_string(record.Colour) +
                ") is invalid";
        return PictureRead::Refused;
    case RecordRead::Record:
        break;
    }
    int height = HeightOfMode(record.Y);
    if (height == 0) {
        warning = "the header names the unknown graphics mode " + std::to_string(record.Y) +
                  "; converted as 640x480";
        height = UnknownModeHeight;
    }
    StartBlack(image, height);
    // Kept as it stands even for an unknown mode; that mode does not give 480 rows, so the way
    // back names the header by the height.
    image.header = PictureHeader{record.X, record.Y};

    for (std::size_t laid = 0;; ++laid) {
        if (laid == LargestPictureRecords && !AtEnd(file)) {
            error = "it holds more records than the largest picture (" + std::to_string(laid) +
                    " pixels of " + std::to_string(ScreenWidth) + "x" +
                    std::to_string(MaxScreenHeight) + "); read no further";
            return PictureRead::Cut;
        }
        const RecordRead read = ReadPixel(file, record, result);
        if (in.bad()) {
            error = "it cannot be read";
            return PictureRead::Refused;
        }
        if (read == RecordRead::End) return PictureRead::Whole;
        if (read != RecordRead::Record) {
            error = "the last record" + CutShort(file.got);
            return PictureRead::Refused;
        }
        Lay(image, record);
    }
}

} // namespace kleckso
