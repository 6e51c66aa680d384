// Start-up end to end: console messages, exit codes, modes, the start-up picture, and the
// settings and script rules the program is driven by.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/graph.h"
#include "shell/startup.h"
#include "shell_checks.h"

using namespace kleckso;

namespace {

// Usage is joined from this string, and objects in one source file are initialised in the order
// they are defined, so it has to stay above Usage.
const std::string Notice(NoticeLineText);
// Compared whole with the program's output, so a changed blank or line break in the help text
// fails the test.
const std::string Usage = "KLECKSO! " + Notice +
                          "\n"
                          "\n"
                          " KLECKSO! [Datei[.KL!]] [/V|/E|/L]\n"
                          "\n"
                          "          Datei  Zu ladende Datei\n"
                          "          /V     VGA 640x480\n"
                          "          /E     EGA 640x350\n"
                          "          /L     EGA 640x200\n"
                          "\n";

// Stops short of the main loop: the program waits in the greeting, then the script ends.
const std::string WaitInGreeting = "idle\nshot s.png\nreport r.txt\n";

TEST(StartupConsole, NoticeLineFitsTheHelpBox) {
    EXPECT_LE(NoticeLineText.size(), 46u);
    // Where char is signed, a byte from 128 up is negative and would fail the comparison, so the
    // cast is needed for umlauts to pass and control characters to fail.
    for (char ch : NoticeLineText) EXPECT_GE(static_cast<uint8_t>(ch), 32);
}

TEST(StartupConsole, UnrecognisedSwitchPrintsUsageAndExits1) {
    // A valid switch does not rescue a bad one, whether it stands before or after it. "/V " with a
    // trailing blank and "/" alone count as unrecognised too.
    const std::vector<std::vector<std::string>> cases = {
        {"/X"},
        {"/Vx"},
        {"/vga"},
        {"/"},
        {"/V "},
        {"/X", "/V"},
        {"/X", "bild"},
        {"bild", "/Z"},
        {"/E", "/q", "/L"},
        {"/X", "/home/bild"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const RunResult run = RunKleckso(Options("idle\n", args));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, Usage);
        EXPECT_EQ(run.err, "");
    }
}

TEST(StartupConsole, MissingMouseExits2BeforeAdapterAndSwitches) {
    struct Case {
        std::string adapter;
        std::vector<std::string> args;
    };
    // Three of the cases carry a second fault with an exit code of its own: adapter "none" gives
    // 3, "/X" gives 1 and "/V" on an EGA gives 4. Getting 2 for them shows that the mouse is
    // checked first.
    const std::vector<Case> cases = {{"", {}}, {"none", {}}, {"vga", {"/X"}}, {"ega", {"/V"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter + " " + testing::PrintToString(c.args));
        // Headless without a script there is no mouse.
        const RunResult run = RunKleckso(Options("", c.args, c.adapter));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "KLECKSO! " + Notice + "\n\r\aMaus-Fehler!\n");
    }
}

// With "/X" the usage and exit code 1 would follow if switches were read first; 3 shows that the
// adapter check comes before them.
TEST(StartupConsole, UnsuitableAdapterExits3BeforeSwitches) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"/V"}, {"/X"}, {"bild"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const RunResult run = RunKleckso(Options("idle\n", args, "none"));
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.out, "KLECKSO! " + Notice + "\n\r\aVGA oder EGA erforderlich!\n");
    }
}

TEST(StartupConsole, ForcedModeTheAdapterLacksExits4WithTheGraphicsMessage) {
    // Unlike the mouse and adapter messages, this one has no "KLECKSO! " before the notice.
    // GraphErrorMsg gives code page 437 text, which is converted because the program's console
    // output is UTF-8.
    const std::string expected =
        Notice + "\n\r\a" + Cp437ToUtf8(GraphErrorMsg(grInvalidMode)) + "\n";
    struct Case {
        std::string adapter, option;
    };
    // An EGA has no 480-line mode, and the ega64 adapter lacks the 350-line one as well, so "/E"
    // fails there although it is the EGA switch. "/L" does work on it, as
    // SwitchesOverrideTheDetectedMode shows.
    for (const Case& c : std::vector<Case>{{"ega", "/V"}, {"ega64", "/v"}, {"ega64", "/E"}}) {
        SCOPED_TRACE(c.adapter + " " + c.option);
        const RunResult run = RunKleckso(Options("idle\n", {c.option}, c.adapter));
        EXPECT_EQ(run.exitCode, 4);
        EXPECT_EQ(run.out, expected);
    }
}

// A copy of the program in a directory of its own, so that no driver file lies beside it.
TEST(StartupConsole, DriverFileIsTakenFromTheCurrentDirectoryOrStartFails) {
    if (std::filesystem::exists(KLECKSO_INSTALLED_DATA_DIR "/KLECKSO.DRV"))
        GTEST_SKIP() << "an installed driver file would be found";
    const std::string binary = LoneCopyOfTheProgram();

    RunOptions options = Options("idle\n");
    options.binary = binary;
    // First run: no driver file can be found. The message is pinned only at its start and end and
    // by the file name it must contain, so the wording between may change.
    const RunResult missing = RunKleckso(options);
    EXPECT_EQ(missing.exitCode, 4);
    ASSERT_TRUE(missing.out.starts_with(Notice + "\n\r\a")) << missing.out;
    EXPECT_TRUE(missing.out.ends_with("\n"));
    EXPECT_NE(missing.out.find("KLECKSO.DRV"), std::string::npos) << missing.out;

    const std::string cwd = MakeTempDir();
    // Second run: a file of the right name but with unusable contents ends with the same exit code
    // as a missing one.
    WriteFileBytes(cwd + "/KLECKSO.DRV", "not a driver file\n");
    options.cwd = cwd;
    const RunResult malformed = RunKleckso(options);
    EXPECT_EQ(malformed.exitCode, 4);
    EXPECT_TRUE(malformed.out.starts_with(Notice + "\n\r\a")) << malformed.out;

    // Third run: the real driver file overwrites the bad one in the same directory, so its
    // contents are all that differs from the run before.
    WriteFileBytes(cwd + "/KLECKSO.DRV",
                   ReadFileBytes(std::string(KLECKSO_SOURCE_DIR) + "/data/KLECKSO.DRV"));
    const RunResult found = RunKleckso(options);
    // 124 is the code for a script that ran out while the program waited, so reaching it means
    // that start-up succeeded.
    EXPECT_EQ(found.exitCode, 124) << found.out << found.err;
    EXPECT_EQ(found.out, "");
}

TEST(StartupModes, SwitchesOverrideTheDetectedMode) {
    struct Case {
        std::vector<std::string> args;
        std::string adapter;
        int height;
    };
    // With no switch the adapter decides: 480 lines for VGA, 350 for EGA, 200 for ega64. Of
    // several switches the last one wins, so "/e", "/v", "/E" ends at 350.
    const std::vector<Case> cases = {
        {{}, "", 480},           {{}, "vga", 480},        {{}, "ega", 350},
        {{}, "ega64", 200},      {{"/e"}, "vga", 350},    {{"/E"}, "vga", 350},
        {{"/l"}, "vga", 200},    {{"/L"}, "ega", 200},    {{"/L"}, "ega64", 200},
        {{"/V", "/L"}, "", 200}, {{"/L", "/v"}, "", 480}, {{"/e", "/v", "/E"}, "", 350},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter + " " + testing::PrintToString(c.args));
        const RunResult run = RunKleckso(Options(WaitInGreeting, c.args, c.adapter));
        EXPECT_EQ(run.exitCode, 124) << run.err;
        const Shot shot = ShotIn(run, "s.png");
        EXPECT_EQ(shot.width, 640);
        EXPECT_EQ(shot.height, c.height);
        const auto report = LastReport(run.cwd + "/r.txt");
        EXPECT_EQ(report.at("x"), "319");
        // The start position is the middle of the screen, rounded down: y is 239 for 480 lines,
        // 174 for 350 and 99 for 200.
        EXPECT_EQ(report.at("y"), std::to_string((c.height - 1) / 2));
        EXPECT_EQ(report.at("yrange"), "0.." + std::to_string(c.height - 1));
    }
}

TEST(PlatformSettings, BadSettingExits125BeforeAnythingElse) {
    struct Case {
        std::string name, value;
    };
    const std::vector<Case> cases = {{"KLECKSO_DISPLAY", "screen"},
                                     {"KLECKSO_ADAPTER", "cga"},
                                     {"KLECKSO_SCRIPT", "/nonexistent/kleckso/script.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "=" + c.value);
        // An unrecognised switch would otherwise print the usage.
        RunOptions options = Options("idle\n", {"/X"});
        options.env = {{c.name, c.value}};
        // Empty standard output shows that the setting was rejected before the switches were
        // looked at; the message on standard error has to give both the setting's name and its
        // value.
        const RunResult run = RunKleckso(options);
        EXPECT_EQ(run.exitCode, 125);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.name), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.value), std::string::npos) << run.err;
    }
}

TEST(PlatformSettings, BadScriptLineExits125WithItsLineNumber) {
    struct Case {
        std::string script;
        int line;
    };
    const std::vector<Case> cases = {
        {"idle\nfly 1 2\n", 2},
        {"# a comment\n\n   \nmove 10\n", 4},
        {"press X\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const RunResult run = RunKleckso(Options(c.script, {"/X"}));
        EXPECT_EQ(run.exitCode, 125);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("line " + std::to_string(c.line)), std::string::npos) << run.err;
    }
}

TEST(ScriptEnd, WaitingAfterTheLastCommandExits124) {
    // The third script leaves the greeting with Enter, so the end is also met in a wait after it.
    for (const std::string script : {"idle\n", "# nothing to do\n", "key Enter\nidle\n"}) {
        SCOPED_TRACE(script);
        const RunResult run = RunKleckso(Options(script));
        EXPECT_EQ(run.exitCode, 124);
        EXPECT_NE(run.err.find("script ended"), std::string::npos) << run.err;
    }
}

TEST(PictureName, UpperCasedAndExtensionRemovedFromFiveCharacters) {
    struct Case {
        std::string parameter, name;
    };
    // The extension goes once, in any case, and only if something stands before it: "a.kl!" has
    // five characters and becomes "A", while ".kl!" has four and stays. Directories are
    // upper-cased as well, and 300 letters come back uncut. The "\x81" literals are split because
    // the b and e after them would be read as further hex digits.
    const std::vector<Case> cases = {
        {"bild", "BILD"},
        {"bild.kl!", "BILD"},
        {"BILD.KL!", "BILD"},
        {"Bild.Kl!", "BILD"},
        {"BILD.KLX", "BILD.KLX"},
        {"bild.kl!.kl!", "BILD.KL!"},
        {"a.kl!", "A"},
        {".KL!", ".KL!"},
        {".kl!", ".KL!"},
        {"bild.kl", "BILD.KL"},
        {"sub/bild.kl!", "SUB/BILD"},
        {"\x81"
         "ber.kl!",
         "\x81"
         "BER"}, // only a to z change
        {"", ""},
        {std::string(251, 'a') + ".kl!", std::string(251, 'A')},
        {std::string(300, 'b') + ".kl!", std::string(300, 'B')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PictureNameFromParameter(c.parameter), c.name) << c.parameter;
}

TEST(StartupPicture, TheParameterNamesTheFileLoaded) {
    // Each file marks (100, 50) with its own colour; one pixel lies under the greeting.
    const std::vector<std::pair<std::string, int>> files = {
        {"BILD.KL!", 12}, {"BILD.KLX.KL!", 10}, {".KL!.KL!", 9}, {"A.KL!", 14}, {"OTHER.KL!", 3}};
    struct Case {
        std::vector<std::string> args;
        int colour; // at (100, 50) after start-up
    };
    // ".KL!" is appended to the shortened name, so "BILD.KLX" opens BILD.KLX.KL! and ".kl!" opens
    // .KL!.KL!. Of two names the last counts, and switches may stand on either side of a name.
    const std::vector<Case> cases = {
        {{"bild.kl!"}, 12},
        {{"BILD.KL!"}, 12},
        {{"bild"}, 12},
        {{"BILD.KLX"}, 10},
        {{".KL!"}, 9},
        {{".kl!"}, 9},
        {{"a.kl!"}, 14},
        {{"bild", "other.kl!"}, 3},
        {{"/L", "bild", "/V"}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const std::string cwd = MakeTempDir();
        // All five files are present in each run, so a wrongly built name shows up as another
        // file's colour.
        for (const auto& [name, colour] : files)
            WriteFileBytes(cwd + "/" + name, PictureFile({{100, 50, colour}, {319, 239, colour}}));
        const RunResult run =
            RunKleckso(Options("idle\nkey Enter\nidle\nshot s.png\n", c.args, "", cwd));
        EXPECT_EQ(run.exitCode, 124) << run.err;
        const Shot shot = ShotIn(run, "s.png");
        ASSERT_EQ(shot.height, 480);
        EXPECT_EQ(shot.At(100, 50), c.colour);
        EXPECT_EQ(shot.At(319, 239), c.colour) << "the greeting must leave the picture as it was";
        // Just the picture's two pixels may remain, so nothing of the greeting is left behind.
        EXPECT_EQ(CountNonBlack(shot), 2);
    }
}

TEST(StartupPicture, AMissingPictureIsReportedWithThePointerHidden) {
    const std::string cwd = MakeTempDir();
    WriteFileBytes(cwd + "/BILD.KL!", PictureFile({{100, 50, 12}}));
    // The extension stays on BILD.KLX, so BILD.KLX.KL! is asked for.
    const RunResult run = RunKleckso(Options("idle\nshot e.png\nreport e.txt\n"
                                             "key Enter\nidle\nshot g.png\nreport g.txt\n",
                                             {"BILD.KLX"}, "", cwd));
    EXPECT_EQ(run.exitCode, 124) << run.err;

    const Shot error = ShotIn(run, "e.png");
    EXPECT_EQ(BoundsOf(error, 7), (Rect{25, 25, 173, 45})) << "Datei-Fehler 2 !";
    EXPECT_EQ(error.At(100, 50), 0);
    EXPECT_EQ(LastReport(run.cwd + "/e.txt").at("cursor"), "hidden");

    // Then the greeting, with centred text and the solid grey fill set again.
    const Shot greeting = ShotIn(run, "g.png");
    const auto box = BoundsOf(greeting, 7);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->y1, 229);
    EXPECT_EQ(box->y2, 249);
    // The box is centred on (319, 239) whatever the width of its text: x1 + x2 is 638, and 229 +
    // 249 is 478.
    EXPECT_EQ(box->x1 + box->x2, 2 * 319);
    const auto report = LastReport(run.cwd + "/g.txt");
    EXPECT_EQ(report.at("justify"), "1,1");
    EXPECT_EQ(report.at("fill"), "1,7");
    EXPECT_EQ(report.at("cursor"), "shown");
    EXPECT_EQ(report.at("x"), "319");
    EXPECT_EQ(report.at("y"), "239");
}

} // namespace
