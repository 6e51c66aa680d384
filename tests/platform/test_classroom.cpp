// The classroom settings as the files and the environment give them, a script's head, and the
// page a print hands to the printer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/classroom.h"
#include "platform/files/pdf_file.h"
#include "platform/services/classroom_start.h"
#include "platform/services/script_commands.h"
#include "printed_page.h"
#include "run_kleckso.h"

using namespace kleckso;

namespace {

// The describing lines of the settings, name to "value # source".
std::map<std::string, std::string> Described(const ClassroomReading& reading) {
    std::map<std::string, std::string> lines;
    const std::string text = DescribeSettings(reading);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t equals = line.find(" = ");
        std::string rest = line.substr(equals + 3);
        const std::size_t hash = rest.find('#');
        std::string value = rest.substr(0, hash);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        lines[line.substr(0, equals)] = value + " # " + rest.substr(hash + 2);
    }
    return lines;
}

TEST(ClassroomSettings, EachSettingOnAndOffAndEveryFault) {
    struct Case {
        std::string text;
        std::string error; // empty: read; else the start of the message
        std::string name, described;
    };
    const std::string u = "r\xC3\xBC"
                          "ckg\xC3\xA4ngig";
    const Case cases[] = {
        {"vollbild = ja\n", "", "vollbild", "ja # F Zeile 1"},
        {"vollbild=nein", "", "vollbild", "nein # F Zeile 1"},
        {"# Klasse 1b\n\n  bilder = /srv/klasse 1b  \n", "", "bilder",
         "/srv/klasse 1b # F Zeile 3"},
        {"ende = nein\r\n", "", "ende", "nein # F Zeile 1"},
        {"einmal = JA\n", "", "einmal", "ja # F Zeile 1"},
        {"drucken = ja\n", "", "drucken", "ja # F Zeile 1"},
        {"drucker = Laser_Raum_12\n", "", "drucker", "Laser_Raum_12 # F Zeile 1"},
        {"druckpause = 0\n", "", "druckpause", "0 # F Zeile 1"},
        {"", "", "druckgrund", "wei\xC3\x9F # Vorgabe"},
        {"druckgrund = Schwarz\n", "", "druckgrund", "schwarz # F Zeile 1"},
        {"druckgrund = schwarz\ndruckgrund = weiss\n", "", "druckgrund", "wei\xC3\x9F # F Zeile 2"},
        {u + " = ja\n", "", u, "ja # F Zeile 1"},
        {"rueckgaengig = ja\n", "", u, "ja # F Zeile 1"},
        {"schritte = 100\n", "", "schritte", "100 # F Zeile 1"},
        {"ende = nein\nende = ja\n", "", "ende", "ja # F Zeile 2"},
        {"", "", "schritte", "20 # Vorgabe"},
        {"farbe = rot\n", "line 1: unknown setting \"farbe\"", "", ""},
        {"\nvollbild\n", "line 2: expected \"name = value\"", "", ""},
        {"vollbild = vielleicht\n", "line 1: vollbild: \"vielleicht\" is not ja or nein", "", ""},
        {"schritte = 0\n", "line 1: schritte: \"0\" is not a number from 1 to 100", "", ""},
        {"schritte = 101\n", "line 1: schritte: \"101\"", "", ""},
        {"schritte = 5x\n", "line 1: schritte: \"5x\"", "", ""},
        {"druckpause = -1\n", "line 1: druckpause: \"-1\"", "", ""},
        {"drucker = Raum 12\n", "line 1: drucker: \"Raum 12\" is not the name of a printer", "",
         ""},
        {"drucker = ../x\n", "line 1: drucker:", "", ""},
        {"druckgrund = grau\n", "line 1: druckgrund: \"grau\" is not wei\xC3\x9F or schwarz", "",
         ""},
        {"wand = nats://schule.example:4222\n", "", "wand",
         "nats://schule.example:4222 # F Zeile 1"},
        {"wand = wss://schule.example/wand\n", "", "wand", "wss://schule.example/wand # F Zeile 1"},
        {"wand =\n", "", "wand", " # F Zeile 1"},
        {"klasse = 4b\nplatz = Tisch_07-links\n", "", "platz", "Tisch_07-links # F Zeile 2"},
        {"klasse = " + std::string(32, 'k') + "\n", "", "klasse",
         std::string(32, 'k') + " # F Zeile 1"},
        {"wandzugang = /etc/kleckso/platz\n", "", "wandzugang", "/etc/kleckso/platz # F Zeile 1"},
        {"wand = http://schule.example\n",
         "line 1: wand: \"http://schule.example\" is not a nats://", "", ""},
        {"wand = nats://\n", "line 1: wand:", "", ""},
        {"wand = nats://a b\n", "line 1: wand:", "", ""},
        {"klasse = " + std::string(33, 'k') + "\n", "line 1: klasse:", "", ""},
        {"platz = Tisch.7\n", "line 1: platz: \"Tisch.7\" is not a name of 1 to 32", "", ""},
        {"platz = a>\n", "line 1: platz:", "", ""},
        {"klasse = 4*\n", "line 1: klasse:", "", ""},
        {"platz = Jos\xC3\xA9\n", "line 1: platz:", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ClassroomReading reading;
        StartClassroomReading(reading);
        std::string error;
        const bool read = ReadSettingsText(c.text, "F", reading, error);
        if (!c.error.empty()) {
            EXPECT_FALSE(read);
            EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
            continue;
        }
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(Described(reading)[c.name], c.described);
    }
}

const char* NoVariables(const char*) {
    return nullptr;
}

// The test's environment: KLECKSO_ENDE and KLECKSO_SCHRITTE only.
const char* SomeVariables(const char* name) {
    const std::string n = name;
    if (n == "KLECKSO_ENDE") return "ja";
    if (n == "KLECKSO_SCHRITTE") return "7";
    if (n == "KLECKSO_VOLLBILD") return ""; // empty counts as unset
    return nullptr;
}

TEST(ClassroomSettings, TheSystemFileThenTheUsersThenTheEnvironment) {
    const std::string dir = MakeTempDir();
    WriteFileBytes(dir + "/system", "ende = nein\nvollbild = ja\nschritte = 3\ndrucken = ja\n");
    WriteFileBytes(dir + "/user", "schritte = 5\ndrucken = nein\n");
    ClassroomReading reading;
    std::string error;
    ASSERT_TRUE(
        ReadClassroomSettings(dir + "/system", dir + "/user", SomeVariables, reading, error))
        << error;
    const auto lines = Described(reading);
    EXPECT_EQ(lines.at("vollbild"), "ja # " + dir + "/system Zeile 2");
    EXPECT_EQ(lines.at("drucken"), "nein # " + dir + "/user Zeile 2");
    EXPECT_EQ(lines.at("ende"), "ja # KLECKSO_ENDE");
    EXPECT_EQ(lines.at("schritte"), "7 # KLECKSO_SCHRITTE");
    EXPECT_EQ(lines.at("einmal"), "nein # Vorgabe");

    // Missing files are no settings at all.
    ASSERT_TRUE(ReadClassroomSettings(dir + "/none", dir + "/nix/x", NoVariables, reading, error));
    EXPECT_EQ(DescribeSettings(reading), [] {
        ClassroomReading fresh;
        StartClassroomReading(fresh);
        return DescribeSettings(fresh);
    }());
}

TEST(ClassroomSettings, AFileThatCannotBeReadIsRefusedWithItsReason) {
    const std::string dir = MakeTempDir();
    std::filesystem::create_directory(dir + "/folder");
    WriteFileBytes(dir + "/huge", std::string(MaxSettingsFileSize + 1, '#'));
    WriteFileBytes(dir + "/bad", "ende = nein\nschritte = viele\n");
    WriteFileBytes(dir + "/good", "ende = nein\n");
    struct Case {
        std::string system, user, error;
    };
    const Case cases[] = {
        {dir + "/folder", "", dir + "/folder: cannot be read: it is a directory"},
        {dir + "/huge", "", dir + "/huge: it is larger than 65536 bytes"},
        {dir + "/good", dir + "/bad", dir + "/bad line 2: schritte: \"viele\""},
    };
    for (const Case& c : cases) {
        ClassroomReading reading;
        std::string error;
        EXPECT_FALSE(ReadClassroomSettings(c.system, c.user, NoVariables, reading, error));
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
    ClassroomReading reading;
    std::string error;
    const auto badVariable = [](const char* name) -> const char* {
        return std::string(name) == "KLECKSO_EINMAL" ? "oft" : nullptr;
    };
    EXPECT_FALSE(ReadClassroomSettings("", "", badVariable, reading, error));
    EXPECT_EQ(error, "KLECKSO_EINMAL=oft: \"oft\" is not ja or nein");
}

TEST(ClassroomSettings, TheUsersFileFollowsTheDesktopsRule) {
    const auto with = [](const char* config, const char* home) {
        static const char *c, *h;
        c = config;
        h = home;
        return UserSettingsFile([](const char* name) -> const char* {
            return std::string(name) == "XDG_CONFIG_HOME" ? c
                   : std::string(name) == "HOME"          ? h
                                                          : nullptr;
        });
    };
    EXPECT_EQ(with("/cfg", "/home/anna"), "/cfg/kleckso/kleckso.conf");
    EXPECT_EQ(with("relativ", "/home/anna"), "/home/anna/.config/kleckso/kleckso.conf");
    EXPECT_EQ(with(nullptr, "/home/anna"), "/home/anna/.config/kleckso/kleckso.conf");
    EXPECT_EQ(with(nullptr, nullptr), "");
}

// A recording names only what differs from the defaults, so that with every setting off it is
// as it always was; a script takes those lines and no others.
TEST(ClassroomSettings, AScriptsHeadGivesWhatChangesInput) {
    EXPECT_EQ(ReplaySettingLines(ClassroomSettings{}), "");
    ClassroomSettings s;
    s.undo = true;
    s.mayQuit = false;
    s.steps = 4;
    s.fullScreen = true;
    s.print = true;
    const std::string settings = ReplaySettingLines(s);
    EXPECT_EQ(settings, "ende = nein\nr\xC3\xBC"
                        "ckg\xC3\xA4ngig = ja\nschritte = 4\n");
    std::string lines;
    for (std::size_t at = 0; at < settings.size();) {
        const std::size_t end = settings.find('\n', at);
        lines += ScriptLine(ScriptOp::Setting, settings.substr(at, end - at)) + "\n";
        at = end + 1;
    }

    std::vector<ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(ParseScript(lines + "key q\n", commands, error)) << error;
    EXPECT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].op, ScriptOp::Setting);
    for (const std::string bad : {"setting vollbild = ja\n", "setting ende = oft\n",
                                  "setting bilder = /tmp\n", "setting\n"}) {
        commands.clear();
        EXPECT_FALSE(ParseScript(bad, commands, error)) << bad;
        EXPECT_EQ(error.substr(0, 8), "line 1: ") << error;
    }
}

// Each image pixel is the screen's pixel, drawn in the 4:3 frame in every mode; the caption
// keeps its umlauts in the PDF's own encoding.
TEST(PrintedPage, TheScreenInItsFrameWithItsNameAndDate) {
    Palette palette{};
    for (int i = 0; i < 16; ++i) palette[i] = {uint8_t(i * 16), uint8_t(255 - i), uint8_t(i)};
    for (int rows : {480, 350, 200}) {
        SCOPED_TRACE(rows);
        std::vector<uint8_t> screen(640u * rows);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < 640; ++x)
                screen[std::size_t(y) * 640 + x] = uint8_t((x / 3 + y * 7) % 16);
        const PrintedPage page =
            ReadPrintedPage(PrintPage(screen.data(), rows, palette, "M\x81LL (1)   24.12.2026"));
        ASSERT_TRUE(page.read);
        EXPECT_NEAR(page.drawnWidth * 3, page.drawnHeight * 4, 0.1);
        EXPECT_EQ(PixelsUnlikeTheScreen(page, screen, rows), 0);
        EXPECT_EQ(page.palette[9].r, 144);
        EXPECT_EQ(page.palette[9].g, 246);
        EXPECT_EQ(page.caption, "M\xFCLL \\(1\\)   24.12.2026");
    }
}

} // namespace
