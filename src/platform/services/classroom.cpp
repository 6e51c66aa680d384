// The classroom settings: read at start, put into force, and asked by the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/classroom.h"
#include "platform/core/input_state.h"
#include "platform/host_files.h"
#include "platform/services/classroom_start.h"
#include "platform/services/record.h"
#include "platform/services/script_commands.h"

namespace kleckso {

namespace {

// Lives as long as the program: closing it would let go of the lock.
int LockFd = -1;
constexpr char LockFileName[] = ".kleckso.lock";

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

extern "C" void OnComeToFront(int) {
    ComeToFront = 1;
    WakeFromSignal();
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

FolderLock TakeFolderLock(std::string& message) {
    // The signal is answered before a second start can find the lock and send it.
    struct sigaction action {};
    action.sa_handler = OnComeToFront;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);

    const int fd = open(LockFileName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        message = std::string("einmal: the lock ") + LockFileName +
                  " cannot be made here: " + std::strerror(errno);
        return FolderLock::Failed;
    }
    // A record lock ends with its process, however that ends: a crash leaves no lock behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(fd, F_SETLK, &lock) == 0) {
            LockFd = fd;
            return FolderLock::Taken;
        }
        if (errno != EACCES && errno != EAGAIN) break;
        // The holder's process as the kernel knows it, not as a file says it.
        if (fcntl(fd, F_GETLK, &lock) != 0) break;
        if (lock.l_type == F_UNLCK) continue; // it has just ended
        char folder[PATH_MAX] = ".";
        if (getcwd(folder, sizeof folder) == nullptr) std::strcpy(folder, ".");
        message = std::string("already running in ") + folder + " (process " +
                  std::to_string(lock.l_pid) + ")";
        message += kill(lock.l_pid, SIGUSR1) == 0
                       ? ": brought to the front"
                       : std::string(": cannot bring it to the front: ") + std::strerror(errno);
        close(fd);
        return FolderLock::HeldByAnother;
    }
    message = std::string("einmal: the lock ") + LockFileName +
              " cannot be taken: " + std::strerror(errno);
    close(fd);
    return FolderLock::Failed;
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
