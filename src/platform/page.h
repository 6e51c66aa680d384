#pragma once
// What only the browser build has: files that the web page hands to the program.
#include <cstdint>
#include <string>
#include <vector>

namespace kleckso {

struct PageText {
    std::string keyword, text;
};

struct PageFile {
    std::string fileName; // as the user's system named it, UTF-8
    bool isPng = false;
    std::vector<uint8_t> bytes;  // the picture file, or the PNG's pixels as RGBA
    int width = 0, height = 0;   // of a PNG; 0 when the browser could not decode it
    std::vector<PageText> texts; // a PNG's text chunks
};

// Later: the program cannot take the file now (a box is open); it is offered again.
enum class PageFileTaken { Later, Kept, Refused };
// Called at a poll where the program waits for input; it may open the program's own boxes.
// storedName: the picture's name when kept, UTF-8.
using PageFileHandler = PageFileTaken (*)(const PageFile& file, std::string& storedName);
void SetPageFileHandler(PageFileHandler handler);

} // namespace kleckso
