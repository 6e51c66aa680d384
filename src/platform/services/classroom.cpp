// The classroom settings: read at start, put into force, and asked by the program.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/classroom.h"
#include "platform/host_files.h"
#include "platform/services/classroom_start.h"
#include "platform/services/record.h"
#include "platform/services/script_commands.h"

namespace kleckso {

namespace {

// A missing file is no settings; every other fault is the file's.
bool ReadSettingsFile(const std::string& path, ClassroomReading& reading, std::string& error) {
    if (path.empty()) return true;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return true;
    std::string text;
    if (ReadHostFile(path, MaxSettingsFileSize, text, error) != ReadOutcome::Read) {
        error = path + ": " + error;
        return false;
    }
    if (!ReadSettingsText(text, path, reading, error)) {
        error = path + " " + error;
        return false;
    }
    return true;
}

// "~/" at the head of a folder is the user's home, as a teacher writes it for every pupil.
std::string ExpandHome(const std::string& folder) {
    const char* home = std::getenv("HOME");
    if (!folder.starts_with("~/") || home == nullptr || *home == '\0') return folder;
    return std::string(home) + folder.substr(1);
}

} // namespace

std::string UserSettingsFile(const char* (*getValue)(const char* name)) {
    const char* config = getValue("XDG_CONFIG_HOME");
    // The desktop's rule: a relative XDG_CONFIG_HOME is not to be used.
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/" + std::string(SettingsFileName);
    }
    const char* home = getValue("HOME");
    if (home == nullptr || *home == '\0') return {};
    return std::string(home) + "/.config/" + std::string(SettingsFileName);
}

bool ReadClassroomSettings(const std::string& systemFile, const std::string& userFile,
                           const char* (*getValue)(const char* name), ClassroomReading& reading,
                           std::string& error) {
    StartClassroomReading(reading);
    return ReadSettingsFile(systemFile, reading, error) &&
           ReadSettingsFile(userFile, reading, error) &&
           ReadSettingsEnvironment(getValue, reading, error);
}

bool EnterPictureFolder(const std::string& given, std::string& error) {
    namespace fs = std::filesystem;
    const std::string folder = ExpandHome(given);
    std::error_code ec;
    if (!fs::exists(folder, ec) && !fs::create_directories(folder, ec) && ec) {
        error = "cannot be created: " + ec.message();
        return false;
    }
    if (!fs::is_directory(folder, ec)) {
        error = "is not a folder";
        return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0 || chdir(folder.c_str()) != 0) {
        error = std::string("cannot be used: ") + std::strerror(errno);
        return false;
    }
    char real[PATH_MAX];
    if (getcwd(real, sizeof real) == nullptr) {
        error = std::string("cannot be used: ") + std::strerror(errno);
        return false;
    }
    PicturesRoot = real;
    return true;
}

bool QuitMayBeAsked() {
    if (Classroom.mayQuit) return true;
    const bool asked = TeacherAsksToQuit;
    TeacherAsksToQuit = false;
    if (asked && RecordingOn)
        RecordCommandForNextPoll(ScriptLine(ScriptOp::Setting, TeacherQuitUsedSetting));
    return asked;
}

uint16_t UndoSteps() {
    return Classroom.undo ? Classroom.steps : 0;
}

} // namespace kleckso
