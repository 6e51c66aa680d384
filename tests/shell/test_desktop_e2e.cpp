// The program among the other programs of a Linux desktop, end to end: paths and switches on the
// command line, help and version, the directory it works in, the file errors told on standard
// error, the driver file in any case of its name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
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

// A chain of directories under base whose whole path is longer than a path may be, made (and
// removed) one step at a time, as no single path could name them.
class DirectoryChain {
  public:
    DirectoryChain(const std::string& base, const std::string& name, int depth) : name_(name) {
        fds_.push_back(open(base.c_str(), O_RDONLY | O_DIRECTORY));
        for (int i = 0; i < depth; ++i) {
            mkdirat(fds_.back(), name.c_str(), 0755);
            fds_.push_back(openat(fds_.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
        }
    }
    ~DirectoryChain() {
        for (std::size_t i = fds_.size() - 1; i > 0; --i) {
            close(fds_[i]);
            unlinkat(fds_[i - 1], name_.c_str(), AT_REMOVEDIR);
        }
        close(fds_.front());
    }
    int Deepest() const { return fds_.back(); }

  private:
    std::string name_;
    std::vector<int> fds_;
};

std::string Lower(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// Every parameter is read whole: a path longer than 255 characters names its own file, not the
// one its first 255 characters would, and a path longer than the system allows is not found
// (code 3, as DOS gives for a path it cannot find). Any number of parameters start at once; of
// more than the platform reports (65,535), those it reports are read.
TEST(CommandLine, LongPathsAndManyParametersAreReadWhole) {
    const std::string cwd = MakeTempDir();
    // A relative path of 310 characters, and where its first 255 would lead.
    const std::string relative =
        std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    fs::create_directories(cwd + "/" + relative);
    WriteFileBytes(cwd + "/" + relative + "/bild.kl!", PictureFile({{100, 50, 12}}));
    const std::string relativeParameter = relative + "/bild.kl!";
    WriteFileBytes(cwd + "/" + relativeParameter.substr(0, 255) + ".KL!",
                   PictureFile({{100, 50, 4}}));
    // An absolute path of over 300 characters in upper case on disk, given in lower case.
    const std::string upper = std::string(150, 'D') + "/" + std::string(150, 'E');
    fs::create_directories(cwd + "/" + upper);
    WriteFileBytes(cwd + "/" + upper + "/HAUS.KL!", PictureFile({{100, 50, 14}}));
    // A picture at the end of a path of over 4,500 characters.
    const DirectoryChain chain(cwd, std::string(250, 'f'), 18);
    const int picture = openat(chain.Deepest(), "TIEF.KL!", O_WRONLY | O_CREAT, 0644);
    const std::string tiefBytes = PictureFile({{100, 50, 9}});
    ASSERT_EQ(write(picture, tiefBytes.data(), tiefBytes.size()), ssize_t(tiefBytes.size()));
    close(picture);
    std::string deep = cwd;
    for (int i = 0; i < 18; ++i) deep += "/" + std::string(250, 'f');
    ASSERT_GT(deep.size(), std::size_t(PATH_MAX));

    const std::vector<std::string> lastDecides(65535, "/V");
    std::vector<std::string> withLast = lastDecides;
    withLast.back() = "/L";
    std::vector<std::string> beyond = lastDecides;
    beyond.back() = "/E";
    beyond.resize(70000, "/L"); // past what the platform reports, so not read

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int rows;
        int colour;                     // at (100, 50); -1: the error box of a path not found
        const char* startDir = nullptr; // KLECKSO_START_DIR
    };
    const std::vector<Case> cases = {
        {"a long relative path", {relativeParameter}, 480, 12},
        {"a long absolute path in lower case", {Lower(cwd + "/" + upper + "/haus.kl!")}, 480, 14},
        {"a path over the system's limit", {deep + "/TIEF"}, 480, -1},
        {"a long path, beside the picture", {relativeParameter}, 480, 12, "picture"},
        {"a path over the limit, beside the picture", {deep + "/TIEF"}, 480, -1, "picture"},
        {"65,535 parameters", withLast, 200, 0},
        {"70,000 parameters", beyond, 350, 0},
    };
    // The error box of a path that cannot be found, to compare with.
    const Shot notFound =
        ShotIn(RunKleckso(Options("idle\nshot e.png\n", {"nirgends/bild"}, "", cwd)), "e.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options = Options(
            "idle\nshot e.png\nkey Enter\nidle\nkey Enter\nidle\nshot s.png\n", c.args, "", cwd);
        if (c.startDir) options.env = {{"KLECKSO_START_DIR", c.startDir}};
        const RunResult run = RunKleckso(options);
        EXPECT_EQ(run.exitCode, 124) << run.err.substr(0, 200);
        const Shot shot = ShotIn(run, "s.png");
        EXPECT_EQ(shot.height, c.rows);
        if (c.colour >= 0) {
            EXPECT_EQ(shot.At(100, 50), c.colour);
            continue;
        }
        EXPECT_EQ(ShotIn(run, "e.png").pixels, notFound.pixels) << "Datei-Fehler 3 !";
        // A name that cannot be resolved is told as the program asked for it.
        EXPECT_EQ(run.err, "kleckso: " + PictureNameFromParameter(deep) +
                               "/TIEF.KL!: File name too long\nscript ended\n");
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

// The file manager hands over the file's own path, whatever its name: a picture known by its
// header alone, a name with no code page 437 form, one case of two. It is loaded as it is on
// disk, and the program works beside it.
TEST(StartDirectory, TheFileTheDesktopHandsOverIsLoadedAsItIsOnDisk) {
    const std::vector<std::pair<std::string, int>> files = {{"bild", 12},
                                                            {"\xC5\x81\xC3\xB3"
                                                             "d\xC5\xBA.KL!",
                                                             10},
                                                            {"Haus.KL!", 9},
                                                            {"HAUS.KL!", 3}};
    for (const char* startDir : {"picture", "current"}) {
        for (const auto& [name, colour] : files) {
            SCOPED_TRACE(std::string(startDir) + " " + name);
            const std::string cwd = MakeTempDir();
            fs::create_directory(cwd + "/Bilder");
            for (const auto& [other, otherColour] : files)
                WriteFileBytes(cwd + "/Bilder/" + other, PictureFile({{100, 50, otherColour}}));
            RunOptions options = Options("idle\nkey Enter\nidle\nreport r.txt\nshot s.png\n",
                                         {cwd + "/Bilder/" + name}, "", cwd);
            options.env = {{"KLECKSO_START_DIR", startDir}};
            const RunResult run = RunKleckso(options);
            EXPECT_EQ(run.exitCode, 124) << run.err;
            EXPECT_EQ(ShotIn(run, "s.png").At(100, 50), colour);
            const std::string worksIn = startDir == std::string("picture") ? cwd + "/Bilder" : cwd;
            EXPECT_EQ(LastReport(cwd + "/r.txt").at("cwd"), fs::canonical(worksIn).string());
        }
    }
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

// The current directory's file, by its exact name and then in any case, is never passed over for
// the one beside the program: a broken one ends the start there too.
TEST(DriverFile, TheOneInTheCurrentDirectoryIsFoundInAnyCaseOfItsName) {
    if (fs::exists(KLECKSO_INSTALLED_DATA_DIR "/KLECKSO.DRV"))
        GTEST_SKIP() << "an installed driver file would be found";
    const std::string good = ReadFileBytes(std::string(KLECKSO_SOURCE_DIR) + "/data/KLECKSO.DRV");
    const std::string broken = "KLECKSO.DRV kaputt\nFarbe 0 000000\n";
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {{{"kleckso.drv", good}}, 124},
        {{{"Kleckso.Drv", good}}, 124},
        {{{"kleckso.drv", broken}}, 4},
        {{{"KLECKSO.drv", ""}}, 4},
        {{{"KLECKSO.DRV", broken}, {"kleckso.drv", good}}, 4},
        {{{"KLECKSO.DRV", good}, {"kleckso.drv", broken}}, 124},
    };
    const std::string lone = LoneCopyOfTheProgram();
    for (const std::string& binary : {lone, std::string(KLECKSO_BINARY)}) {
        for (const Case& c : cases) {
            RunOptions options = Options("idle\n");
            options.binary = binary;
            options.cwd = MakeTempDir();
            std::string names;
            for (const auto& [name, text] : c.files) {
                WriteFileBytes(options.cwd + "/" + name, text);
                names += name + " ";
            }
            SCOPED_TRACE(binary + ": " + names + std::to_string(c.exitCode));
            const RunResult run = RunKleckso(options);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
            if (c.exitCode == 4) {
                EXPECT_TRUE(run.out.starts_with(Notice + "\n\r\a")) << run.out;
                EXPECT_NE(run.out.find("KLECKSO.DRV"), std::string::npos) << run.out;
            }
        }
    }
}

} // namespace
