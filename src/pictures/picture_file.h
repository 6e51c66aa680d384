#pragma once
// Picture files: a header record naming the graphics mode, then one 5-byte record for every
// non-black pixel.
#include <cstdint>
#include <string_view>

#include "platform/files.h"

namespace kleckso {

// A picture file's name is the picture's name and this.
constexpr std::string_view PictureExtension = ".KL!";

struct PictureRecord {
    uint16_t X = 0;     // column, or the driver number in the header
    uint16_t Y = 0;     // row, or the mode number in the header
    uint8_t Colour = 0; // 1 to 15, or HeaderMarker in the header
};

constexpr uint8_t HeaderMarker = 255;

void EncodeRecord(const PictureRecord& record, RecordBytes& bytes);
PictureRecord DecodeRecord(const RecordBytes& bytes);

PictureRecord HeaderRecord(int16_t graphDriver, int16_t graphMode);
bool IsValidHeader(const PictureRecord& header);

} // namespace kleckso
