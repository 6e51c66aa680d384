// The classroom settings: read at start, put into force, and asked by the program.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/classroom.h"
#include "platform/core/close_request.h"
#include "platform/files/file_names.h"
#include "platform/host_files.h"
#include "platform/services/classroom_start.h"
#include "platform/services/record.h"
#include "platform/services/script_commands.h"

namespace kleckso {

namespace {

// A missing file is no settings, and so is a user's file behind a folder that may not be
// searched (a home left to another user, as `sudo -u` leaves it): there is nothing of the
// user's to read. A file that is there and cannot be read is the file's fault.
bool ReadSettingsFile(const std::string& path, SettingSource source, SettingsReading& reading,
                      SettingRefusal& refusal) {
    if (path.empty()) return true;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return true;
        if (errno == EACCES && source == FromUsersFile) {
            std::fprintf(stderr,
                         "kleckso: %s: nicht zug\xC3\xA4nglich (%s), es geht ohne diese Datei "
                         "weiter\n",
                         path.c_str(), std::strerror(errno));
            return true;
        }
    }
    std::string text, error;
    if (ReadHostFile(path, MaxSettingsFileSize, text, error, FileKinds::RegularOnly,
                     Wording::German) != ReadOutcome::Read) {
        refusal = {path + ": " + error, ClassroomSettingRefused};
        return false;
    }
    return ReadSettingsText(text, source, path, reading, refusal);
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

bool ReadClassroomSettings(const std::string& teachersFile, const std::string& usersFile,
                           const char* (*getValue)(const char* name), SettingsReading& reading,
                           SettingRefusal& refusal) {
    return ReadSettingsFile(teachersFile, FromTeachersFile, reading, refusal) &&
           ReadSettingsFile(usersFile, FromUsersFile, reading, refusal) &&
           ReadSettingsVariables(SettingOwner::Classroom, getValue, reading, refusal);
}

bool ReadWallAccess(const std::string& path, std::string& user, std::string& password,
                    std::string& error) {
    std::string text;
    if (ReadHostFile(path, MaxSettingsFileSize, text, error, FileKinds::RegularOnly,
                     Wording::German) != ReadOutcome::Read)
        return false;
    const std::string line = text.substr(0, text.find_first_of("\r\n"));
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == line.size()) {
        error = "enth\xC3\xA4lt keine Zeile BENUTZER:PASSWORT";
        return false;
    }
    user = line.substr(0, colon);
    password = line.substr(colon + 1);
    return true;
}

bool EnterPictureFolder(const std::string& given, std::string& error) {
    namespace fs = std::filesystem;
    const std::string folder = ExpandHome(given);
    std::error_code ec;
    if (!fs::exists(folder, ec) && !fs::create_directories(folder, ec) && ec) {
        error = "kann nicht angelegt werden: " + ec.message();
        return false;
    }
    if (!fs::is_directory(folder, ec)) {
        error = "ist kein Ordner";
        return false;
    }
    char real[PATH_MAX];
    if (access(folder.c_str(), W_OK | X_OK) != 0 || chdir(folder.c_str()) != 0 ||
        getcwd(real, sizeof real) == nullptr) {
        error = std::string("kann nicht benutzt werden: ") + std::strerror(errno);
        return false;
    }
    PicturesRoot = real;
    return true;
}

bool QuitMayBeAsked() {
    if (Config.mayQuit) return true;
    const bool asked = TeacherAsksToQuit;
    TeacherAsksToQuit = false;
    if (asked && RecordingOn)
        RecordCommandForNextPoll(ScriptLine(ScriptOp::Setting, TeacherQuitUsedSetting));
    return asked;
}

bool PrintingOn() {
    return Config.print;
}

uint16_t UndoSteps() {
    return Config.undo ? static_cast<uint16_t>(Config.steps) : 0;
}

} // namespace kleckso
