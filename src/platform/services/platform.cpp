#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/core/classroom.h"
#include "platform/core/close_request.h"
#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/cp437.h"
#include "platform/devices/poll.h"
#include "platform/display.h"
#include "platform/driver_file.h"
#include "platform/files.h"
#include "platform/graph.h"
#include "platform/memory.h"
#include "platform/replace_file.h"
#include "platform/services/classroom_start.h"
#include "platform/services/folder_lock.h"
#include "platform/services/print.h"
#include "platform/services/record.h"
#include "platform/services/recording_file.h"
#include "platform/services/script.h"
#include "platform/services/seeds.h"
#include "platform/services/service_state.h"
#include "platform/services/start_directory.h"

namespace kleckso {

namespace {

constexpr int BadSettingExit = 125;
// A classroom setting that cannot be used ends start-up as a bad switch does.
constexpr int BadClassroomSettingExit = 1;

[[noreturn]] void Refuse(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stdout);
    std::exit(BadSettingExit);
}

// Ctrl+C asks the program to quit the way Esc does, so no picture goes without the question.
// A display asleep in its event queue wakes to see it at once.
extern "C" void OnInterrupt(int) {
    InterruptPending = 1;
    WakeFromSignal();
}

// The system ending the program: at once, as the shell reports a killed process, and without
// the temporary file of a save or shot under way.
extern "C" void OnTermination(int signal) {
    FlushRecordingFromSignal();
    RemoveTemporaryFilesNow();
    _exit(128 + signal);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return !b.empty() && stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

[[noreturn]] void RefuseClassroom(const std::string& message) {
    std::fprintf(stderr, "kleckso: %s\n", message.c_str());
    std::fflush(stdout);
    std::exit(BadClassroomSettingExit);
}

const char* Environment(const char* name) {
    return std::getenv(name);
}

// The settings files and the environment; `--einstellungen` shows what they give and ends.
void ReadClassroom(int argc, char** argv) {
    ClassroomReading reading;
    std::string error;
    if (!ReadClassroomSettings(std::string(SystemSettingsFile), UserSettingsFile(Environment),
                               Environment, reading, error)) {
        RefuseClassroom(error);
    }
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--einstellungen") {
            std::fputs(DescribeSettings(reading).c_str(), stdout);
            std::fflush(stdout);
            std::exit(0);
        }
    }
    // The wall names the seat in every subject it sends to: without both it has nowhere to go.
    const ClassroomSettings& v = reading.values;
    if (!v.wall.empty() && (v.wallClass.empty() || v.seat.empty())) {
        RefuseClassroom("wand = " + v.wall + ": needs klasse and platz");
    }
    Classroom = reading.values;
}

#ifndef __EMSCRIPTEN__
// The picture folder, where one is set, before anything is shown.
void EnterClassroomFolder() {
    std::string error;
    if (!Classroom.pictures.empty() && !EnterPictureFolder(Classroom.pictures, error)) {
        RefuseClassroom("bilder = " + Classroom.pictures + ": " + error);
    }
}

// The one program that works in the folder, once the program has entered it.
void LockWorkingFolder() {
    if (!Classroom.once) return;
    std::string message;
    switch (TakeFolderLock(message)) {
    case FolderLock::Taken:
    case FolderLock::NotNeeded:
        return;
    case FolderLock::HeldByAnother:
        std::fprintf(stderr, "kleckso: %s\n", message.c_str());
        std::exit(0);
    case FolderLock::Busy:
    case FolderLock::Failed:
        RefuseClassroom(message);
    }
}
#endif

// InitGraph reads the driver file after the recording has begun: the file it would find, or a
// file of its name in the current directory, where it looks first.
bool IsDriverFile(const std::string& path) {
    if (SameFile(path, FindDriverFile(""))) return true;
    const std::filesystem::path file(path);
    const std::string directory = file.has_parent_path() ? file.parent_path().string() : ".";
    return SameNameIgnoringCase(file.filename().string(), DriverFileName) &&
           SameFile(directory, ".");
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

void ResetPlatformState() {
    if (RecordingOn) StopRecording();
    if (Screen.on) CloseGraph();
    SetDisplay(MakeHeadlessDisplay());
    NoteScreenCleared();
#ifndef __EMSCRIPTEN__
    ResetPrinting();
#endif
    UnloadScript();
    SetScriptEndAction(nullptr);
    Screen = ScreenState{};
    Mouse = MouseCore{};
    Quiet = QuietCounter{};
    InterruptPending = 0;
    ResetCloseRequest();
    ResetClassroom();
    ClearKeyboard();
    Config = Settings{};
    SetParameters(0, nullptr);
    ForgetNextSeed();
    ResetGraphResult();
    SetHeapExhaustedForTest(false);
    KeepDirectoryChangesWithin("");
    WhenFirstWaiting(nullptr);
}

void PlatformStart(int argc, char** argv) {
    EndOnOutOfMemory();
    std::string error;
    if (!ReadSettings(std::getenv("KLECKSO_DISPLAY"), std::getenv("KLECKSO_SCRIPT"),
                      std::getenv("KLECKSO_ADAPTER"), std::getenv("KLECKSO_RECORD"), error)) {
        Refuse(error);
    }
    if (!ReadStartDirectory(std::getenv("KLECKSO_START_DIR"), error)) Refuse(error);
    if (!ReadChordWindow(std::getenv("KLECKSO_CHORD_MS"), error)) Refuse(error);
    ReadClassroom(argc, argv);
    // Relative paths in the script are taken from the directory current now.
    if (!Config.scriptPath.empty() && !LoadScriptFile(Config.scriptPath, error)) {
        Refuse("KLECKSO_SCRIPT " + Config.scriptPath + ": " + error);
    }
    if (!Config.recordPath.empty()) {
        // Recording over the script being replayed would destroy it before it is read through.
        if (SameFile(Config.recordPath, Config.scriptPath)) {
            Refuse("KLECKSO_RECORD=" + Config.recordPath + ": is the script KLECKSO_SCRIPT");
        }
        if (IsDriverFile(Config.recordPath)) {
            Refuse("KLECKSO_RECORD=" + Config.recordPath + ": is the driver file " +
                   std::string(DriverFileName));
        }
        if (!StartRecording(Config.recordPath, error)) {
            Refuse("KLECKSO_RECORD=" + Config.recordPath + ": " + error);
        }
    }
    std::vector<std::string> parameters(argv, argv + argc);
    // The picture folder, where one is set, is where the program works, wherever the picture
    // it is given lies. The page keeps its pictures in the browser's storage, its one folder.
#ifndef __EMSCRIPTEN__
    EnterClassroomFolder();
#endif
    if (Config.startDirectory == StartDirectory::Picture && Classroom.pictures.empty())
        EnterPictureDirectory(parameters);
#ifndef __EMSCRIPTEN__
    LockWorkingFolder();
#endif
    // Saves go here; a save killed outright may have left its temporary file beside a picture.
    // Looking for one reads the whole directory, which in one of thousands of pictures takes
    // longer than the rest of the start: it is done once the greeting is shown, before the
    // first input is taken (and before any input could change the directory).
    WhenFirstWaiting([] { RemoveLeftoverTemporaryFiles("."); });
    std::vector<char*> pointers;
    for (std::string& parameter : parameters) pointers.push_back(parameter.data());
    SetParameters(static_cast<int>(pointers.size()), pointers.data());
#ifdef __EMSCRIPTEN__
    // On a web page the page is the only place the screen can be shown.
    SetDisplay(MakeBrowserDisplay());
#else
    SetDisplay(Config.display == DisplayKind::Window ? MakeWindowDisplay() : MakeHeadlessDisplay());
    if (Classroom.print) StartPrinting();
#endif
    Handle(SIGINT, OnInterrupt);
    Handle(SIGTERM, OnTermination);
    Handle(SIGHUP, OnTermination);
}

} // namespace kleckso
