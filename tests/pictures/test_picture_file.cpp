#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictures/picture_file.h"

using namespace kleckso;

namespace {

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
        RecordBytes bytes;
        for (std::size_t i = 0; i < RecordSize; ++i) bytes[i] = static_cast<uint8_t>(c.bytes[i]);
        const PictureRecord decoded = DecodeRecord(bytes);
        EXPECT_EQ(decoded.X, c.record.X);
        EXPECT_EQ(decoded.Y, c.record.Y);
        EXPECT_EQ(decoded.Colour, c.record.Colour);
    }
}

TEST(PictureRecordBytes, HeaderOfEachModeTheProgramRuns) {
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
        EXPECT_EQ(IsValidHeader(c.header), c.valid)
            << c.header.X << "," << c.header.Y << "," << int(c.header.Colour);
    }
}

} // namespace
