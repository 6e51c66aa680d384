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

#include "platform/classroom.h"
#include "platform/core/close_request.h"
#include "platform/core/input_state.h"
#include "platform/core/key_buffer.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/core/signals.h"
#include "platform/cp437.h"
#include "platform/devices/poll.h"
#include "platform/devices/wall_stream.h"
#include "platform/display.h"
#include "platform/driver_file.h"
#include "platform/files.h"
#include "platform/files/file_names.h"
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

// Every refusal of the start in one form: "kleckso: SOURCE: what is wrong".
[[noreturn]] void Refuse(const SettingRefusal& refusal) {
    std::fprintf(stderr, "kleckso: %s\n", refusal.message.c_str());
    std::fflush(stdout);
    std::exit(refusal.exitCode);
}

[[noreturn]] void RefusePlatform(const std::string& message) {
    Refuse({message, PlatformSettingRefused});
}

[[noreturn]] void RefuseClassroom(const std::string& message) {
    Refuse({message, ClassroomSettingRefused});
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

const char* Environment(const char* name) {
    return std::getenv(name);
}

// The settings files and the environment after the platform's variables; `--einstellungen`
// shows what they give and ends.
void ReadClassroom(SettingsReading& reading, const CommandLine& call) {
    SettingRefusal refusal;
    if (!ReadClassroomSettings(std::string(TeachersSettingsFile), UserSettingsFile(Environment),
                               Environment, reading, refusal)) {
        Refuse(refusal);
    }
    if (call.request == CommandRequest::Settings) {
        std::fputs(DescribeSettings(reading).c_str(), stdout);
        std::fflush(stdout);
        std::exit(0);
    }
    // The wall names the seat in every subject it sends to: without both it has nowhere to go.
    const Settings& v = reading.values;
    if (!v.wall.empty() && (v.wallClass.empty() || v.seat.empty())) {
        RefuseClassroom("wand = " + v.wall + ": braucht auch klasse und platz");
    }
    PutInForce(reading.values, ScriptDrivesInput());
}

#ifndef __EMSCRIPTEN__
// The picture folder, where one is set, before anything is shown.
void EnterClassroomFolder() {
    std::string error;
    if (!Config.pictures.empty() && !EnterPictureFolder(Config.pictures, error)) {
        RefuseClassroom("bilder = " + Config.pictures + ": " + error);
    }
}

// The one program that works in the folder, once the program has entered it.
void LockWorkingFolder() {
    if (!Config.once) return;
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

// The platform's variables, the script and the recording, each refused with 125 before
// anything else happens.
void ReadPlatformSettings(SettingsReading& reading) {
    SettingRefusal refusal;
    if (!ReadSettingsVariables(SettingOwner::Platform, Environment, reading, refusal))
        Refuse(refusal);
    Config = reading.values;
    // Relative paths in the script are taken from the directory current now.
    std::string error;
    if (!Config.scriptPath.empty() && !LoadScriptFile(Config.scriptPath, error)) {
        RefusePlatform("KLECKSO_SCRIPT " + Config.scriptPath + ": " + error);
    }
    if (Config.recordPath.empty()) return;
    // Recording over the script being replayed would destroy it before it is read through.
    if (SameFile(Config.recordPath, Config.scriptPath)) {
        RefusePlatform("KLECKSO_RECORD=" + Config.recordPath + ": is the script KLECKSO_SCRIPT");
    }
    if (IsDriverFile(Config.recordPath)) {
        RefusePlatform("KLECKSO_RECORD=" + Config.recordPath + ": is the driver file " +
                       std::string(DriverFileName));
    }
    if (!StartRecording(Config.recordPath, error)) {
        RefusePlatform("KLECKSO_RECORD=" + Config.recordPath + ": " + error);
    }
}

} // namespace

void ResetPlatformState() {
    if (RecordingOn) StopRecording();
    if (Screen.on) CloseGraph();
    SetDisplay(MakeHeadlessDisplay());
    NoteScreenCleared();
    ResetPrinting();
    UnloadScript();
    SetScriptEndAction(nullptr);
    Screen = ScreenState{};
    Mouse = MouseCore{};
    Quiet = QuietCounter{};
    InterruptPending = 0;
    ResetCloseRequest();
    PicturesRoot.clear();
    ComeToFront = 0;
    ClearKeyboard();
    Config = Settings{};
    SetParameters(0, nullptr);
    ForgetNextSeed();
    ResetGraphResult();
    SetHeapExhaustedForTest(false);
    KeepDirectoryChangesWithin("");
    WhenFirstWaiting(nullptr);
}

CommandLine PlatformStart(int argc, char** argv, const CommandLineForm& form) {
    EndOnOutOfMemory();
    SettingsReading reading;
    ReadPlatformSettings(reading);
    // A question about the program is answered before any classroom setting is read or acted
    // on: it makes no folder, takes no lock, and a broken settings file does not keep it back.
    const CommandLine call = ReadCommandLine(argc, argv, form);
    if (AnswerInformationRequest(call, form)) std::exit(0);
    ReadClassroom(reading, call);
    std::vector<std::string> parameters(argv, argv + argc);
    // The picture folder, where one is set, is where the program works, wherever the picture
    // it is given lies. The page keeps its pictures in the browser's storage, its one folder.
#ifndef __EMSCRIPTEN__
    EnterClassroomFolder();
#endif
    // The connection is made while the program starts; the screen goes once it is shown.
    if (!Config.wall.empty()) {
        std::string user, password, error;
#ifndef __EMSCRIPTEN__
        if (!Config.wallAccess.empty() &&
            !ReadWallAccess(Config.wallAccess, user, password, error)) {
            RefuseClassroom("wandzugang = " + Config.wallAccess + ": " + error);
        }
#endif
        StartWall(user, password);
    }
    if (Config.startDirectory == StartDirectory::Picture && Config.pictures.empty() &&
        call.picture > 0)
        EnterPictureDirectory(parameters[static_cast<std::size_t>(call.picture)]);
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
#endif
    if (Config.print) StartPrinting();
    AnswerSignal(SIGINT, OnInterrupt);
    for (const int signal : SystemEndingSignals) AnswerSignal(signal, OnTermination);
    return call;
}

} // namespace kleckso
