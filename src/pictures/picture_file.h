#pragma once
// Picture files: a header record naming the graphics mode, then one 5-byte record for every
// non-black pixel. Every reader and writer of them, whatever holds the file, goes through the
// record reader and writer here.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/screen_format.h"

namespace kleckso {

// A picture file's name is the picture's name and this.
constexpr std::string_view PictureExtension = ".KL!";

struct PictureRecord {
    uint16_t X = 0;     // column, or the driver number in the header
    uint16_t Y = 0;     // row, or the mode number in the header
    uint8_t Colour = 0; // 1 to 15, or HeaderMarker in the header
};

constexpr uint8_t HeaderMarker = 255;

// The most body records a picture of any mode holds: a screen of 640x480 with no black pixel.
constexpr std::size_t LargestPictureRecords = std::size_t{ScreenWidth} * MaxScreenHeight;

void EncodeRecord(const PictureRecord& record, RecordBytes& bytes);
PictureRecord DecodeRecord(const RecordBytes& bytes);

PictureRecord HeaderRecord(int16_t graphDriver, int16_t graphMode);
bool IsValidHeader(const PictureRecord& header);

// The colour a record draws: PutPixel keeps the low four bits.
constexpr uint8_t DrawnColour(uint8_t colour) {
    return static_cast<uint8_t>(colour & 0x0F);
}

// ---- Reading

// A picture file held in memory, read as a record file is read.
struct PictureBytes {
    std::span<const uint8_t> bytes;
    std::size_t at = 0;
};
bool AtEnd(const PictureBytes& file);
int16_t ReadRecord(PictureBytes& file, RecordBytes& record); // ioReadPartly for a record cut short

enum class RecordRead : uint8_t {
    Record,   // one record read
    End,      // the file has no more records
    Failed,   // result holds the I/O result (ioReadPartly for a record cut short)
    NoHeader, // the first record is no header: the file holds no picture (the file error 0)
};

// The rules every reader applies. Source is a RecordFile, PictureBytes or anything else with
//   bool AtEnd(const Source&) and int16_t ReadRecord(Source&, RecordBytes&).
// A file of no bytes is an empty picture: End. Otherwise the first record is the header, which
// carries the marker and one of the program's drivers; the mode it names is the caller's to
// judge.
template <class Source>
RecordRead ReadHeader(Source& file, PictureRecord& header, int16_t& result) {
    if (AtEnd(file)) return RecordRead::End;
    RecordBytes bytes;
    result = ReadRecord(file, bytes);
    if (result != ioOk) return RecordRead::Failed;
    header = DecodeRecord(bytes);
    return IsValidHeader(header) ? RecordRead::Record : RecordRead::NoHeader;
}

// The next body record as it stands (not validated); a last record cut short fails with
// ioReadPartly.
template <class Source> RecordRead ReadPixel(Source& file, PictureRecord& record, int16_t& result) {
    if (AtEnd(file)) return RecordRead::End;
    RecordBytes bytes;
    result = ReadRecord(file, bytes);
    if (result != ioOk) return RecordRead::Failed;
    record = DecodeRecord(bytes);
    return RecordRead::Record;
}

// ---- Writing, into a record file or into a picture file held in memory; the I/O result.

int16_t WritePictureRecord(RecordFile& file, const PictureRecord& record);
int16_t WritePictureRecord(std::string& file, const PictureRecord& record);

// A pixel of the screen: only a non-black one has a record.
template <class Sink> int16_t WritePixel(Sink& file, uint16_t x, uint16_t y, uint8_t colour) {
    if (colour == 0) return ioOk;
    return WritePictureRecord(file, PictureRecord{x, y, colour});
}

} // namespace kleckso
