#pragma once
// The platform's settings, from the environment (the command line is the program's own).
#include <string>

namespace kleckso {

enum class DisplayKind { Window, Headless };
enum class Adapter { Vga, Ega, Ega64, None };
// Where the program works: where it was started, or (opened from a file manager) in the
// directory of the picture it was given.
enum class StartDirectory { Current, Picture };

// As the mouse's packets of old brought buttons pressed within a moment together.
constexpr int DefaultChordMs = 30;
constexpr int MaxChordMs = 1000;

struct Settings {
    DisplayKind display = DisplayKind::Window;
    std::string scriptPath; // empty: no script
    Adapter adapter = Adapter::Vga;
    StartDirectory startDirectory = StartDirectory::Current;
    std::string recordPath; // empty: no recording
    // How long a first button press waits for the other buttons of a chord, in the window and
    // on the page (0: not at all).
    int chordMs = DefaultChordMs;
};

extern Settings Config;

// Takes the values of KLECKSO_DISPLAY, KLECKSO_SCRIPT, KLECKSO_ADAPTER and KLECKSO_RECORD
// (nullptr when unset). False with a message naming the variable and its value.
bool ReadSettings(const char* display, const char* script, const char* adapter, const char* record,
                  std::string& error);
// Takes the value of KLECKSO_START_DIR, after ReadSettings; false as there.
bool ReadStartDirectory(const char* value, std::string& error);
// Takes the value of KLECKSO_CHORD_MS (0 to MaxChordMs), after ReadSettings; false as there.
bool ReadChordWindow(const char* value, std::string& error);

} // namespace kleckso
