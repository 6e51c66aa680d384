// What the web page around the program needs to know of it, so that the page restates nothing:
// the screen's width and the modes' heights, the PNG text chunk that carries a picture's
// header, and where the program looks for its installed driver file.
#include <string>

#include "convert/convert.h"
#include "platform/driver_file.h"
#include "platform/graph.h"
#include "platform/screen_format.h"

namespace {

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

// The facts as JSON, for the page's start.
extern "C" __attribute__((used)) const char* kleckso_page_facts() {
    using namespace kleckso;
    static std::string facts;
    std::string heights;
    for (const int16_t height : ModeHeights) {
        heights += (heights.empty() ? "" : ",") + std::to_string(height);
    }
    facts = "{\"width\":" + std::to_string(ScreenWidth) + ",\"heights\":[" + heights +
            "],\"headerKeyword\":" + Quoted(HeaderKeyword) +
            ",\"driverFile\":" + Quoted(InstalledDriverFile()) + "}";
    return facts.c_str();
}
