// build/kleckso in a window under a virtual X server, as a desktop sees it: a close request (the
// window manager's close button, Ctrl+C in the terminal) in each dialog leads to the quit
// question; the window's minimum size and icon; the message when there is no display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "limited_run.h"
#include "platform/devices/icon.h"
#include "printed_page.h"
#include "session_bus.h"
#include "shell_checks.h"
#include "virtual_x.h"
#include "x_window.h"

using namespace kleckso;

namespace {

namespace fs = std::filesystem;

constexpr char Title[] = "KLECKSO!";

// Two named pipes hold the program at one point of its script: it opens "ready" when it gets
// there and waits until the test opens it too; then it opens "go", which the test opens only
// after it has acted. Between the two the program polls nothing, so whatever the test did is
// waiting for the program's next poll.
class Rendezvous {
  public:
    Rendezvous(const std::string& dir, std::function<void()> act)
        : ready_(dir + "/ready"), go_(dir + "/go") {
        mkfifo(ready_.c_str(), 0600);
        mkfifo(go_.c_str(), 0600);
        thread_ = std::thread([this, act] {
            Drain(ready_);
            act();
            Drain(go_);
            done_ = true;
        });
    }
    // A program that never came lets the thread go: a writer that opens and closes at once.
    ~Rendezvous() {
        for (int i = 0; i < 1000 && !done_; ++i) {
            for (const std::string& pipe : {ready_, go_}) {
                const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        thread_.join();
    }
    static constexpr const char* Script = "report ready\nreport go\n";

  private:
    static void Drain(const std::string& pipe) {
        const int fd = open(pipe.c_str(), O_RDONLY);
        if (fd < 0) return;
        char buffer[256];
        while (read(fd, buffer, sizeof buffer) > 0) {}
        close(fd);
    }
    std::string ready_, go_;
    std::thread thread_;
    std::atomic<bool> done_{false};
};

// The process of this program that runs in dir, as Ctrl+C in its terminal would reach it.
pid_t ProgramIn(const std::string& dir) {
    const fs::path wanted = fs::canonical(dir);
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (fs::read_symlink(entry.path() / "cwd", ec) != wanted || ec) continue;
        if (ReadFileBytes(entry.path() / "comm") == "kleckso\n") return std::stoi(name);
    }
    return -1;
}

struct WindowRun {
    VirtualX x;
    bool started = false;
    explicit WindowRun(const std::string& screen = "1280x1024x24") {
        const std::string xvfb = FindOnPath("Xvfb");
        if (!xvfb.empty()) started = x.Start(xvfb, screen);
    }
    RunOptions Options(const std::string& script, const std::string& cwd) const {
        RunOptions o;
        o.display = "window";
        o.script = script;
        o.cwd = cwd;
        o.env = {{"DISPLAY", x.display},
                 {"SDL_VIDEODRIVER", "x11"},
                 {"LSAN_OPTIONS",
                  "suppressions=" KLECKSO_SOURCE_DIR "/tests/platform/window_leaks.supp"}};
        return o;
    }
};

#define SKIP_WITHOUT_X(run)                                                                        \
    if (FindOnPath("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";                       \
    ASSERT_TRUE((run).started) << "Xvfb did not start"

TEST(CloseRequestInAWindow, EveryDialogEndsAndTheQuitQuestionFollows) {
    WindowRun window;
    SKIP_WITHOUT_X(window);
    enum class Request { CloseButton, CtrlC };
    struct Case {
        const char* dialog;
        std::string open; // from the main loop to the dialog, waiting
        Request request = Request::CloseButton;
    };
    const std::string load = "key l\nidle\nkey Enter\nidle\n";
    const std::vector<Case> cases = {
        {"greeting", ""},
        {"help box", "key Enter\nidle\nkey h\nidle\n"},
        {"colour picker", "key Enter\nidle\nkey f\nidle\n"},
        {"colour picker, Ctrl+C", "key Enter\nidle\nkey f\nidle\n", Request::CtrlC},
        {"clear question", "key Enter\nidle\nkey n\nidle\n"},
        {"save name", "key Enter\nidle\nkey s\nidle\n"},
        {"save success", "key Enter\nidle\nkey s\nidle\ntext NEU\nkey Enter\nidle\n"},
        {"load browser", "key Enter\nidle\nkey l\nidle\n"},
        {"load success", "key Enter\nidle\n" + load},
        {"abort question", "key Enter\nidle\nkey l\nidle\nkey Enter x\nidle\n"},
        {"file error box", "key Enter\nidle\nkey l\nidle\nkey End Enter\nidle\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        const std::string cwd = MakeTempDir();
        // The first picture loads; the last (by name) is no picture at all.
        WriteFileBytes(cwd + "/BILD.KL!", PictureFile({{400, 300, 12}, {401, 300, 12}}));
        WriteFileBytes(cwd + "/ZZZ.KL!", "kaputt");
        Rendezvous meet(cwd, [&] {
            if (c.request == Request::CloseButton) {
                EXPECT_TRUE(AskWindowToClose(window.x.display, Title));
            } else {
                const pid_t pid = ProgramIn(cwd);
                EXPECT_GT(pid, 0);
                if (pid > 0) kill(pid, SIGINT);
            }
        });
        const RunResult run = RunKleckso(window.Options(
            // Each box the request ends (one dialog, or the abort question and the success box
            // after it), and the main loop, begin to wait as the request's Esc comes; one idle
            // each, and the question waits for the last.
            "idle\n" + c.open + Rendezvous::Script +
                "idle\nidle\nidle\nidle\nshot q.png\nkey j\nidle\nkey x\n",
            cwd));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(BoundsOf(ShotIn(run, "q.png"), 7), QuitBox) << "the quit question, alone";
    }
}

TEST(CloseRequestInAWindow, WhileTheQuitQuestionIsShownItAnswersN) {
    WindowRun window;
    SKIP_WITHOUT_X(window);
    const std::string cwd = MakeTempDir();
    Rendezvous meet(cwd, [&] { EXPECT_TRUE(AskWindowToClose(window.x.display, Title)); });
    const RunResult run = RunKleckso(
        window.Options("idle\nkey Enter\nidle\nkey q\nidle\n" + std::string(Rendezvous::Script) +
                           "idle\nshot after.png\nkey q\nidle\nkey j\nidle\nkey x\n",
                       cwd));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(BoundsOf(ShotIn(run, "after.png"), 7), std::nullopt)
        << "no box: back in the main loop";
}

// Polls, a bounded number of times, until the condition holds.
bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The boxes as the window shows them: a point inside each, clear of its text.
struct Panels {
    XInput& input;
    static constexpr uint32_t Grey = 0xAAAAAA;
    bool Greeting() const { return input.Shown(319, 231) == Grey; }
    bool Question() const { return input.Shown(125, 24) == Grey; }
    bool Help() const { return input.Shown(230, 170) == Grey; }
};

// The program run with options in the window while a person, in a thread of their own, uses
// it once it is open.
RunResult RunWithPerson(const WindowRun& window, const RunOptions& options,
                        const std::function<void(XInput&, const Panels&)>& person) {
    std::thread acting([&] {
        XInput input;
        ASSERT_TRUE(Eventually([&] { return input.Open(window.x.display, Title); }));
        person(input, Panels{input});
    });
    const RunResult run = RunKleckso(options);
    acting.join();
    return run;
}

// Without a script, as a person uses it: the window sleeps while the program waits, and a close
// request must still lead to the question, and a second one answer it N. Keys through the X
// server's test extension end the program.
TEST(CloseRequestInAWindow, WithoutAScriptTheQuestionComesAndASecondRequestAnswersIt) {
    WindowRun window;
    SKIP_WITHOUT_X(window);
    const std::string& display = window.x.display;
    const auto person = [&](XInput& input, const Panels& panels) {
        const auto greeting = [&] { return panels.Greeting(); };
        const auto question = [&] { return panels.Question(); };
        EXPECT_TRUE(Eventually(greeting)) << "no greeting";
        EXPECT_TRUE(AskWindowToClose(display, Title));
        EXPECT_TRUE(Eventually(question)) << "no quit question";
        EXPECT_TRUE(AskWindowToClose(display, Title));
        EXPECT_TRUE(Eventually([&] { return !question(); })) << "the question stays";
        input.Key("q");
        EXPECT_TRUE(Eventually(question)) << "Q asks again";
        input.Key("j");
        input.Key("Return"); // the farewell
    };
    const RunResult run = RunWithPerson(window, window.Options("", MakeTempDir()), person);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

TEST(WindowOnTheDesktop, NeverSmallerThanTheScreenOrTheDesktopAndWithTheProgramsIcon) {
    struct Case {
        std::string screen;
        int minWidth, minHeight;
    };
    const std::vector<Case> cases = {{"1280x1024x24", 640, 480}, {"600x400x24", 600, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        WindowRun window(c.screen);
        SKIP_WITHOUT_X(window);
        const std::string cwd = MakeTempDir();
        XWindowFacts facts;
        Rendezvous meet(cwd, [&] { facts = ReadWindow(window.x.display, Title); });
        const RunResult run =
            RunKleckso(window.Options("idle\n" + std::string(Rendezvous::Script), cwd));
        EXPECT_EQ(run.exitCode, 124) << run.err;
        ASSERT_TRUE(facts.found);
        EXPECT_EQ(facts.minWidth, c.minWidth);
        EXPECT_EQ(facts.minHeight, c.minHeight);

        // The icon is the installed one's drawing, in the palette of the driver file.
        ASSERT_GT(facts.iconWidth, 0);
        ASSERT_EQ(facts.iconWidth, facts.iconHeight);
        const std::vector<uint8_t> rgba = IconRgba(facts.iconWidth, ShippedDriverFile().palette);
        ASSERT_EQ(facts.icon.size() * 4, rgba.size());
        for (std::size_t i = 0; i < facts.icon.size(); ++i) {
            const uint32_t expected = uint32_t{rgba[4 * i + 3]} << 24 |
                                      uint32_t{rgba[4 * i]} << 16 | uint32_t{rgba[4 * i + 1]} << 8 |
                                      rgba[4 * i + 2];
            if (facts.icon[i] != expected) {
                ADD_FAILURE() << "icon pixel " << i << ": " << std::hex << facts.icon[i];
                break;
            }
        }
    }
}

TEST(WindowOnTheDesktop, WithoutADisplayTheMessageNamesTheOneNotReachedAndNothingElseIsSaid) {
    const std::string runtime = MakeTempDir();
    struct Case {
        std::string display, wayland, runtime;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"", "", "", "weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt"},
        {":9999", "", "", "X-Anzeige DISPLAY=:9999 nicht erreichbar"},
        {"", "wayland-77", runtime, "Wayland-Socket " + runtime + "/wayland-77 nicht erreichbar"},
        {"", "wayland-77", "",
         "Wayland-Anzeige wayland-77 (XDG_RUNTIME_DIR fehlt) nicht erreichbar"},
        {":9999", "/nirgends/wayland-0", "",
         "X-Anzeige DISPLAY=:9999 und Wayland-Socket /nirgends/wayland-0 nicht erreichbar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        RunOptions options;
        options.display = "window";
        options.script = "idle\n";
        options.env = {{"DISPLAY", c.display},
                       {"WAYLAND_DISPLAY", c.wayland},
                       {"XDG_RUNTIME_DIR", c.runtime},
                       {"SDL_VIDEODRIVER", ""},
                       // The sanitizer build would list its suppressions on standard error.
                       {"LSAN_OPTIONS", "suppressions=" KLECKSO_SOURCE_DIR
                                        "/tests/platform/window_leaks.supp:print_suppressions=0"}};
        const RunResult run = RunKleckso(options);
        EXPECT_EQ(run.exitCode, 4);
        EXPECT_TRUE(run.out.ends_with("Keine Anzeige f\xC3\xBCr die Grafik: " + c.reason + "\n"))
            << run.out;
        EXPECT_EQ(run.err, "");
    }
}

// With "ende = nein" a person's Q, Esc and close button lead nowhere; the teacher's
// Ctrl+Alt+Shift+Q brings the question. Help is asked for after them: it opens, so no question
// took those keys.
TEST(ClassroomInAWindow, OnlyTheTeachersKeysEndIt) {
    WindowRun window;
    SKIP_WITHOUT_X(window);
    const std::string& display = window.x.display;
    const auto person = [&](XInput& input, const Panels& shown) {
        const auto greeting = [&] { return shown.Greeting(); };
        EXPECT_TRUE(Eventually(greeting)) << "no greeting";
        input.Key("Return");
        EXPECT_TRUE(Eventually([&] { return !greeting(); }));
        EXPECT_TRUE(AskWindowToClose(display, Title));
        input.Key("q");
        input.Key("Escape");
        input.Key("h");
        EXPECT_TRUE(Eventually([&] { return shown.Help(); })) << "no help box";
        EXPECT_FALSE(shown.Question());
        input.Key("Return");
        EXPECT_TRUE(Eventually([&] { return !shown.Help(); }));
        input.Chord({"Control_L", "Alt_L", "Shift_L", "q"});
        EXPECT_TRUE(Eventually([&] { return shown.Question(); })) << "no question for the teacher";
        input.Key("j");
        input.Key("Return"); // the farewell
    };
    const std::string cwd = MakeTempDir();
    RunOptions options = window.Options("", cwd);
    options.env.emplace_back("KLECKSO_ENDE", "nein");
    options.env.emplace_back("KLECKSO_RECORD", cwd + "/rec.script");
    const RunResult run = RunWithPerson(window, options, person);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;

    // The recording allows the question where the teacher asked for it, so its replay ends too.
    const std::string recording = ReadFileBytes(cwd + "/rec.script");
    EXPECT_NE(recording.find("setting ende = ja\nkey Esc\n"), std::string::npos) << recording;
    RunOptions replay;
    replay.env = {{"KLECKSO_SCRIPT", cwd + "/rec.script"}};
    const RunResult replayed = RunKleckso(replay);
    EXPECT_EQ(replayed.exitCode, 0) << replayed.err << recording;
    EXPECT_EQ(replayed.out, run.out);
}

// With "einmal = ja" a second start for the same folder brings the first one's window to the
// front, over the window that covered it, and ends; the first goes on, showing its greeting.
TEST(ClassroomInAWindow, ASecondStartBringsTheFirstToTheFront) {
    WindowRun window;
    SKIP_WITHOUT_X(window);
    const std::string& display = window.x.display;
    const std::string folder = MakeTempDir();
    RunResult second;
    std::atomic<int> firstPid{-1};
    const auto person = [&](XInput& input, const Panels& shown) {
        EXPECT_TRUE(Eventually([&] { return shown.Greeting(); })) << "no greeting";
        {
            XCover cover(display);
            EXPECT_TRUE(Eventually([&] { return input.Shown(319, 231) == 0xFFFFFF; }))
                << "uncovered";
            RunOptions again = window.Options("", folder);
            again.env.emplace_back("KLECKSO_EINMAL", "ja");
            second = RunKleckso(again);
            EXPECT_TRUE(Eventually([&] { return shown.Greeting(); })) << "still covered";
        }
        // Without a window manager nothing gives the window the keyboard again: the system
        // ends it.
        kill(firstPid, SIGTERM);
    };
    RunOptions options = window.Options("", folder);
    options.env.emplace_back("KLECKSO_EINMAL", "ja");
    options.started = [&](int pid) { firstPid = pid; };
    const RunResult first = RunWithPerson(window, options, person);
    EXPECT_EQ(first.exitCode, 128 + SIGTERM) << first.err;
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.err.find(": nach vorn geholt"), std::string::npos) << second.err;
}

// A CUPS scheduler of the test's own, unprivileged in a directory of its own, with one queue
// whose device is a file: the page arrives there as the program sent it.
struct Scheduler {
    std::string dir, socket, output;
    pid_t pid = -1;

    bool Start() {
        // Run by root, the scheduler is nobody's, in a directory that nobody may write.
        std::string why;
        const bool asNobody = geteuid() == 0 && CanRunAsNobody(why);
        dir = asNobody ? MakeSharedTempDir() : MakeTempDir();
        socket = dir + "/cups.sock";
        output = dir + "/out/job.pdf";
        std::filesystem::create_directories(dir + "/out");
        for (const char* sub : {"spool", "cache", "state", "logs"})
            std::filesystem::create_directories(dir + "/" + sub);
        WriteFileBytes(dir + "/cupsd.conf", "Listen " + socket +
                                                "\nWebInterface No\nBrowsing Off\n"
                                                "<Location />\n  Order allow,deny\n  Allow all\n"
                                                "</Location>\n<Policy default>\n  <Limit All>\n"
                                                "    Order deny,allow\n  </Limit>\n</Policy>\n");
        WriteFileBytes(dir + "/cups-files.conf",
                       "ServerRoot " + dir + "\nRequestRoot " + dir + "/spool\nCacheDir " + dir +
                           "/cache\nStateDir " + dir + "/state\nTempDir " + dir +
                           "/spool\nErrorLog " + dir + "/logs/error_log\nAccessLog " + dir +
                           "/logs/access_log\nPageLog " + dir +
                           "/logs/page_log\nFileDevice Yes\nSystemGroup root\n");
        // A printer that takes PDF and writes it out as it came (gziptoany passes plain data).
        WriteFileBytes(
            dir + "/klasse.ppd",
            "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
            "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
            "*PCFileName: \"KLASSE.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n"
            "*ModelName: \"File\"\n*ShortNickName: \"File\"\n*NickName: \"File\"\n"
            "*PSVersion: \"(3010.000) 0\"\n*ColorDevice: True\n"
            "*cupsFilter: \"application/pdf 0 gziptoany\"\n"
            "*OpenUI *PageSize/Media Size: PickOne\n*DefaultPageSize: A4\n"
            "*PageSize A4/A4: \"\"\n*CloseUI: *PageSize\n");
        std::vector<std::string> args = {"/usr/sbin/cupsd",   "-f", "-c",
                                         dir + "/cupsd.conf", "-s", dir + "/cups-files.conf"};
        if (asNobody) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
                if (lchown(entry.path().c_str(), NobodyUid(), NobodyGid()) != 0) return false;
            if (chown(dir.c_str(), NobodyUid(), NobodyGid()) != 0) return false;
            args.insert(args.begin(),
                        {"/usr/bin/setpriv", "--reuid=" + std::to_string(NobodyUid()),
                         "--regid=" + std::to_string(NobodyGid()), "--clear-groups", "--"});
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            pid = -1;
            return false;
        }
        // lpstat -r answers 0 whether or not the scheduler runs: its words tell.
        if (!Eventually([&] {
                return Run("LC_ALL=C lpstat -r 2>/dev/null | grep -qx 'scheduler is running'");
            }))
            return false;
        return Run("lpadmin -p klasse -E -v file://" + output + " -P " + dir +
                   "/klasse.ppd >/dev/null 2>&1");
    }
    bool Run(const std::string& command) const {
        return std::system(("CUPS_SERVER=" + socket + " " + command).c_str()) == 0;
    }
    int CompletedJobs() const {
        const std::string list = dir + "/jobs.txt";
        Run("lpstat -W completed -o klasse > " + list + " 2>/dev/null");
        const std::string text = ReadFileBytes(list);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    ~Scheduler() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
};

// The session's bus of the test's own, and the desktop's notification service on it, for a
// program whose notices the test reads.
struct DesktopNotices {
    SessionBus bus;
    NoticeService service;
    bool started = false;
    DesktopNotices() { started = bus.Start() && service.Start(bus.address); }
};

// A desktop to print from: the window's X server, a scheduler with the printer "klasse", and
// the session's notification service.
class PrintInAWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_X(window);
        if (access("/usr/sbin/cupsd", X_OK) != 0) GTEST_SKIP() << "cupsd is not installed";
        ASSERT_TRUE(cups.Start()) << "the scheduler did not start";
        ASSERT_TRUE(desktop.started) << "no session bus";
    }
    WindowRun window;
    Scheduler cups;
    DesktopNotices desktop;
};

// Ctrl+P twice: the screen as the window shows it, on white paper, reaches the printer once,
// with the picture's name and the date, and the second print is refused for the pause; a
// printer that is not there, a default printer that is not set up and a print server that
// does not run are each said so. Each print tells what became of it on the desktop and on
// standard error; the program sees no key.
TEST_F(PrintInAWindow, CtrlPPrintsThroughCupsOnceInThePause) {
    const std::string absent = MakeTempDir() + "/cups.sock";
    struct Case {
        std::string printer, server;
        std::string told; // the notice of the first print
    };
    const Case cases[] = {
        {"klasse", cups.socket, "Gedruckt: HAUS (Drucker klasse)"},
        {"gibtsnicht", cups.socket,
         "Nicht gedruckt: Den Drucker \xE2\x80\x9Egibtsnicht\xE2\x80\x9C gibt es nicht"},
        {"klasse", absent, "Nicht gedruckt: Der Druckdienst l\xC3\xA4uft nicht (" + absent + ")"},
        {"", cups.socket, "Nicht gedruckt: Es ist kein Standarddrucker eingerichtet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        const std::string cwd = MakeTempDir();
        const bool printed = c.told.rfind("Gedruckt", 0) == 0;
        // The program holds still at each meeting; the print goes on meanwhile on its own.
        const std::size_t before = desktop.service.Notices().size();
        Rendezvous press(cwd, [&] {
            XInput input;
            ASSERT_TRUE(input.Open(window.x.display, Title));
            input.Chord({"Control_L", "p"});
        });
        std::filesystem::create_directory(cwd + "/again");
        Rendezvous again(cwd + "/again", [&] {
            EXPECT_EQ(desktop.service.WaitForNotice(before, c.told), c.told);
            XInput input;
            ASSERT_TRUE(input.Open(window.x.display, Title));
            if (printed) input.Chord({"Control_L", "p"}, 50);
        });
        const std::string script =
            "key Enter\nidle\nkey f\nidle\nkey Right Enter\nidle\nmove 100 100\npress L\n"
            "move 400 300\nrelease\nidle\nkey s\nidle\ntext HAUS\nkey Enter\nidle\nkey Enter\n"
            "idle\n" +
            std::string(Rendezvous::Script) + "idle\nreport again/ready\nreport again/go\n" +
            "idle\nreport r.txt\nshot s.png\nkey q j\nidle\nkey x\n";
        RunOptions options = window.Options(script, cwd);
        options.env.insert(options.env.end(), {{"KLECKSO_DRUCKEN", "ja"},
                                               {"KLECKSO_DRUCKER", c.printer},
                                               {"KLECKSO_DRUCKPAUSE", "3600"},
                                               {"CUPS_SERVER", c.server},
                                               {"DBUS_SESSION_BUS_ADDRESS", desktop.bus.address}});
        const RunResult run = RunKleckso(options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(LastReport(cwd + "/r.txt")["keys"], "0") << "the program saw a key";
        EXPECT_NE(run.err.find("kleckso: " + c.told + "\n"), std::string::npos) << run.err;
        if (!printed) continue;
        EXPECT_NE(desktop.service.WaitForNotice(before + 1, "Nicht gedruckt: Der n\xC3\xA4"
                                                            "chste Druck geht erst in "),
                  "");
        ASSERT_TRUE(Eventually([&] { return cups.CompletedJobs() == 1; })) << "no job done";
        const PrintedPage page = ReadPrintedPage(ReadFileBytes(cups.output));
        ASSERT_TRUE(page.read);
        const Shot shot = ShotIn(run, "s.png");
        EXPECT_EQ(PixelsUnlikeTheScreen(page, shot.pixels, shot.height), 0);
        // The paper is the ground: the screen's black is white on the page, its white black.
        EXPECT_EQ(page.palette[1].b, shot.palette[1].b);
        EXPECT_EQ(page.palette[0].r, 255);
        EXPECT_EQ(page.palette[15].r, 0);
        EXPECT_TRUE(
            std::regex_match(page.caption, std::regex("HAUS   [0-9]{2}\\.[0-9]{2}\\.[0-9]{4}")))
            << page.caption;
    }
}

// A print server as a network may give one, on a socket of the test's own: it takes the
// program's connection and then keeps silent, or (late) holds what the program sends until the
// test lets it through to the test's scheduler.
class HeldServer {
  public:
    HeldServer(const std::string& dir, std::string scheduler)
        : socket(dir + "/held.sock"), upstream(std::move(scheduler)) {
        listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket.copy(address.sun_path, sizeof address.sun_path - 1);
        if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listening, 4) != 0)
            return;
        thread = std::thread([this] { Serve(); });
    }
    ~HeldServer() {
        ending = true;
        if (thread.joinable()) thread.join();
        close(listening);
    }
    const std::string socket;
    std::atomic<bool> connected{false}, gaveUp{false}, released{false};

  private:
    void Serve() {
        pollfd waiting{listening, POLLIN, 0};
        while (!ending && poll(&waiting, 1, 20) <= 0) {}
        if (ending) return;
        const int program = accept(listening, nullptr, nullptr);
        connected = true;
        std::string held;
        int server = -1;
        char buffer[65536];
        while (!ending) {
            if (released && server < 0 && !upstream.empty()) {
                server = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                upstream.copy(address.sun_path, sizeof address.sun_path - 1);
                if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                    break;
                if (write(server, held.data(), held.size()) != static_cast<ssize_t>(held.size()))
                    break;
            }
            pollfd ends[2] = {{program, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(ends, server < 0 ? 1 : 2, 20) <= 0) continue;
            if (ends[0].revents != 0) {
                const ssize_t n = read(program, buffer, sizeof buffer);
                if (n <= 0) {
                    gaveUp = true;
                    break;
                }
                if (server < 0) {
                    held.append(buffer, static_cast<std::size_t>(n));
                } else if (write(server, buffer, static_cast<std::size_t>(n)) != n) {
                    break;
                }
            }
            if (server >= 0 && ends[1].revents != 0) {
                const ssize_t n = read(server, buffer, sizeof buffer);
                if (n <= 0 || write(program, buffer, static_cast<std::size_t>(n)) != n) break;
            }
        }
        // The silent one keeps the program's connection open to the end.
        while (!ending && !gaveUp) {
            pollfd end{program, POLLIN, 0};
            if (poll(&end, 1, 20) > 0 && read(program, buffer, sizeof buffer) <= 0) gaveUp = true;
        }
        close(program);
        if (server >= 0) close(server);
    }
    std::string upstream; // empty: silent
    int listening = -1;
    std::atomic<bool> ending{false};
    std::thread thread;
};

// While a print waits for a server that answers late or never, the window goes on: the help
// box opens and closes, a second print is refused, Q brings the quit question and the program
// ends. The late print is printed; the silent one is given up at its time limit, and the notice
// says that the print server did not answer.
TEST_F(PrintInAWindow, APrintServerThatIsLateOrSilentHoldsNothing) {
    struct Case {
        const char* what;
        bool late;  // else silent
        bool leave; // the person quits while the print still waits
        std::string told;
    };
    const std::string noAnswer = "Nicht gedruckt: Der Druckserver hat nicht geantwortet";
    const Case cases[] = {
        {"late", true, false, "Gedruckt: ohne Namen (Drucker klasse)"},
        {"silent", false, false, noAnswer},
        {"silent, and the program ends meanwhile", false, true, noAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cwd = MakeTempDir();
        HeldServer server(cwd, c.late ? cups.socket : "");
        const std::size_t before = desktop.service.Notices().size();
        const auto quit = [](XInput& input, const Panels& shown) {
            input.Key("q");
            EXPECT_TRUE(Eventually([&] { return shown.Question(); })) << "no quit question";
            input.Key("j");
            input.Key("Return"); // the farewell
        };
        const auto person = [&](XInput& input, const Panels& shown) {
            EXPECT_TRUE(Eventually([&] { return shown.Greeting(); })) << "no greeting";
            input.Key("Return");
            EXPECT_TRUE(Eventually([&] { return !shown.Greeting(); }));
            input.Chord({"Control_L", "p"});
            EXPECT_TRUE(Eventually([&] { return server.connected.load(); })) << "no print came";
            if (c.leave) return quit(input, shown);
            input.Key("h");
            EXPECT_TRUE(Eventually([&] { return shown.Help(); })) << "no help box";
            input.Key("Return");
            EXPECT_TRUE(Eventually([&] { return !shown.Help(); })) << "the help box stays";
            // All this while the server has not answered; a second print is refused meanwhile.
            EXPECT_EQ(desktop.service.Notices().size(), before);
            EXPECT_FALSE(server.gaveUp);
            input.Chord({"Control_L", "p"}, 50);
            EXPECT_NE(desktop.service.WaitForNotice(
                          before, "Nicht gedruckt: Der letzte Druck ist noch unterwegs"),
                      "");
            server.released = true;
            EXPECT_EQ(desktop.service.WaitForNotice(before, c.told), c.told);
            quit(input, shown);
        };
        RunOptions options = window.Options("", cwd);
        options.env.insert(options.env.end(), {{"KLECKSO_DRUCKEN", "ja"},
                                               {"KLECKSO_DRUCKER", "klasse"},
                                               {"CUPS_SERVER", server.socket},
                                               {"DBUS_SESSION_BUS_ADDRESS", desktop.bus.address}});
        const RunResult run = RunWithPerson(window, options, person);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // A print under way when the program ends is finished, or given up, first.
        EXPECT_NE(run.err.find("kleckso: " + c.told + "\n"), std::string::npos) << run.err;
        EXPECT_EQ(desktop.service.WaitForNotice(before, c.told), c.told);
        if (c.late) {
            EXPECT_TRUE(Eventually([&] { return cups.CompletedJobs() == 1; })) << "no job done";
        } else {
            EXPECT_TRUE(server.gaveUp) << "the program kept waiting";
        }
    }
}

} // namespace
