// The web page's notices and prints: its status line, and the browser's printing of the canvas.
#include <emscripten.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/devices/notice.h"
#include "platform/devices/page_print.h"

namespace kleckso {

namespace {

// Both strings are decoded while the call runs, so the caller's buffer need only last until it
// returns.
EM_JS(void, JsNotice, (const char* words), { Module.kleckso.status(UTF8ToString(words)); });
// The pixels reach the page as a view of the program's memory, not a copy, good only until the
// caller's buffer is freed. The 640 has to agree with ScreenWidth.
EM_JS(void, JsPrint, (const uint8_t* rgba, int height, const char* title), {
    Module.kleckso.print(HEAPU8.subarray(rgba, rgba + 640 * height * 4), height,
                         UTF8ToString(title));
});

} // namespace

// The copy adds the terminating zero that a string_view need not have.
bool ShowNotice(std::string_view text) {
    JsNotice(std::string(text).c_str());
    return true;
}

void PrintOnThePage(const uint8_t* pixels, int rows, const Palette& palette,
                    std::string_view caption) {
    const std::size_t count = static_cast<std::size_t>(rows) * ScreenWidth;
    std::vector<uint8_t> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        // The mask keeps the palette index within 0 to 15.
        const Rgb c = palette[pixels[i] & 0x0F];
        rgba[4 * i] = c.r;
        rgba[4 * i + 1] = c.g;
        rgba[4 * i + 2] = c.b;
        rgba[4 * i + 3] = 255;
    }
    JsPrint(rgba.data(), rows, ("KLECKSO " + Cp437ToUtf8(caption)).c_str());
}

} // namespace kleckso
