#pragma once
// Inside the platform: the settings a school makes once for every pupil, each off unless a
// settings file or the environment switches it on, and where each value came from.
#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

namespace kleckso {

struct ClassroomSettings {
    bool fullScreen = false;  // vollbild
    std::string pictures;     // bilder: the folder the program works in; empty: none
    bool mayQuit = true;      // ende
    bool once = false;        // einmal
    bool print = false;       // drucken
    std::string printer;      // drucker; empty: the default printer
    uint32_t printPause = 60; // druckpause, in seconds
    bool printOnWhite = true; // druckgrund: weiß turns the screen's black into paper
    bool undo = false;        // rückgängig
    uint16_t steps = 20;      // schritte
    std::string wall;         // wand: the class's server; empty: the wall is off
    std::string wallClass;    // klasse
    std::string seat;         // platz: a place in the room, never a child's name
    std::string wallAccess;   // wandzugang: the file holding the seat's "USER:PASSWORD"
};

extern ClassroomSettings Classroom;
// The real path of the picture folder once the program works in it; empty without one.
extern std::string PicturesRoot;
// The teacher's key combination has asked for the quit question (with "ende = nein").
extern bool TeacherAsksToQuit;
// A second start for the same picture folder asks this one to come to the front (a signal).
extern volatile std::sig_atomic_t ComeToFront;

// The settings files, in the order they are read; the environment comes after them.
constexpr std::string_view SystemSettingsFile = "/etc/kleckso/kleckso.conf";
constexpr std::string_view SettingsFileName = "kleckso/kleckso.conf";
// A settings file is a few lines; anything larger is refused unread.
constexpr std::size_t MaxSettingsFileSize = std::size_t{64} * 1024;

constexpr std::size_t ClassroomSettingCount = 14;
// The settings as they are read, each with its source ("Vorgabe", a file and line, a variable).
struct ClassroomReading {
    ClassroomSettings values;
    std::string sources[ClassroomSettingCount];
};
void StartClassroomReading(ClassroomReading& reading);

// One settings file's text; false with "line N: what is wrong" in error.
bool ReadSettingsText(std::string_view text, std::string_view source, ClassroomReading& reading,
                      std::string& error);
// The KLECKSO_... variables, read through getValue (nullptr or empty: unset); false with
// "KLECKSO_NAME=VALUE: what is wrong" in error.
bool ReadSettingsEnvironment(const char* (*getValue)(const char* name), ClassroomReading& reading,
                             std::string& error);
// One "name = value" as a script's head gives it; only the settings that change what input
// does are taken there (ende, rückgängig, schritte).
bool ReadReplaySetting(std::string_view line, ClassroomSettings& settings, std::string& error);
// The lines `kleckso --einstellungen` prints, UTF-8: each setting, its value and its source.
std::string DescribeSettings(const ClassroomReading& reading);
// The settings ("name = value", a line each) that a recording's head gives its replay; empty for
// the settings a replay takes by default.
std::string ReplaySettingLines(const ClassroomSettings& settings);
// What a recording sets around the teacher's request to quit: the question is allowed, and
// once it has come, no longer.
constexpr std::string_view TeacherQuitSetting = "ende = ja";
constexpr std::string_view TeacherQuitUsedSetting = "ende = nein";

// A script decides the settings that change what input does: they go back to their defaults
// when one is loaded, and its head gives them.
void ResetReplaySettings();

void ResetClassroom();

} // namespace kleckso
