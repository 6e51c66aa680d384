// The program among the other programs of a Linux desktop, end to end: paths and switches on the
// command line, help and version, the directory it works in, the file errors told on standard
// error, the driver file in any case of its name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/startup.h"
#include "shell_checks.h"

using namespace kleckso;

namespace {

namespace fs = std::filesystem;

const std::string Notice(NoticeLineText);

TEST(CommandLine, EachParameterMeansWhatTheSwitchRuleSays) {
    // "@" stands for the absolute path of the directory the run starts in.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        int rows;   // of the shot
        int colour; // at (100, 50): which picture was loaded, 0 for none
    };
    const std::vector<Case> cases = {
        {{"/V"}, 124, 480, 0},
        {{"/e"}, 124, 350, 0},
        {{"/L"}, 124, 200, 0},
        {{"@/Bilder/HAUS.KL!"}, 124, 480, 12},
        {{"@/Bilder/haus"}, 124, 480, 12},
        {{"@/BILDER/Haus.kl!"}, 124, 480, 12},
        {{"/E", "@/Bilder/HAUS.KL!"}, 124, 350, 12},
        {{"@/Bilder/HAUS.KL!", "/L"}, 124, 200, 12},
        {{"Bilder/HAUS"}, 124, 480, 12},
        {{"bilder/haus.kl!"}, 124, 480, 12},
        {{"HAUS"}, 124, 480, 3},
        {{"/X"}, 1, 0, 0},
        {{"/HAUS"}, 1, 0, 0},
        {{"@/Bilder/HAUS.KL!", "/Q"}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string cwd = MakeTempDir();
        fs::create_directory(cwd + "/Bilder");
        WriteFileBytes(cwd + "/Bilder/HAUS.KL!", PictureFile({{100, 50, 12}}));
        WriteFileBytes(cwd + "/HAUS.KL!", PictureFile({{100, 50, 3}}));
        std::vector<std::string> args;
        for (std::string arg : c.args) {
            if (arg.starts_with('@')) arg = cwd + arg.substr(1);
            args.push_back(arg);
        }
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The first key ends the greeting, or the notice of another resolution before it.
        const RunResult run =
            RunKleckso(Options("idle\nkey Enter\nidle\nshot s.png\n", args, "", cwd));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        if (c.exitCode != 124) {
            EXPECT_TRUE(run.out.starts_with("KLECKSO! " + Notice + "\n\n KLECKSO! [Datei"))
                << run.out;
            continue;
        }
        const Shot shot = ShotIn(run, "s.png");
        EXPECT_EQ(shot.height, c.rows);
        EXPECT_EQ(shot.At(100, 50), c.colour);
    }
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputBeforeAnythingElse) {
    const std::string version = "KLECKSO! " + Notice + "\n";
    struct Case {
        std::vector<std::string> args;
        bool help; // else the version
    };
    const std::vector<Case> cases = {
        {{"--help"}, true},           {{"-h"}, true},         {{"bild", "--help"}, true},
        {{"/X", "-h"}, true},         {{"--version"}, false}, {{"/V", "--version"}, false},
        {{"--version", "-h"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Without a script there is no mouse, and no adapter either: neither is asked for.
        const RunResult run = RunKleckso(Options("", c.args, "none"));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        if (c.help) {
            EXPECT_TRUE(run.out.starts_with(version + "\n KLECKSO! [Datei[.KL!]] [/V|/E|/L]\n"))
                << run.out;
        } else {
            EXPECT_EQ(run.out, version);
        }
    }
}

TEST(StartDirectory, OpenedWithAPictureTheProgramWorksBesideIt) {
    struct Case {
        const char* startDir; // KLECKSO_START_DIR; nullptr: unset
        std::string arg;      // "@": the directory the run starts in
        bool besideThePicture;
    };
    const std::vector<Case> cases = {
        {nullptr, "@/Bilder/HAUS.KL!", false},  {"current", "@/Bilder/HAUS.KL!", false},
        {"picture", "@/Bilder/HAUS.KL!", true}, {"picture", "Bilder/HAUS.KL!", true},
        {"picture", "@/BILDER/haus", false},    {"picture", "@/Nirgends/HAUS.KL!", false},
    };
    // Waits in the main loop, saves as NEU, acknowledges the success.
    const std::string script = "idle\nkey Enter\nidle\nreport r.txt\nshot s.png\n"
                               "key s\nidle\ntext NEU\nkey Enter\nidle\nkey Enter\nidle\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.startDir ? c.startDir : "unset") + " " + c.arg);
        const std::string cwd = MakeTempDir();
        fs::create_directory(cwd + "/Bilder");
        WriteFileBytes(cwd + "/Bilder/HAUS.KL!", PictureFile({{100, 50, 12}}));
        // A picture that is not there is reported before the greeting.
        const std::string lead = c.arg.find("Nirgends") != std::string::npos ? "idle\nkey x\n" : "";
        RunOptions options = Options(
            lead + script, {c.arg.starts_with('@') ? cwd + c.arg.substr(1) : c.arg}, "", cwd);
        if (c.startDir) options.env = {{"KLECKSO_START_DIR", c.startDir}};
        const RunResult run = RunKleckso(options);
        EXPECT_EQ(run.exitCode, 124) << run.err;
        const std::string worksIn = c.besideThePicture ? cwd + "/Bilder" : cwd;
        EXPECT_EQ(LastReport(cwd + "/r.txt").at("cwd"), fs::canonical(worksIn).string());
        EXPECT_TRUE(fs::exists(worksIn + "/NEU.KL!"));
        EXPECT_EQ(fs::exists(cwd + "/Bilder/NEU.KL!") && fs::exists(cwd + "/NEU.KL!"), false);
    }

    RunOptions bad = Options("idle\n", {}, "");
    bad.env = {{"KLECKSO_START_DIR", "home"}};
    const RunResult refused = RunKleckso(bad);
    EXPECT_EQ(refused.exitCode, 125);
    EXPECT_NE(refused.err.find("KLECKSO_START_DIR=home"), std::string::npos) << refused.err;
}

TEST(FileErrors, EveryCodeTheErrorBoxShowsIsToldOnceOnStandardError) {
    struct Case {
        std::vector<std::string> args;
        std::string keys; // script lines after the greeting
        std::string file; // under the run's directory
        std::string reason;
    };
    const std::string save = "key s\nidle\ntext RO\nkey Enter\nidle\nkey Enter\nidle\n";
    const std::vector<Case> cases = {
        {{"NONE"}, "", "/NONE.KL!", "No such file or directory"},
        {{"sub/none"}, "", "/SUB/NONE.KL!", "No such file or directory"},
        {{"SHORT"}, "", "/SHORT.KL!", "The file ends within a record"},
        {{"DIR"}, "", "/DIR.KL!", "Permission denied"},
        {{"TEXT"}, "", "/TEXT.KL!", "no picture header"},
        {{}, save, "/RO.KL!", "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string cwd = MakeTempDir();
        WriteFileBytes(cwd + "/SHORT.KL!", std::string("\x09\x00\x02\x00\xFF\x01\x00", 7));
        fs::create_directory(cwd + "/DIR.KL!");
        WriteFileBytes(cwd + "/TEXT.KL!", "hello world");
        WriteFileBytes(cwd + "/RO.KL!", PictureFile({}));
        chmod((cwd + "/RO.KL!").c_str(), 0444);
        // The error box at start-up, then the greeting.
        const RunResult run = RunKleckso(Options(
            "idle\nshot e.png\nkey Enter\nidle\nkey Enter\nidle\n" + c.keys, c.args, "", cwd));
        EXPECT_EQ(run.exitCode, 124);
        const std::string path = fs::canonical(cwd).string() + c.file;
        EXPECT_EQ(run.err, "kleckso: " + path + ": " + c.reason + "\nscript ended\n");
    }
}

TEST(DriverFile, TheOneInTheCurrentDirectoryIsFoundInAnyCaseOfItsName) {
    if (fs::exists(KLECKSO_INSTALLED_DATA_DIR "/KLECKSO.DRV"))
        GTEST_SKIP() << "an installed driver file would be found";
    const std::string good = ReadFileBytes(std::string(KLECKSO_SOURCE_DIR) + "/data/KLECKSO.DRV");
    struct Case {
        std::string name, text;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"kleckso.drv", good, 124},
        {"Kleckso.Drv", good, 124},
        {"kleckso.drv", "KLECKSO.DRV kaputt\nFarbe 0 000000\n", 4},
        {"KLECKSO.drv", "", 4},
    };
    RunOptions options = Options("idle\n");
    options.binary = LoneCopyOfTheProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.exitCode));
        options.cwd = MakeTempDir();
        WriteFileBytes(options.cwd + "/" + c.name, c.text);
        const RunResult run = RunKleckso(options);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        if (c.exitCode == 4) {
            EXPECT_TRUE(run.out.starts_with(Notice + "\n\r\a")) << run.out;
            EXPECT_NE(run.out.find("KLECKSO.DRV"), std::string::npos) << run.out;
        }
    }
}

} // namespace
