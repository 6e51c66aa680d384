#include "pictures/picture_file.h"

#include <algorithm>
#include <array>

namespace kleckso {

namespace {

constexpr std::array<uint16_t, 3> ValidDrivers = {9, 4, 3}; // VGA, EGA with 64 KB, EGA

void PutWord(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t GetWord(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

} // namespace

void EncodeRecord(const PictureRecord& record, RecordBytes& bytes) {
    PutWord(&bytes[0], record.X);
    PutWord(&bytes[2], record.Y);
    bytes[4] = record.Colour;
}

PictureRecord DecodeRecord(const RecordBytes& bytes) {
    return PictureRecord{GetWord(&bytes[0]), GetWord(&bytes[2]), bytes[4]};
}

PictureRecord HeaderRecord(int16_t graphDriver, int16_t graphMode) {
    return PictureRecord{static_cast<uint16_t>(graphDriver), static_cast<uint16_t>(graphMode),
                         HeaderMarker};
}

bool IsValidHeader(const PictureRecord& header) {
    return header.Colour == HeaderMarker &&
           std::find(ValidDrivers.begin(), ValidDrivers.end(), header.X) != ValidDrivers.end();
}

} // namespace kleckso
