#pragma once
// The last file failure told on standard error, kept for a display that says it in words of its
// own: the web page's status line, where there is no standard error to read.
#include <cstdint>
#include <optional>
#include <string>

namespace kleckso {

struct FileFault {
    std::string path;   // as standard error names it, UTF-8
    int16_t result = 0; // the I/O result the error box shows; 0: the file holds no picture
    int error = 0;      // the system's error behind it, or 0
};

void NoteFileFault(const std::string& path, int16_t result, int error);
// The failure noted since the last call, once.
std::optional<FileFault> TakeFileFault();

// What went wrong, in a German sentence for a person (UTF-8): the file's name and the reason.
std::string FileFaultWords(const FileFault& fault);

} // namespace kleckso
