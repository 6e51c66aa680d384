#pragma once
// The platform's settings, from the environment (the command line is the program's own).
#include <string>

namespace kleckso {

enum class DisplayKind { Window, Headless };
enum class Adapter { Vga, Ega, Ega64, None };

struct Settings {
    DisplayKind display = DisplayKind::Window;
    std::string scriptPath; // empty: no script
    Adapter adapter = Adapter::Vga;
};

extern Settings Config;

// Takes the values of KLECKSO_DISPLAY, KLECKSO_SCRIPT and KLECKSO_ADAPTER (nullptr when unset).
// False with a message naming the variable and its value.
bool ReadSettings(const char* display, const char* script, const char* adapter, std::string& error);

} // namespace kleckso
