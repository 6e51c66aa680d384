#pragma once
// What loading a picture file must give, worked out from the bytes alone: the screen afterwards
// and whether the load fails. Used to check the loader on arbitrary files.
#include <cstdint>
#include <string>
#include <vector>

struct ExpectedLoad {
    bool failed = false; // an error box, DialogAnswer "J"
    int boxes = 0;       // resolution notice and error box together
};

inline uint16_t WordAt(const std::string& bytes, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

// screen: 640 x (maxY + 1) palette indices, row-major, changed as the load changes it.
inline ExpectedLoad ApplyReadingRules(const std::string& bytes, uint16_t graphMode, int maxY,
                                      std::vector<uint8_t>& screen) {
    ExpectedLoad outcome;
    if (bytes.empty()) return outcome;
    if (bytes.size() < 5) return {true, 1};
    const uint16_t driver = WordAt(bytes, 0), mode = WordAt(bytes, 2);
    if (static_cast<uint8_t>(bytes[4]) != 255 || (driver != 9 && driver != 4 && driver != 3)) {
        return {true, 1};
    }
    if (mode != graphMode && mode <= 2) outcome.boxes = 1;
    std::size_t at = 5;
    for (; at + 5 <= bytes.size(); at += 5) {
        const uint16_t x = WordAt(bytes, at), y = WordAt(bytes, at + 2);
        if (x < 640 && y <= maxY) {
            screen[static_cast<std::size_t>(y) * 640 + x] =
                static_cast<uint8_t>(bytes[at + 4]) & 15;
        }
    }
    if (at != bytes.size()) {
        outcome.failed = true;
        ++outcome.boxes;
    }
    return outcome;
}
