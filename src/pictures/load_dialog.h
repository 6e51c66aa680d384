#pragma once
// The load command: a browser that shows one entry of the current directory at a time.
#include <array>
#include <cstdint>
#include <string>

namespace kleckso {

constexpr uint8_t MaxFileEntries = 99;

struct FileEntry {
    std::string Name; // code page 437, at most 12 characters
    uint8_t IsDirectory = 1;
};

struct FileListState {
    std::array<FileEntry, MaxFileEntries + 1> Entries; // positions 1 to 99; 0 unused
    uint8_t FileCount = 0;
};

extern FileListState FileList;

void BuildFileList();
void LoadDialog();

} // namespace kleckso
