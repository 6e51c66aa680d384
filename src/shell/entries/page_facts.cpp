// What the web page around the program needs to know of it, so that the page restates nothing:
// the screen's width and the modes' heights, the most pixels an uploaded image may have, the PNG
// text chunk that carries a picture's header, where the program looks for its installed driver
// file, the keys of its commands, the palette in force with its colours' names, the names of a
// recording's shots, where it reads the teacher's settings file, and which of the page's own
// controls the settings in force switch on. The colour strip picks a colour through the program
// too, with the keys a person would type.
#include <cstdio>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "dialogs/colour_picker.h"
#include "platform/classroom.h"
#include "platform/driver_file.h"
#include "platform/graph.h"
#include "platform/page.h"
#include "platform/recording.h"
#include "platform/screen_format.h"
#include "shell/main_loop.h"

namespace {

// A JSON string: quotes, backslashes and control characters escaped, the rest as it is (UTF-8).
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Hex(const kleckso::Rgb& rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", rgb.r, rgb.g, rgb.b);
    return text;
}

} // namespace

using namespace kleckso;

// The facts as JSON, for the page's start: the command keys as the codes a key of the bar gives.
extern "C" __attribute__((used)) const char* kleckso_page_facts() {
    static std::string facts;
    std::string heights;
    for (const int16_t height : ModeHeights) {
        heights += (heights.empty() ? "" : ",") + std::to_string(height);
    }
    const auto key = [](const char* name, uint8_t code) {
        return Quoted(name) + ":" + std::to_string(code);
    };
    const std::string commands = key("colour", Commands.colour) + "," + key("help", Commands.help) +
                                 "," + key("clear", Commands.clear) + "," +
                                 key("save", Commands.save) + "," + key("load", Commands.load) +
                                 "," + key("quit", Commands.quit) + "," +
                                 key("undo", Commands.undo);
    facts = "{\"width\":" + std::to_string(ScreenWidth) + ",\"heights\":[" + heights +
            "],\"largestImage\":" + std::to_string(LargestImagePixels) +
            ",\"headerKeyword\":" + Quoted(HeaderKeyword) +
            ",\"driverFile\":" + Quoted(InstalledDriverFile()) +
            ",\"teachersFile\":" + Quoted(TeachersSettingsFile) + ",\"commands\":{" + commands +
            "}}";
    return facts.c_str();
}

// The palette in force (once the graphics are on) as JSON: each colour's RRGGBB and name.
extern "C" __attribute__((used)) const char* kleckso_page_palette() {
    static std::string palette;
    palette = "[";
    const Palette& colours = GetPalette();
    for (std::size_t i = 0; i < colours.size(); ++i) {
        palette += std::string(i == 0 ? "" : ",") + "{\"rgb\":\"" + Hex(colours[i]) +
                   "\",\"name\":" + Quoted(GetColourNames()[i]) + "}";
    }
    palette += "]";
    return palette.c_str();
}

// A colour of the strip taken as a person at the keyboard takes it: the colour command's key,
// then the picker's keys to the colour and Enter.
extern "C" __attribute__((used)) void kleckso_pick_colour(int colour) {
    if (colour < 0 || colour >= PickerCancelField) return;
    std::vector<PageKey> keys{{false, Commands.colour}};
    for (const TypedKey& typed : KeysTakingColour(static_cast<uint8_t>(colour)))
        keys.push_back({typed.extended, typed.code});
    GivePageKeys(keys);
}

// The name of a recording's shot of that number, in the recording's folder.
extern "C" __attribute__((used)) const char* kleckso_shot_name(const char* recording, int number) {
    static std::string name;
    name = ShotFileName(recording, number);
    return name.c_str();
}

// The page's controls that the settings in force switch on, as JSON, once the program has read
// its settings (the page's kleckso.conf and its address): print and undo.
extern "C" __attribute__((used)) const char* kleckso_page_settings() {
    static std::string settings;
    settings = std::string("{\"print\":") + (PrintingOn() ? "true" : "false") +
               ",\"undo\":" + (UndoSteps() > 0 ? "true" : "false") + "}";
    return settings.c_str();
}
