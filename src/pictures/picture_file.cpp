/*
 * Converts picture records to and from their five bytes and reads or appends them in memory or in
 * a record file. The templates in the header build on these functions, so both kinds of storage
 * share one layout.
 */
#include "pictures/picture_file.h"

#include <algorithm>
#include <cstring>

#include "platform/graph.h"

namespace kleckso {

namespace {

// Low byte first, whatever the machine's own order: 640 is 0x0280 and becomes 0x80, 0x02.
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
           std::any_of(EgaVgaDrivers.begin(), EgaVgaDrivers.end(),
                       [&](int16_t driver) { return header.X == static_cast<uint16_t>(driver); });
}

bool AtEnd(const PictureBytes& file) {
    return file.at >= file.bytes.size();
}

int16_t ReadRecord(PictureBytes& file, RecordBytes& record) {
    // The minimum keeps the unsigned subtraction from wrapping when the position lies past the
    // end.
    const std::size_t left = file.bytes.size() - std::min(file.at, file.bytes.size());
    if (left < RecordSize) {
        // A cut-off record uses up the rest, so AtEnd is true afterwards and a reader cannot loop
        // on it.
        file.at = file.bytes.size();
        return ioReadPartly;
    }
    std::memcpy(record, file.bytes.data() + file.at, RecordSize);
    file.at += RecordSize;
    return ioOk;
}

int16_t WritePictureRecord(RecordFile& file, const PictureRecord& record) {
    RecordBytes bytes;
    EncodeRecord(record, bytes);
    return WriteRecord(file, bytes);
}

// Appending yields no I/O result, so this overload reports ioOk.
int16_t WritePictureRecord(std::string& file, const PictureRecord& record) {
    RecordBytes bytes;
    EncodeRecord(record, bytes);
    file.append(reinterpret_cast<const char*>(bytes), RecordSize);
    return ioOk;
}

} // namespace kleckso
