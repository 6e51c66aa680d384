#pragma once
// Inside the platform: every setting of the program, each a row of one table, read by one
// reader from every place a setting comes from (the teacher's settings file, the user's, the
// environment, a script's `setting` lines), and the values in force.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kleckso {

enum class DisplayKind : uint8_t { Window, Headless };
enum class Adapter : uint8_t { Vga, Ega, Ega64, None };
// Where the program works: where it was started, or (opened from a file manager) in the
// directory of the picture it was given.
enum class StartDirectory : uint8_t { Current, Picture };

// Every setting's value; a fresh one holds the table's defaults.
struct Settings {
    // The platform's, for tests, demos and the desktop's start; only variables set them.
    DisplayKind display;
    std::string scriptPath; // empty: no script
    Adapter adapter;
    std::string recordPath; // empty: no recording
    // How long a first button press waits for the other buttons of a chord, in the window and
    // on the page (0: not at all).
    uint32_t chordMs;
    StartDirectory startDirectory;
    // The classroom's, which a school sets once for every pupil.
    bool fullScreen;        // vollbild
    std::string pictures;   // bilder: the folder the program works in; empty: none
    bool mayQuit;           // ende
    bool once;              // einmal
    bool print;             // drucken
    std::string printer;    // drucker; empty: the default printer
    uint32_t printPause;    // druckpause, in seconds
    bool printOnWhite;      // druckgrund: weiß turns the screen's black into paper
    bool undo;              // rückgängig
    uint32_t steps;         // schritte
    std::string wall;       // wand: the class's server; empty: the wall is off
    std::string wallClass;  // klasse
    std::string seat;       // platz: a place in the room, never a child's name
    std::string wallAccess; // wandzugang: the file holding the seat's "USER:PASSWORD"
    std::string locked;     // sperren: the names only the teacher's file sets, ", " between them

    Settings();
};

// The settings in force.
extern Settings Config;

// Where a setting may come from; a row names the ones it takes.
enum SettingSource : uint8_t {
    FromTeachersFile = 1,
    FromUsersFile = 2,
    FromEnvironment = 4,
    FromScript = 8,
};

// Whose a setting is decides how a refusal ends the start: the platform's, as a test harness
// expects, before anything else happens; the classroom's as a bad switch does.
enum class SettingOwner : uint8_t { Platform, Classroom };
constexpr int PlatformSettingRefused = 125;
constexpr int ClassroomSettingRefused = 1;

// The user's settings file below the user's configuration folder; the teacher's comes before
// it (platform/classroom.h), the environment after it.
constexpr std::string_view SettingsFileName = "kleckso/kleckso.conf";
// A settings file is a few lines; anything larger is refused unread.
constexpr std::size_t MaxSettingsFileSize = std::size_t{64} * 1024;

// The settings as they are read, each with its source ("Vorgabe", a file and its line, a
// variable), whether the teacher's file locked it, and the later sources that tried to change
// a locked one.
struct SettingsReading {
    Settings values;
    std::vector<std::string> sources;
    std::vector<bool> locked;
    std::vector<std::string> overruled;
    SettingsReading();
};

// A refusal: "SOURCE: what is wrong", and how it ends the start.
struct SettingRefusal {
    std::string message;
    int exitCode = 0;
};

// One settings file's text, as the source says (the teacher's file, or a user's); source is
// its path. False with "PATH: Zeile N: what is wrong", in German: a teacher reads it.
bool ReadSettingsText(std::string_view text, SettingSource source, std::string_view path,
                      SettingsReading& reading, SettingRefusal& refusal);
// The variables of owner's settings, read through getValue (nullptr or empty: unset); false
// with "KLECKSO_NAME=VALUE: what is wrong", in German for the classroom's, in English for the
// platform's.
bool ReadSettingsVariables(SettingOwner owner, const char* (*getValue)(const char* name),
                           SettingsReading& reading, SettingRefusal& refusal);
// One "name = value" of a script; only the settings that change what input does are taken
// there (ende, rückgängig, schritte). False with what is wrong, in English as every other
// fault of a script.
bool ReadScriptSetting(std::string_view line, Settings& settings, std::string& error);

// The lines `kleckso --einstellungen` prints, UTF-8: each setting a file may set, its value,
// its source, and whether it is locked.
std::string DescribeSettings(const SettingsReading& reading);
// The settings ("name = value", a line each) that a recording's head gives its replay; empty for
// the settings a replay takes by default.
std::string ReplaySettingLines(const Settings& settings);
// What a recording sets around the teacher's request to quit: the question is allowed, and
// once it has come, no longer.
constexpr std::string_view TeacherQuitSetting = "ende = ja";
constexpr std::string_view TeacherQuitUsedSetting = "ende = nein";

// The settings read put in force; where a script drives input, the settings that change what
// input does stay as its head gave them.
void PutInForce(const Settings& read, bool scriptDecides);

// A script decides the settings that change what input does: they go back to their defaults
// when one is loaded, and its head gives them.
void ResetScriptSettings();

} // namespace kleckso
