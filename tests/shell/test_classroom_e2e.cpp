// build/kleckso with the classroom settings: what --einstellungen shows, the faults that end
// start-up, the picture folder, an end only the teacher may choose, one program a folder, undo,
// and recordings that replay exactly, with the settings and without them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "limited_run.h"
#include "shell_checks.h"

namespace {

namespace fs = std::filesystem;

using Env = std::vector<std::pair<std::string, std::string>>;

const std::string Undo = "r\xC3\xBC"
                         "ckg\xC3\xA4ngig";

RunOptions WithEnv(Env env, std::string cwd = {}) {
    RunOptions o;
    o.env = std::move(env);
    o.cwd = std::move(cwd);
    return o;
}

// A directory whose user settings file holds text.
std::string WithUserSettings(const std::string& text) {
    const std::string cwd = MakeTempDir();
    fs::create_directories(cwd + "/.config/kleckso");
    WriteFileBytes(cwd + "/.config/kleckso/kleckso.conf", text);
    return cwd;
}

// A session whose script gives the settings at its head, as a recording does: a replay takes
// ende, rückgängig and schritte from its script alone.
RunResult RunWithSettings(const std::string& settings, const std::string& body,
                          RunOptions options = {}) {
    options.script = settings + "key Enter\nidle\n" + body;
    return RunKleckso(options);
}

TEST(ClassroomStart, EinstellungenShowsEachSettingAndWhereItCameFrom) {
    // The program always reads the system's file; every run here expects none.
    ASSERT_FALSE(fs::exists("/etc/kleckso/kleckso.conf"))
        << "this machine's /etc/kleckso/kleckso.conf changes what every test sees: run the tests "
           "where there is none";
    const std::string cwd = WithUserSettings("# Klasse 2a\nende = nein\nschritte = 5\n");
    RunOptions o = WithEnv({{"KLECKSO_SCHRITTE", "9"}, {"KLECKSO_DRUCKEN", "ja"}}, cwd);
    o.args = {"--einstellungen"};
    o.display = "";
    const RunResult run = RunKleckso(o);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string file = cwd + "/.config/kleckso/kleckso.conf";
    for (const std::string& line : std::vector<std::string>{
             "vollbild = nein         # Vorgabe\n",
             "ende = nein             # " + file + " Zeile 2\n",
             "drucken = ja            # KLECKSO_DRUCKEN\n", Undo + " = nein       # Vorgabe\n",
             "schritte = 9            # KLECKSO_SCHRITTE\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    }
    EXPECT_EQ(run.err, "");
}

// Before any window: the reason with its line on standard error, 1 as for a bad switch.
TEST(ClassroomStart, ABadSettingEndsStartUpWithItsLine) {
    struct Case {
        std::string file;
        Env env;
        std::string message;
    };
    const Case cases[] = {
        {"ende = nein\nfarbe = rot\n",
         {},
         "kleckso: FILE: Zeile 2: unbekannte Einstellung \"farbe\"\n"},
        {"einmal = oft\n", {}, "kleckso: FILE: Zeile 1: einmal: \"oft\" ist weder ja noch nein\n"},
        {"schrite = 5\n",
         {},
         "kleckso: FILE: Zeile 1: unbekannte Einstellung \"schrite\" (gemeint ist wohl "
         "\"schritte\")\n"},
        {"ende = nein\nr\xC3\xBC"
         "ckgangig = ja\n",
         {},
         "kleckso: FILE: Zeile 2: unbekannte Einstellung \"r\xC3\xBC"
         "ckgangig\" (gemeint ist wohl \"" +
             Undo + "\")\n"},
        {"",
         {{"KLECKSO_SCHRITTE", "0"}},
         "kleckso: KLECKSO_SCHRITTE=0: \"0\" ist keine Zahl von 1 bis 100\n"},
        {"wand = nats://127.0.0.1:9\nklasse = 4b\n",
         {},
         "kleckso: wand = nats://127.0.0.1:9: braucht auch klasse und platz\n"},
        {"",
         {{"KLECKSO_PLATZ", "../1"}},
         "kleckso: KLECKSO_PLATZ=../1: \"../1\" ist kein Name aus 1 bis 32 Zeichen A-Z, a-z, "
         "0-9, _ und -\n"},
    };
    for (const Case& c : cases) {
        const std::string cwd = WithUserSettings(c.file);
        std::string message = c.message;
        if (message.find("FILE") != std::string::npos)
            message.replace(message.find("FILE"), 4, cwd + "/.config/kleckso/kleckso.conf");
        RunOptions o = WithEnv(c.env, cwd);
        o.display = "window"; // nothing opens: the setting is refused first
        o.env.emplace_back("DISPLAY", ":nowhere");
        const RunResult run = RunKleckso(o);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, message);
        EXPECT_EQ(run.out, "");
    }
}

// An editor that writes "rückgängig" decomposed (u and a each followed by their two dots) names
// the same setting.
TEST(ClassroomStart, ANameWrittenDecomposedIsTaken) {
    const std::string cwd = WithUserSettings("ru\xCC\x88"
                                             "ckga\xCC\x88ngig = ja\n");
    RunOptions o = WithEnv({}, cwd);
    o.args = {"--einstellungen"};
    const RunResult run = RunKleckso(o);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(
        run.out.find(Undo + " = ja         # " + cwd + "/.config/kleckso/kleckso.conf Zeile 1"),
        std::string::npos)
        << run.out;
}

// --help and --version answer before any classroom setting is read or acted on: no folder is
// made, no lock taken, and a broken settings file does not keep them back. The platform's own
// refusals still come first.
TEST(ClassroomStart, HelpAndVersionComeBeforeTheClassroom) {
    const std::string cwd = WithUserSettings("farbe = rot\n");
    for (const std::string request : {"--help", "-h", "--version"}) {
        SCOPED_TRACE(request);
        RunOptions o = WithEnv({{"KLECKSO_BILDER", cwd + "/neu"}, {"KLECKSO_EINMAL", "ja"}}, cwd);
        o.args = {request, "--einstellungen"};
        const RunResult run = RunKleckso(o);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(run.out.starts_with("KLECKSO! Version ")) << run.out;
        EXPECT_FALSE(fs::exists(cwd + "/neu"));
        EXPECT_FALSE(fs::exists(cwd + "/.kleckso.lock"));
    }
    RunOptions o = WithEnv({{"KLECKSO_RECORD", cwd + "/fehlt/r.script"}}, cwd);
    o.args = {"--version"};
    const RunResult refused = RunKleckso(o);
    EXPECT_EQ(refused.exitCode, 125);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(refused.err.starts_with("kleckso: KLECKSO_RECORD=" + cwd + "/fehlt/r.script: "))
        << refused.err;
}

// A home that another user left to this one (sudo -u, a shared account) may not be searched:
// its settings file cannot even be looked for, which is no settings, said in a line. A file
// that is there and cannot be read stays the file's fault.
TEST(ClassroomStart, AUsersFileThatCannotBeLookedForIsNone) {
    std::string why;
    if (!CanRunAsNobody(why)) GTEST_SKIP() << why;
    const std::string shut = MakeSharedTempDir() + "/home";
    fs::create_directories(shut + "/.config/kleckso");
    WriteFileBytes(shut + "/.config/kleckso/kleckso.conf", "ende = nein\n");
    chmod(shut.c_str(), 0700);
    const std::string open = MakeSharedTempDir();
    fs::create_directories(open + "/.config/kleckso");
    WriteFileBytes(open + "/.config/kleckso/kleckso.conf", "ende = nein\n");
    chmod((open + "/.config/kleckso/kleckso.conf").c_str(), 0600);
    const std::string cwd = MakeSharedTempDir();
    WriteFileBytes(cwd + "/s.script", "idle\n");
    struct Case {
        std::string home;
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        {shut, 124,
         "kleckso: " + shut +
             "/.config/kleckso/kleckso.conf: nicht zug\xC3\xA4nglich (Permission denied), es geht "
             "ohne diese Datei weiter\nscript ended\n"},
        {open, 1,
         "kleckso: " + open +
             "/.config/kleckso/kleckso.conf: kann nicht gelesen werden: Permission "
             "denied\n"},
    };
    for (const Case& c : cases) {
        LimitedRun run;
        run.argv = {KLECKSO_BINARY};
        run.cwd = cwd;
        run.asNobody = true;
        run.env = {{"HOME", c.home},
                   {"XDG_CONFIG_HOME", ""},
                   {"KLECKSO_DISPLAY", "headless"},
                   {"KLECKSO_SCRIPT", cwd + "/s.script"}};
        const LimitedResult result = RunLimited(run);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.err, c.err);
    }
}

// The program works in the folder, made if missing; its top has no way up and a link out is
// not offered. One that cannot be used ends start-up and nothing is saved anywhere.
TEST(ClassroomStart, ThePictureFolder) {
    const std::string outside = MakeTempDir();
    const std::string folder = MakeTempDir() + "/neu/klasse";
    const RunResult made = RunSession("key s\nidle\ntext HAUS\nkey Enter\nidle\nkey Enter\nidle\n"
                                      "report r.txt\n",
                                      WithEnv({{"KLECKSO_BILDER", folder}}));
    EXPECT_EQ(made.exitCode, 124) << made.err;
    EXPECT_TRUE(fs::exists(folder + "/HAUS.KL!"));
    EXPECT_EQ(LastReport(made.cwd + "/r.txt")["cwd"], fs::canonical(folder).string());
    EXPECT_FALSE(fs::exists(made.cwd + "/HAUS.KL!"));

    fs::create_directory(folder + "/SUB");
    fs::create_directory_symlink(outside, folder + "/RAUS");
    // Sorted, RAUS would come first and ".." before it: Home and Enter find SUB.
    const RunResult browsed =
        RunSession("key l\nidle\nkey Home Enter\nidle\nkey Esc\nidle\nreport r.txt\n",
                   WithEnv({{"KLECKSO_BILDER", folder}}));
    EXPECT_EQ(browsed.exitCode, 124) << browsed.err;
    EXPECT_EQ(LastReport(browsed.cwd + "/r.txt")["cwd"], fs::canonical(folder).string() + "/SUB");

    WriteFileBytes(outside + "/DATEI", "x");
    struct Case {
        std::string folder, reason;
    };
    const Case cases[] = {
        {outside + "/DATEI", "ist kein Ordner"},
        {outside + "/DATEI/unter", "kann nicht angelegt werden: Not a directory"},
    };
    for (const Case& c : cases) {
        const RunResult run = RunSession("text HAUS\n", WithEnv({{"KLECKSO_BILDER", c.folder}}));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "kleckso: bilder = " + c.folder + ": " + c.reason + "\n");
    }
}

// Everything the pipe holds, once a writer has opened it.
void Drain(const std::string& pipe) {
    const int fd = open(pipe.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buffer[256];
    while (read(fd, buffer, sizeof buffer) > 0) {}
    close(fd);
}

// Q, Esc and the chord of all three buttons leave the screen as it was: no question.
TEST(ClassroomEnd, OnlyTheTeacherEndsTheProgram) {
    const RunResult run = RunWithSettings("setting ende = nein\n",
                                          "key q\nidle\nshot q.png\nkey Esc\nidle\nshot esc.png\n"
                                          "press LRM\nrelease\nidle\nshot chord.png\n"
                                          "click 100 100\nidle\nshot drawn.png\n");
    EXPECT_EQ(run.exitCode, 124) << run.err;
    for (const char* shot : {"q.png", "esc.png", "chord.png"})
        EXPECT_EQ(CountNonBlack(ShotIn(run, shot)), 0) << shot;
    EXPECT_EQ(ShotIn(run, "drawn.png").At(100, 100), 15) << "the main loop goes on";
}

// Ctrl+C in the terminal is no way out either; the program holds still at the second pipe
// while the signal comes, and its next poll sees it.
TEST(ClassroomEnd, CtrlCInTheTerminalAsksNothing) {
    const std::string pipes = MakeTempDir();
    ASSERT_EQ(mkfifo((pipes + "/ready").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((pipes + "/go").c_str(), 0600), 0);
    RunOptions options;
    std::atomic<int> pid{-1};
    options.started = [&](int p) { pid = p; };
    std::thread teacher([&] {
        Drain(pipes + "/ready");
        kill(pid, SIGINT);
        Drain(pipes + "/go");
    });
    const RunResult run = RunWithSettings(
        "setting ende = nein\n",
        "report " + pipes + "/ready\nreport " + pipes + "/go\nidle\nshot a.png\n", options);
    teacher.join();
    EXPECT_EQ(run.exitCode, 124) << run.err;
    EXPECT_EQ(CountNonBlack(ShotIn(run, "a.png")), 0) << "a question came";
}

std::string Stroke(int y) {
    return "move 100 " + std::to_string(y) + "\npress L\nmove 200 " + std::to_string(y) +
           "\nrelease\nidle\n";
}

bool Drawn(const Shot& shot, int y) {
    return shot.At(150, y) == 15;
}

// Ctrl+Z puts back the screen before the last stroke, clear or load, up to the steps kept;
// in a dialog it does nothing, and without the setting it is no key at all.
TEST(ClassroomUndo, StrokesClearsAndLoads) {
    const std::string cwd = MakeTempDir();
    WriteFileBytes(cwd + "/BILD.KL!", PictureFile({{300, 300, 12}}));
    const std::string script =
        Stroke(10) + Stroke(20) + "key #26\nidle\nshot a.png\n" + // the second stroke goes
        "key n\nidle\nkey j\nidle\nshot b.png\nkey #26\nidle\nshot c.png\n" + // the clear goes
        "key l\nidle\nkey Enter\nidle\nkey Enter\nidle\nshot d.png\nkey #26\nidle\nshot e.png\n" +
        "key f\nidle\nkey #26\nidle\nkey Esc\nidle\nshot f.png\n" + // nothing in a dialog
        "key #26\nidle\nkey #26\nidle\nshot g.png\n";               // back to the start
    const RunResult run = RunWithSettings("setting " + Undo + " = ja\n", script, WithEnv({}, cwd));
    EXPECT_EQ(run.exitCode, 124) << run.err;
    const Shot a = ShotIn(run, "a.png"), b = ShotIn(run, "b.png"), c = ShotIn(run, "c.png"),
               d = ShotIn(run, "d.png"), e = ShotIn(run, "e.png"), f = ShotIn(run, "f.png"),
               g = ShotIn(run, "g.png");
    EXPECT_TRUE(Drawn(a, 10) && !Drawn(a, 20));
    EXPECT_EQ(CountNonBlack(b), 0);
    EXPECT_EQ(c.pixels, a.pixels);
    EXPECT_EQ(d.At(300, 300), 12);
    EXPECT_EQ(e.pixels, a.pixels);
    EXPECT_EQ(f.pixels, a.pixels) << "Ctrl+Z in the colour picker";
    EXPECT_EQ(CountNonBlack(g), 0);

    const RunResult off = RunSession(Stroke(10) + "key #26\nidle\nshot a.png\n");
    EXPECT_TRUE(Drawn(ShotIn(off, "a.png"), 10)) << "no undo without the setting";
}

TEST(ClassroomUndo, OnlyTheLastStepsAreKept) {
    const RunResult run = RunWithSettings("setting " + Undo + " = ja\nsetting schritte = 2\n",
                                          Stroke(10) + Stroke(20) + Stroke(30) +
                                              "key #26 #26 #26\nidle\nshot a.png\n");
    EXPECT_EQ(run.exitCode, 124) << run.err;
    const Shot a = ShotIn(run, "a.png");
    EXPECT_TRUE(Drawn(a, 10) && !Drawn(a, 20) && !Drawn(a, 30));
}

// A session recorded and replayed: the settings that change what input does are in the
// recording's first lines, so its replay needs none of the machine's.
RunResult Replay(const std::string& recording, const std::string& cwd) {
    RunOptions o;
    o.cwd = cwd;
    o.env = {{"KLECKSO_SCRIPT", recording}};
    return RunKleckso(o);
}

TEST(ClassroomRecording, TheReplayTakesTheSettingsFromTheRecording) {
    const std::string cwd = MakeTempDir();
    const RunResult recorded =
        RunWithSettings("setting ende = nein\nsetting " + Undo + " = ja\n",
                        Stroke(10) + Stroke(20) + "key #26\nidle\nkey q\nidle\nshot a.png\n",
                        WithEnv({{"KLECKSO_RECORD", cwd + "/rec.script"}}));
    EXPECT_EQ(recorded.exitCode, 124) << recorded.err;
    const std::string recording = ReadFileBytes(cwd + "/rec.script");
    const std::string head = ScriptCommands(recording).substr(0, 200);
    EXPECT_EQ(head.substr(head.find('\n')), "\nsetting ende = nein\nsetting " + Undo + " = ja\n" +
                                                head.substr(head.find("key Enter")))
        << head;
    // The machine of the replay says otherwise; the recording decides.
    const std::string replayCwd = WithUserSettings("ende = ja\n" + Undo + " = nein\n");
    const RunResult replayed = Replay(cwd + "/rec.script", replayCwd);
    EXPECT_EQ(replayed.exitCode, 124) << replayed.err;
    EXPECT_EQ(ReadFileBytes(replayCwd + "/a.png"), ReadFileBytes(recorded.cwd + "/a.png"));
}

// Every setting written out as off is no setting at all: the same recording, screens and
// picture, byte for byte.
TEST(ClassroomRecording, EverySettingOffIsAsWithoutAny) {
    const std::string session = Stroke(10) + "press R\nrelease\nidle\nkey End Enter\nidle\n" +
                                Stroke(40) + "key h\nidle\nshot h.png\nkey Enter\nidle\n" +
                                "key s\nidle\ntext BILD\nkey Enter\nidle\nkey Enter\nidle\n" +
                                "key q\nidle\nshot q.png\nkey n\nidle\nshot a.png\n";
    const std::string off = "vollbild = nein\nbilder =\nende = ja\neinmal = nein\ndrucken = nein\n"
                            "drucker =\ndruckpause = 60\ndruckgrund = wei\xC3\x9F\n" +
                            Undo + " = nein\nschritte = 20\n";
    std::vector<RunResult> runs;
    for (const std::string& cwd : {MakeTempDir(), WithUserSettings(off)}) {
        runs.push_back(RunWithSettings("seed 7\n", session,
                                       WithEnv({{"KLECKSO_RECORD", cwd + "/rec.script"}}, cwd)));
        EXPECT_EQ(runs.back().exitCode, 124) << runs.back().err;
    }
    EXPECT_EQ(ScriptCommands(ReadFileBytes(runs[0].cwd + "/rec.script")),
              ScriptCommands(ReadFileBytes(runs[1].cwd + "/rec.script")));
    for (const char* file : {"h.png", "q.png", "a.png", "BILD.KL!"})
        EXPECT_EQ(ReadFileBytes(runs[0].cwd + "/" + file), ReadFileBytes(runs[1].cwd + "/" + file))
            << file;
}

// The first start holds the folder while it waits at the second of two named pipes; a second
// start for the same folder asks it to the front and ends, and the first goes on to its end.
TEST(ClassroomOnce, ASecondStartEndsAndTheFirstGoesOn) {
    const std::string folder = MakeTempDir();
    const std::string pipes = MakeTempDir();
    ASSERT_EQ(mkfifo((pipes + "/ready").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((pipes + "/go").c_str(), 0600), 0);
    const Env env = {{"KLECKSO_EINMAL", "ja"}, {"KLECKSO_BILDER", folder}};
    RunResult first;
    std::thread firstRun([&] {
        first =
            RunSession("report " + pipes + "/ready\nreport " + pipes + "/go\nidle\n", WithEnv(env));
    });
    Drain(pipes + "/ready");
    const RunResult second = RunSession("", WithEnv(env));
    Drain(pipes + "/go");
    firstRun.join();
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_NE(second.err.find("kleckso: einmal: KLECKSO l\xC3\xA4uft schon in " +
                              fs::canonical(folder).string()),
              std::string::npos)
        << second.err;
    EXPECT_NE(second.err.find(": nach vorn geholt"), std::string::npos) << second.err;
    EXPECT_EQ(first.exitCode, 124) << "the first is not ended by the second: " << first.err;

    // Now that the first has ended, its lock is gone with it.
    const RunResult third = RunSession("", WithEnv(env));
    EXPECT_EQ(third.exitCode, 124) << third.err;
}

} // namespace
