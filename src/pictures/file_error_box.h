#pragma once
#include <cstdint>
#include <string>

namespace kleckso {

// The codes of the notice that a file was made for another resolution.
constexpr int16_t NoticeFor640x480 = -32768;
constexpr int16_t NoticeFor640x350 = -32767;
constexpr int16_t NoticeFor640x200 = -32766;
// The notice for a file of a mode (a mode number of ModeHeights).
constexpr int16_t NoticeForMode(uint16_t mode) {
    return static_cast<int16_t>(NoticeFor640x200 - mode);
}

std::string FileErrorMessage(int16_t code); // code page 437
void ShowFileError(int16_t code);

} // namespace kleckso
