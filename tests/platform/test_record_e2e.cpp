// Recording build/kleckso: sessions painted in the window under a virtual X server with real X
// input, replayed headless, compared file by file; the headless round trip, a recording cut off
// by SIGTERM, and the settings that refuse to start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Before the program's own names, which take some of the same words.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "virtual_x.h"
#include "x_window_search.h"

#include "limited_run.h"
#include "run_kleckso.h"

namespace {

// The files a run left in its directory, by name (the recording itself aside).
std::set<std::string> FilesIn(const std::string& dir, const std::string& except = "") {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name != except) names.insert(name);
    }
    return names;
}

// Every file of the live run is in the replay's directory with the same bytes.
void ExpectSameFiles(const std::string& liveDir, const std::string& replayDir,
                     const std::string& recording) {
    const std::set<std::string> live = FilesIn(liveDir, recording);
    EXPECT_EQ(FilesIn(replayDir, recording), live);
    for (const std::string& name : live) {
        const std::string a = ReadFileBytes(liveDir + "/" + name);
        const std::string b = ReadFileBytes(replayDir + "/" + name);
        EXPECT_TRUE(a == b) << name << " differs (" << a.size() << " and " << b.size() << " bytes)";
    }
}

// Waits, within a bound, for a condition on a file that another process writes.
template <typename Condition>
bool WaitForFile(const std::string& path, Condition done,
                 std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec) && done(ReadFileBytes(path))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

RunResult Replay(const std::string& script, const std::string& cwd,
                 const std::string& recordAgain = "") {
    RunOptions options;
    options.cwd = cwd;
    options.env = {{"KLECKSO_SCRIPT", script}};
    if (!recordAgain.empty()) options.env.emplace_back("KLECKSO_RECORD", recordAgain);
    return RunKleckso(options);
}

// ---- Settings ----

TEST(RecordSettings, AFileThatCannotBeWrittenEndsTheProgramWith125BeforeAnything) {
    const std::string dir = MakeTempDir();
    const std::string script = dir + "/in.script";
    const std::string scriptText = "idle\nshot drawn.png\n";
    WriteFileBytes(script, scriptText);
    struct Case {
        const char* what;
        std::string record;
    };
    const Case cases[] = {
        {"a directory that does not exist", dir + "/missing/rec.script"},
        {"a directory", dir},
        {"the script being replayed", script},
        {"the script by another name",
         dir + "/../" + std::filesystem::path(dir).filename().string() + "/in.script"},
        {"a named pipe that nobody reads", dir + "/pipe"},
    };
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0) << std::strerror(errno);
    for (const Case& c : cases) {
        RunOptions options;
        options.env = {{"KLECKSO_SCRIPT", script}, {"KLECKSO_RECORD", c.record}};
        const RunResult run = RunKleckso(options);
        EXPECT_EQ(run.exitCode, 125) << c.what << "\n" << run.err;
        EXPECT_NE(run.err.find("KLECKSO_RECORD=" + c.record + ": "), std::string::npos)
            << c.what << "\n"
            << run.err;
        EXPECT_TRUE(FilesIn(run.cwd).empty()) << c.what << ": nothing happens";
        EXPECT_EQ(ReadFileBytes(script), scriptText) << c.what;
    }
}

// The driver file is read after the recording has begun: neither the one it will read (here in
// the current directory, or beside the program) nor a new file where it is looked for first may
// be the recording.
TEST(RecordSettings, TheDriverFileIsNeverTheRecording) {
    const std::string shipped = ReadFileBytes(KLECKSO_SOURCE_DIR "/data/KLECKSO.DRV");
    const std::string withDriver = MakeTempDir(), without = MakeTempDir();
    const std::string programDir = MakeTempDir();
    WriteFileBytes(withDriver + "/kleckso.drv", shipped);
    WriteFileBytes(programDir + "/KLECKSO.DRV", shipped);
    std::filesystem::copy_file(KLECKSO_BINARY, programDir + "/kleckso");
    struct Case {
        const char* what;
        std::string cwd, record;
    };
    const Case cases[] = {
        {"the driver file here, in another case", withDriver, "KLECKSO.DRV"},
        {"the driver file beside the program", without, programDir + "/KLECKSO.DRV"},
        {"a new file where the driver file is looked for first", without, "Kleckso.Drv"},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.binary = programDir + "/kleckso";
        options.cwd = c.cwd;
        options.script = "idle\n";
        options.env = {{"KLECKSO_RECORD", c.record}};
        const RunResult run = RunKleckso(options);
        EXPECT_EQ(run.exitCode, 125) << c.what << "\n" << run.err;
        EXPECT_NE(run.err.find("is the driver file KLECKSO.DRV"), std::string::npos) << run.err;
        EXPECT_TRUE(ReadFileBytes(withDriver + "/kleckso.drv") == shipped) << c.what;
        EXPECT_TRUE(ReadFileBytes(programDir + "/KLECKSO.DRV") == shipped) << c.what;
        EXPECT_TRUE(FilesIn(without).empty()) << c.what;
    }
}

// In a directory that every user may write, another user's link or file is where a recording
// would land in a file that user chose or could read.
TEST(RecordSettings, ALinkOrFileOfAnotherUsersInASharedDirectoryIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const uid_t nobody = 65534;
    const std::string shared = MakeTempDir(), elsewhere = MakeTempDir();
    chmod(shared.c_str(), 01777);
    const std::string victim = elsewhere + "/notes.txt";
    WriteFileBytes(victim, "notes\n");
    std::filesystem::create_symlink(victim, shared + "/link.script");
    ASSERT_EQ(lchown((shared + "/link.script").c_str(), nobody, nobody), 0);
    WriteFileBytes(shared + "/theirs.script", "theirs\n");
    ASSERT_EQ(chown((shared + "/theirs.script").c_str(), nobody, nobody), 0);
    chmod((shared + "/theirs.script").c_str(), 0666);
    for (const char* name : {"link.script", "theirs.script"}) {
        RunOptions options;
        options.script = "idle\n";
        options.env = {{"KLECKSO_RECORD", shared + "/" + name}};
        const RunResult run = RunKleckso(options);
        EXPECT_EQ(run.exitCode, 125) << name << "\n" << run.err;
        EXPECT_NE(run.err.find("another user's"), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadFileBytes(victim), "notes\n");
    EXPECT_TRUE(std::filesystem::is_symlink(shared + "/link.script"));
    EXPECT_EQ(ReadFileBytes(shared + "/theirs.script"), "theirs\n");
}

// A device that fills up in the middle of a line: the recording ends with the last line that
// went whole, and replays up to it.
TEST(RecordSettings, AFullDeviceLeavesOnlyWholeLines) {
    const std::string dir = MakeTempDir();
    std::string script;
    for (int i = 0; i < 40; ++i) script += "move " + std::to_string(100 + i) + " 50\nidle\n";
    WriteFileBytes(dir + "/in.script", script);
    constexpr std::size_t Room = 200;
    LimitedRun run;
    run.argv = {KLECKSO_BINARY};
    run.cwd = dir;
    run.env = {{"KLECKSO_DISPLAY", "headless"},
               {"KLECKSO_SCRIPT", dir + "/in.script"},
               {"KLECKSO_RECORD", dir + "/rec.script"}};
    run.fullAt = Room;
    const LimitedResult result = RunLimited(run);
    EXPECT_EQ(result.exitCode, 124) << result.err;
    EXPECT_NE(result.err.find("the recording stops here"), std::string::npos) << result.err;
    const std::string recorded = ReadFileBytes(dir + "/rec.script");
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back(), '\n') << recorded;
    EXPECT_GT(recorded.size(), Room - std::string("# 00:00:00\n").size()) << recorded;
    std::istringstream lines(ScriptCommands(recorded));
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line == "idle" || line.rfind("seed ", 0) == 0 ||
                    (line.rfind("move 1", 0) == 0 && line.size() == 11) ||
                    line.rfind("polls ", 0) == 0)
            << line;
    }
}

// ---- Headless ----

// Strokes, the colour picker, a chord, a save with an umlaut name, the load browser.
const char* const PaintingSession = "idle\n"
                                    "key Enter\n"
                                    "idle\n"
                                    "move 100 100\npress L\nmove 120 110\nmove 180 160\n"
                                    "release L\n"
                                    "idle\n"
                                    "key f\nidle\nkey Right Right Down\nidle\nkey Enter\n"
                                    "idle\n"
                                    "move 300 200\npress L\nmove 350 260\nrelease L\n"
                                    "idle\n"
                                    "shot painted.png\n"
                                    "key s\nidle\ntext b\xC3\xBC\nkey Enter\nidle\n"
                                    "shot saved.png\nkey Enter\nidle\n"
                                    "press M\nrelease M\nidle\nkey j\nidle\n"
                                    "key l\nidle\nshot browser.png\nkey Enter\nidle\n"
                                    "shot loaded.png\nkey Enter\nidle\n"
                                    "key Esc\nidle\nkey j\nidle\nkey Enter\n";

TEST(RecordHeadless, ARecordingReplayedWithRecordingOnGivesTheSameScriptFilesAndExit) {
    const std::string first = MakeTempDir(), second = MakeTempDir(), third = MakeTempDir();
    RunOptions options;
    options.cwd = first;
    options.script = PaintingSession;
    options.env = {{"KLECKSO_RECORD", first + "/rec.script"}};
    const RunResult live = RunKleckso(options);
    ASSERT_EQ(live.exitCode, 0) << live.err;
    ASSERT_TRUE(std::filesystem::exists(first + "/B\xC3\x9C.KL!")) << "saved under its name";

    const RunResult again = Replay(first + "/rec.script", second, third + "/rec.script");
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(ScriptCommands(ReadFileBytes(third + "/rec.script")),
              ScriptCommands(ReadFileBytes(first + "/rec.script")));
    ExpectSameFiles(first, second, "rec.script");
}

TEST(RecordHeadless, ARecordingCutOffBySigtermReplaysUpToItsEnd) {
    const std::string live = MakeTempDir(), replay = MakeTempDir();
    const std::string recording = live + "/rec.script";
    RunOptions options;
    options.cwd = live;
    // The hold at the end keeps the program polling until the signal comes.
    options.script = "idle\nkey Enter\nidle\nmove 50 50\npress L\nmove 90 70\nmove 130 40\n"
                     "release L\nidle\nshot cut.png\nidle\npolls 4294967295\n";
    options.env = {{"KLECKSO_RECORD", recording}};
    std::atomic<int> pid{0};
    options.started = [&](int p) { pid = p; };
    RunResult run;
    std::thread program([&] { run = RunKleckso(options); });
    const bool reached = WaitForFile(recording, [](const std::string& text) {
        return text.find("shot cut.png\n") != std::string::npos && EndsWith(text, "idle\n");
    });
    if (pid != 0) kill(pid, SIGTERM);
    program.join();
    ASSERT_TRUE(reached) << ReadFileBytes(recording);
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.err;

    const RunResult replayed = Replay(recording, replay);
    EXPECT_EQ(replayed.exitCode, 124);
    EXPECT_NE(replayed.err.find("script ended"), std::string::npos) << replayed.err;
    ExpectSameFiles(live, replay, "rec.script");
}

// ---- The window, driven by real X input ----

// A person at the X server: the pointer, the buttons and the keyboard through XTest.
struct XPerson {
    ::Display* x = nullptr;
    Window window = 0;
    int originX = 0, originY = 0, scale = 1, frameX = 0, frameY = 0;

    ~XPerson() {
        if (x != nullptr) XCloseDisplay(x);
    }
    bool Open(const std::string& display) {
        x = XOpenDisplay(display.c_str());
        return x != nullptr;
    }
    bool FindWindow(const char* title);
    void MoveTo(int sx, int sy) {
        XTestFakeMotionEvent(x, -1, originX + frameX + sx * scale + scale / 2,
                             originY + frameY + sy * scale + scale / 2, CurrentTime);
        XSync(x, False);
    }
    void Button(unsigned button, bool down) {
        XTestFakeButtonEvent(x, button, down ? True : False, CurrentTime);
        XSync(x, False);
    }
    void Key(KeySym sym);
};

// Windows come and go while the program starts; a request about one that has gone fails, and
// is asked again, instead of ending the test as Xlib would.
int IgnoreXError(::Display*, XErrorEvent*) {
    return 0;
}

// Where the window is and how its frame is scaled, so that a screen pixel can be pointed at.
bool XPerson::FindWindow(const char* title) {
    XSetErrorHandler(IgnoreXError);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    XWindowAttributes attributes{};
    while ((window = kleckso::FindWindowByTitle(x, DefaultRootWindow(x), title)) == 0 ||
           XGetWindowAttributes(x, window, &attributes) == 0 ||
           attributes.map_state != IsViewable) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Window child = 0;
    XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &originX, &originY, &child);
    scale = std::max(1, std::min(attributes.width / 640, attributes.height / 480));
    frameX = (attributes.width - 640 * scale) / 2;
    frameY = (attributes.height - 480 * scale) / 2;
    XSync(x, False);
    return true;
}

// A key the keyboard map lacks (ü on a US map) is put on a free key code first, as a layout
// with that key would have it.
void XPerson::Key(KeySym sym) {
    KeyCode code = XKeysymToKeycode(x, sym);
    if (code == 0) {
        int low = 0, high = 0, perCode = 0;
        XDisplayKeycodes(x, &low, &high);
        KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(low), high - low + 1, &perCode);
        for (int c = high; c >= low && code == 0; --c) {
            bool free = true;
            for (int i = 0; i < perCode; ++i)
                free = free && map[(c - low) * perCode + i] == NoSymbol;
            if (free) code = static_cast<KeyCode>(c);
        }
        XFree(map);
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(x, code, 2, both, 1);
        XSync(x, False);
    }
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    XSync(x, False);
}

// One step of a session: "move X Y", "press N", "release N" (X buttons 1 left, 2 middle,
// 3 right), "key KEYSYM", "shot" (F12).
struct Session {
    const char* what;
    std::vector<std::string> steps;
};

const std::vector<std::string> Greeting = {"key Return"};

std::vector<std::string> Stroke(int x, int y) {
    return {"move " + std::to_string(x) + " " + std::to_string(y),
            "press 1",
            "move " + std::to_string(x + 30) + " " + std::to_string(y + 12),
            "move " + std::to_string(x + 70) + " " + std::to_string(y + 50),
            "move " + std::to_string(x + 71) + " " + std::to_string(y + 90),
            "release 1"};
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

void Perform(XPerson& person, const std::string& step) {
    std::istringstream in(step);
    std::string verb;
    in >> verb;
    if (verb == "move") {
        int sx = 0, sy = 0;
        in >> sx >> sy;
        person.MoveTo(sx, sy);
    } else if (verb == "press" || verb == "release") {
        unsigned button = 0;
        in >> button;
        person.Button(button, verb == "press");
    } else if (verb == "key") {
        std::string name;
        in >> name;
        person.Key(XStringToKeysym(name.c_str()));
    } else if (verb == "shot") {
        person.Key(XK_F12);
    } else {
        ADD_FAILURE() << "unknown step " << step;
    }
}

TEST(RecordWindow, SessionsPaintedInTheWindowReplayHeadlessToTheSameShotsFilesAndScript) {
    const std::string xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    const Session sessions[] = {
        {"strokes", Join({Greeting, Stroke(100, 100), {"shot"}, Stroke(300, 250), {"shot"}})},
        {"chords: clear with the middle button, help with right and left",
         Join({Greeting,
               Stroke(200, 120),
               {"press 2", "release 2", "shot", "key j", "shot"},
               Stroke(50, 300),
               {"press 3", "press 1", "release 1", "release 3", "shot", "key Escape", "shot"}})},
        {"the colour picker by the right button and by key",
         Join({Greeting,
               {"press 3", "release 3", "shot", "key Right", "key Right", "key Down", "shot",
                "key Return"},
               Stroke(100, 200),
               {"key f", "key Left", "key Return"},
               Stroke(300, 100),
               {"shot"}})},
        {"a save with an umlaut name", Join({Greeting,
                                             Stroke(150, 150),
                                             {"key s", "key b", "key udiaeresis", "shot",
                                              "key Return", "shot", "key Return", "shot"}})},
        {"the load browser",
         Join({Greeting,
               Stroke(150, 150),
               {"key s", "key a", "key Return", "key Return", "key n", "key j", "shot", "key l",
                "shot", "key Down", "shot", "key Return", "shot", "key Return", "shot"}})},
    };
    for (const Session& session : sessions) {
        SCOPED_TRACE(session.what);
        VirtualX server;
        ASSERT_TRUE(server.Start(xvfb)) << "Xvfb did not start";
        const std::string live = MakeTempDir(), replay = MakeTempDir();
        const std::string recording = live + "/session.script";

        RunOptions options;
        options.display = "window";
        options.cwd = live;
        options.env = {{"DISPLAY", server.display},
                       {"SDL_VIDEODRIVER", "x11"},
                       {"SDL_MOUSE_FOCUS_CLICKTHROUGH", "1"},
                       {"KLECKSO_RECORD", recording},
                       {"LSAN_OPTIONS",
                        "suppressions=" KLECKSO_SOURCE_DIR "/tests/platform/window_leaks.supp"}};
        std::atomic<int> pid{0};
        options.started = [&](int p) { pid = p; };
        RunResult run;
        std::thread program([&] { run = RunKleckso(options); });

        XPerson person;
        bool ready = person.Open(server.display) && person.FindWindow("KLECKSO!");
        // Each step waits until the program has taken it in and sleeps again, which is when
        // the recording is written out: it has grown by the step's lines.
        std::size_t written = 0;
        auto grown = [&](const std::string& text) {
            if (text.size() <= written || !EndsWith(text, "\n")) return false;
            written = text.size();
            return true;
        };
        // The greeting is up once the program has put the pointer in the middle of the screen.
        ready = ready && WaitForFile(recording, [&](const std::string& text) {
                    return text.find("\nmove ") != std::string::npos && grown(text);
                });
        for (std::size_t i = 0; ready && i < session.steps.size(); ++i) {
            Perform(person, session.steps[i]);
            if (!WaitForFile(recording, grown)) {
                ADD_FAILURE() << "nothing written after step " << i << " (" << session.steps[i]
                              << ")";
                ready = false;
            }
        }
        // The session ends as the system ends it; the replay then runs out of script.
        if (pid != 0) kill(pid, ready ? SIGTERM : SIGKILL);
        program.join();
        ASSERT_TRUE(ready) << ReadFileBytes(recording) << run.err;
        ASSERT_EQ(run.exitCode, 128 + SIGTERM) << run.err << ReadFileBytes(recording);

        const std::string again = MakeTempDir() + "/again.script";
        const RunResult replayed = Replay(recording, replay, again);
        EXPECT_EQ(replayed.exitCode, 124) << replayed.err;
        ExpectSameFiles(live, replay, "session.script");
        // A replay that runs out waits for the script's end, which its recording notes as idle.
        std::string replayedScript = ScriptCommands(ReadFileBytes(again));
        if (EndsWith(replayedScript, "\nidle\n")) {
            replayedScript.resize(replayedScript.size() - 5);
        }
        EXPECT_EQ(replayedScript, ScriptCommands(ReadFileBytes(recording)));
        EXPECT_GE(FilesIn(live, "session.script").size(), 2u) << "shots were taken";
    }
}

} // namespace
