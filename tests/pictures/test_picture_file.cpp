/*
 * Checks the picture format byte by byte, without a screen or a disk: records of five bytes, the
 * header test, the reader and the writer. The reader is driven through Read, which takes the
 * header first and then asks for body records until something other than a record comes back. The
 * writer appends to a string, and its output goes through the same Read, so both directions are
 * held to one layout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictures/picture_file.h"
#include "platform/graph.h"

using namespace kleckso;

namespace {

// Returns ints so that a failed comparison prints numbers and the expected bytes can be written as
// a plain list.
std::vector<int> Encoded(const PictureRecord& record) {
    RecordBytes bytes{};
    EncodeRecord(record, bytes);
    return std::vector<int>(bytes, bytes + RecordSize);
}

TEST(PictureRecordBytes, EncodeAndDecodeLittleEndian) {
    struct Case {
        PictureRecord record;
        std::vector<int> bytes;
    };
    // The low byte comes first: 639 is 2 * 256 + 127, stored as 7F 02. The values beyond any
    // screen show that all 16 bits of a position survive.
    const Case cases[] = {
        {{639, 479, 15}, {0x7F, 0x02, 0xDF, 0x01, 0x0F}}, // bottom right corner, white
        {{9, 2, 255}, {0x09, 0x00, 0x02, 0x00, 0xFF}},    // the VGA 640x480 header
        {{3, 1, 255}, {0x03, 0x00, 0x01, 0x00, 0xFF}},
        {{3, 0, 255}, {0x03, 0x00, 0x00, 0x00, 0xFF}},
        {{0, 0, 0}, {0, 0, 0, 0, 0}},
        {{0x1234, 0xABCD, 0x80}, {0x34, 0x12, 0xCD, 0xAB, 0x80}},
        {{0xFFFF, 0xFF00, 1}, {0xFF, 0xFF, 0x00, 0xFF, 0x01}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encoded(c.record), c.bytes) << c.record.X << "," << c.record.Y;
        // Decodes the expected bytes, not the encoder's output, so a mistake made alike in both
        // directions cannot cancel out.
        RecordBytes bytes;
        for (std::size_t i = 0; i < RecordSize; ++i) bytes[i] = static_cast<uint8_t>(c.bytes[i]);
        const PictureRecord decoded = DecodeRecord(bytes);
        EXPECT_EQ(decoded.X, c.record.X);
        EXPECT_EQ(decoded.Y, c.record.Y);
        EXPECT_EQ(decoded.Colour, c.record.Colour);
    }
}

TEST(PictureRecordBytes, HeaderOfEachModeTheProgramRuns) {
    // A header is an ordinary record with the driver in X, the mode in Y and 255 in place of the
    // colour.
    EXPECT_EQ(Encoded(HeaderRecord(9, 2)), (std::vector<int>{9, 0, 2, 0, 255}));
    EXPECT_EQ(Encoded(HeaderRecord(3, 1)), (std::vector<int>{3, 0, 1, 0, 255}));
    EXPECT_EQ(Encoded(HeaderRecord(3, 0)), (std::vector<int>{3, 0, 0, 0, 255}));
    EXPECT_EQ(Encoded(HeaderRecord(4, 0)), (std::vector<int>{4, 0, 0, 0, 255}));
}

TEST(PictureHeader, ValidOnlyWithMarkerAndAKnownDriver) {
    struct Case {
        PictureRecord header;
        bool valid;
    };
    // Valid means a marker of 255 and a driver of 3, 4 or 9, compared as a whole 16-bit value.
    const Case cases[] = {
        {{9, 2, 255}, true},       {{3, 1, 255}, true},
        {{3, 0, 255}, true},       {{4, 0, 255}, true},
        {{9, 5, 255}, true}, // the mode number plays no part in the validity
        {{4, 0xFFFF, 255}, true},  {{1, 2, 255}, false}, // marker right, driver unknown
        {{0, 0, 255}, false},      {{10, 2, 255}, false},
        {{0x0309, 2, 255}, false},                      // driver 9 only in the high byte
        {{9, 2, 254}, false},      {{9, 2, 15}, false}, // a body record cannot start a file
        {{639, 479, 15}, false},
    };
    for (const Case& c : cases) {
        // The cast prints the colour as a number; a byte would come out as a character.
        EXPECT_EQ(IsValidHeader(c.header), c.valid)
            << c.header.X << "," << c.header.Y << "," << int(c.header.Colour);
    }
}

// The view carries its length, so zero bytes inside the text are kept.
std::vector<uint8_t> Bytes(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// What a reader makes of a file: the header's outcome, the body records read, how it ended.
struct Reading {
    RecordRead header = RecordRead::End;
    std::vector<std::vector<int>> records;
    // Keeps this value when the header is not accepted, because no body record is then asked for;
    // the table lists End for those cases.
    RecordRead end = RecordRead::End;
    int16_t result = ioOk;
};

Reading Read(const std::vector<uint8_t>& bytes) {
    PictureBytes file{bytes};
    Reading reading;
    PictureRecord record;
    reading.header = ReadHeader(file, record, reading.result);
    // An empty, refused or cut header ends the reading here, with the reason in reading.header.
    if (reading.header != RecordRead::Record) return reading;
    for (;;) {
        reading.end = ReadPixel(file, record, reading.result);
        if (reading.end != RecordRead::Record) return reading;
        // Reached only for a whole record, so a cut one at the end never adds half-filled values.
        reading.records.push_back({record.X, record.Y, record.Colour});
    }
}

TEST(PictureReader, TheRulesEveryReaderApplies) {
    using enum RecordRead;
    // The length is given because the literal contains zero bytes, at which the string would
    // otherwise end.
    const std::string vga("\x09\x00\x02\x00\xFF", 5);
    const std::string pixel("\x0A\x00\x14\x00\x0F", 5);
    const struct {
        const char* what;
        std::string file;
        RecordRead header;
        std::vector<std::vector<int>> records;
        RecordRead end;
        int16_t result;
    } cases[] = {
        {"an empty file is an empty picture", "", End, {}, End, ioOk},
        {"a header alone", vga, Record, {}, End, ioOk},
        {"a picture", vga + pixel, Record, {{10, 20, 15}}, End, ioOk},
        {"less than a record", "\x09\x00", Failed, {}, End, ioReadPartly},
        {"four bytes of a header", vga.substr(0, 4), Failed, {}, End, ioReadPartly},
        {"a body record first", pixel, NoHeader, {}, End, ioOk},
        {"an unknown driver", std::string("\x07\x00\x02\x00\xFF", 5), NoHeader, {}, End, ioOk},
        {"the last record cut short",
         vga + pixel + "\x01\x00",
         Record,
         {{10, 20, 15}},
         Failed,
         ioReadPartly},
        // Body records are not judged: a colour above 15, off the screen, another header.
        {"records as they stand",
         vga + std::string("\xFF\xFF\x00\x00\x1F", 5) + vga,
         Record,
         {{0xFFFF, 0, 0x1F}, {9, 2, 255}},
         End,
         ioOk},
    };
    // In the cut case the file has 5 + 5 + 2 = 12 bytes: header and first pixel are delivered,
    // then the two left over give Failed with ioReadPartly. A refused header, by contrast, leaves
    // the result at ioOk.
    for (const auto& c : cases) {
        const Reading reading = Read(Bytes(c.file));
        EXPECT_EQ(reading.header, c.header) << c.what;
        EXPECT_EQ(reading.records, c.records) << c.what;
        EXPECT_EQ(reading.end, c.end) << c.what;
        EXPECT_EQ(reading.result, c.result) << c.what;
    }
}

TEST(PictureWriter, AHeaderThenARecordForEachPixelThatIsNotBlack) {
    std::string file;
    EXPECT_EQ(WritePictureRecord(file, HeaderRecord(EGA, 1)), ioOk);
    const uint8_t column[] = {0, 12, 0, 15};
    // Black pixels also return ioOk but append nothing, so rows 0 and 2 leave no trace in the
    // file.
    for (uint16_t y = 0; y < 4; ++y) EXPECT_EQ(WritePixel(file, 639, y, column[y]), ioOk);
    // Fifteen bytes: the header and two records of five, for rows 1 and 3.
    EXPECT_EQ(file, std::string("\x03\x00\x01\x00\xFF"
                                "\x7F\x02\x01\x00\x0C"
                                "\x7F\x02\x03\x00\x0F",
                                15));
    EXPECT_EQ(Read(Bytes(file)).records,
              (std::vector<std::vector<int>>{{639, 1, 12}, {639, 3, 15}}));
}

} // namespace
