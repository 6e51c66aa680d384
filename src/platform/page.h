#pragma once
// What only the browser build has: files that the web page hands to the program.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kleckso {

struct PageText {
    std::string keyword, text;
};

struct PageFile {
    std::string fileName; // as the user's system named it, UTF-8
    bool isPng = false;
    std::vector<uint8_t> bytes; // the picture file, or the PNG's pixels as RGBA
    // Of a PNG: its size as the file declares it; bytes stays empty when the browser did not
    // decode it (0 x 0 when not even the size could be read).
    int width = 0, height = 0;
    std::vector<PageText> texts; // a PNG's text chunks
};

// Later: the program cannot take the file now (a box is open); it is offered again.
enum class PageFileTaken { Later, Kept, Refused };
// Called at a poll where the program waits for input; it may open the program's own boxes.
// storedName: the picture's name when kept, UTF-8.
using PageFileHandler = PageFileTaken (*)(const PageFile& file, std::string& storedName);
void SetPageFileHandler(PageFileHandler handler);

// What the page shows beside the screen of the program's state, asked whenever the program
// waits.
struct PageState {
    std::string_view box;   // the open box, as the page names it; empty: none
    bool fileError = false; // the box is the file error box
    uint8_t colour = 15;    // the colour of strokes
};
using PageStateSource = PageState (*)();
void SetPageStateSource(PageStateSource source);

// A key of the page for the program, as if typed at the keyboard (a recording keeps it so): a
// byte, or an extended key's scan code.
struct PageKey {
    bool extended;
    uint8_t code;
};
void GivePageKeys(const std::vector<PageKey>& keys);

// A sentence for the page's status line (German, UTF-8), replacing what it said.
void TellPage(std::string_view words);
// The status line's words for a file refused with the file error box's code (0: no picture).
void TellPageFileError(std::string_view fileName, int16_t code);

} // namespace kleckso
