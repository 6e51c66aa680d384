// Every setting as the one reader takes it from each place it may come from (a settings file,
// the environment, a script's setting line), every refusal with its message and its exit code,
// the teacher's locks, and the numbers every part of the program reads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/settings.h"
#include "platform/cp437.h"
#include "platform/numbers.h"
#include "platform/services/classroom_start.h"
#include "run_kleckso.h"

using namespace kleckso;

namespace {

// The literal is split after \xBC because a hex escape takes every hex digit that follows, and the
// c of "ckg" is one. The name stands as it is both in the given texts and as the key looked up, so
// every spelling of it must come back in this composed form.
const std::string Undo = "r\xC3\xBC"
                         "ckg\xC3\xA4ngig";
// "rückgängig" as an editor that decomposes writes it: u and a each followed by U+0308.
const std::string UndoDecomposed = "ru\xCC\x88"
                                   "ckga\xCC\x88ngig";

// The describing lines of the settings, name to "value # source".
std::map<std::string, std::string> Described(const SettingsReading& reading) {
    // Cuts the text of DescribeSettings back into its parts, so that a case can compare one
    // setting and need not know the order of the lines or how they are padded.
    std::map<std::string, std::string> lines;
    const std::string text = DescribeSettings(reading);
    std::size_t at = 0;
    while (at < text.size()) {
        // Each line has to end in a newline, the last one too, because the next line is taken to
        // start at end + 1.
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // The first " = " parts the name from the value, so a value may hold an equals sign
        // itself. The 3 skips the two blanks and the sign.
        const std::size_t equals = line.find(" = ");
        std::string rest = line.substr(equals + 3);
        // The first # after the name ends the value, so no value looked up through this helper may
        // contain one.
        const std::size_t hash = rest.find('#');
        // The blanks before the # are dropped however many there are, and the join below puts
        // exactly one back. "20   # Vorgabe" and "20 # Vorgabe" both become "20 # Vorgabe", and an
        // empty value becomes " # Vorgabe".
        std::string value = rest.substr(0, hash);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        lines[line.substr(0, equals)] = value + " # " + rest.substr(hash + 2);
    }
    return lines;
}

// The platform's settings, which --einstellungen does not show, as their variables write them.
std::string PlatformValue(const Settings& s, const std::string& variable) {
    // These three tables are indexed by the number of the enumerator, so their order has to follow
    // the order of the enums. An enumerator added in the middle shifts every name after it, and
    // one added at the end needs a new entry here.
    constexpr const char* Displays[] = {"window", "headless"};
    constexpr const char* Adapters[] = {"vga", "ega", "ega64", "none"};
    constexpr const char* Starts[] = {"current", "picture"};
    if (variable == "KLECKSO_DISPLAY") return Displays[static_cast<int>(s.display)];
    if (variable == "KLECKSO_ADAPTER") return Adapters[static_cast<int>(s.adapter)];
    if (variable == "KLECKSO_START_DIR") return Starts[static_cast<int>(s.startDirectory)];
    if (variable == "KLECKSO_SCRIPT") return s.scriptPath;
    if (variable == "KLECKSO_RECORD") return s.recordPath;
    // Whatever matched no name above ends here, KLECKSO_CHORD_MS among them. A new platform
    // variable needs its own line, or its case is compared with the chord time.
    return std::to_string(s.chordMs);
}

// The environment the cases see. FromVariables gets nothing but a name, so the map it searches has
// to live outside it. The test empties the map before each case, or one case's variable would
// still be set in the next.
std::map<std::string, std::string> Variables;
// Null means not set, while a variable set to nothing gives a pointer to an empty string, and the
// case "KLECKSO_VOLLBILD=" depends on that difference. The pointer leads into the map's own string
// and holds only until that entry changes or the map is cleared.
const char* FromVariables(const char* name) {
    const auto it = Variables.find(name);
    return it == Variables.end() ? nullptr : it->second.c_str();
}

// File and TeachersFile run through the same reader and differ only in the origin passed to it.
// The cases for "sperren" use TeachersFile.
enum class From { File, TeachersFile, Variable, Script };

// The order of the fields matters, since the cases are written as plain lists. A setting that is
// taken gives four values and leaves the last two at their defaults. A refusal leaves setting and
// shown empty and adds the message, and also the exit code where it is not 0.
struct SettingCase {
    From from;
    std::string given;        // a file's text, NAME=VALUE, or what follows "setting"
    std::string setting;      // as --einstellungen names it; a platform setting by its variable
    std::string shown;        // "value # source" (a platform setting's or a script's: the value)
    std::string refusal = {}; // empty: taken; else the whole message
    int exitCode = 0;
};

// The table uses Undo and UndoDecomposed while it is being built, so both must stay defined above
// it in this file. Limits come in pairs, the last value taken and the first refused: 1000 and 1001
// for the chord time, 100 and 101 for the steps, 32 and 33 letters for a class. An empty text from
// a file or a variable asks for the default.
const SettingCase Cases[] = {
    // The platform's variables: only from the environment, exactly as given.
    {From::Variable, "", "KLECKSO_DISPLAY", "window"},
    {From::Variable, "KLECKSO_DISPLAY=headless", "KLECKSO_DISPLAY", "headless"},
    {From::Variable, "KLECKSO_DISPLAY=console", "", "",
     "KLECKSO_DISPLAY=console: \"console\" is not window or headless", 125},
    {From::Variable, "KLECKSO_DISPLAY=Headless", "", "",
     "KLECKSO_DISPLAY=Headless: \"Headless\" is not window or headless", 125},
    {From::Variable, "KLECKSO_ADAPTER=ega64", "KLECKSO_ADAPTER", "ega64"},
    {From::Variable, "KLECKSO_ADAPTER=none", "KLECKSO_ADAPTER", "none"},
    {From::Variable, "KLECKSO_ADAPTER=cga", "", "",
     "KLECKSO_ADAPTER=cga: \"cga\" is not vga, ega, ega64 or none", 125},
    {From::Variable, "KLECKSO_ADAPTER=vga ", "", "",
     "KLECKSO_ADAPTER=vga : \"vga \" is not vga, ega, ega64 or none", 125},
    {From::Variable, "KLECKSO_SCRIPT= s t.txt", "KLECKSO_SCRIPT", " s t.txt"},
    {From::Variable, "KLECKSO_RECORD=r.txt", "KLECKSO_RECORD", "r.txt"},
    {From::Variable, "", "KLECKSO_CHORD_MS", "30"},
    {From::Variable, "KLECKSO_CHORD_MS=0", "KLECKSO_CHORD_MS", "0"},
    {From::Variable, "KLECKSO_CHORD_MS=1000", "KLECKSO_CHORD_MS", "1000"},
    {From::Variable, "KLECKSO_CHORD_MS=1001", "", "",
     "KLECKSO_CHORD_MS=1001: \"1001\" is not a number from 0 to 1000", 125},
    {From::Variable, "KLECKSO_CHORD_MS=-5", "", "",
     "KLECKSO_CHORD_MS=-5: \"-5\" is not a number from 0 to 1000", 125},
    {From::Variable, "KLECKSO_CHORD_MS=30ms", "", "",
     "KLECKSO_CHORD_MS=30ms: \"30ms\" is not a number from 0 to 1000", 125},
    {From::Variable, "KLECKSO_CHORD_MS=99999999999", "", "",
     "KLECKSO_CHORD_MS=99999999999: \"99999999999\" is not a number from 0 to 1000", 125},
    {From::Variable, "KLECKSO_START_DIR=picture", "KLECKSO_START_DIR", "picture"},
    {From::Variable, "KLECKSO_START_DIR=home", "", "",
     "KLECKSO_START_DIR=home: \"home\" is not current or picture", 125},
    // A settings file cannot set them: the address of the page is such a file.
    {From::File, "script = /tmp/x\n", "", "",
     "F: Zeile 1: \"script\" wird nur mit KLECKSO_SCRIPT gesetzt, nicht in einer Einstellungsdatei",
     1},
    {From::File, "Record = /tmp/x\n", "", "",
     "F: Zeile 1: \"Record\" wird nur mit KLECKSO_RECORD gesetzt, nicht in einer Einstellungsdatei",
     1},

    // The classroom's, from a file: each on and off, case and blanks as a hand writes them.
    {From::File, "", "schritte", "20 # Vorgabe"},
    {From::File, "vollbild = ja\n", "vollbild", "ja # F Zeile 1"},
    {From::File, "vollbild=nein", "vollbild", "nein # F Zeile 1"},
    {From::File, "# Klasse 1b\n\n  bilder = /srv/klasse 1b  \n", "bilder",
     "/srv/klasse 1b # F Zeile 3"},
    {From::File, "ende = nein\r\n", "ende", "nein # F Zeile 1"},
    {From::File, "einmal = JA\n", "einmal", "ja # F Zeile 1"},
    {From::File, "drucken = ja\n", "drucken", "ja # F Zeile 1"},
    {From::File, "drucker = Laser_Raum_12\n", "drucker", "Laser_Raum_12 # F Zeile 1"},
    {From::File, "druckpause = 0\n", "druckpause", "0 # F Zeile 1"},
    {From::File, "", "druckgrund", "wei\xC3\x9F # Vorgabe"},
    {From::File, "druckgrund = Schwarz\n", "druckgrund", "schwarz # F Zeile 1"},
    {From::File, "druckgrund = schwarz\ndruckgrund = weiss\n", "druckgrund",
     "wei\xC3\x9F # F Zeile 2"},
    {From::File, "wand = nats://schule.example:4222\n", "wand",
     "nats://schule.example:4222 # F Zeile 1"},
    {From::File, "wand = wss://schule.example/wand\n", "wand",
     "wss://schule.example/wand # F Zeile 1"},
    {From::File, "wand =\n", "wand", " # F Zeile 1"},
    {From::File, "klasse = 4b\nplatz = Tisch_07-links\n", "platz", "Tisch_07-links # F Zeile 2"},
    {From::File, "klasse = " + std::string(32, 'k') + "\n", "klasse",
     std::string(32, 'k') + " # F Zeile 1"},
    {From::File, "wandzugang = /etc/kleckso/platz\n", "wandzugang",
     "/etc/kleckso/platz # F Zeile 1"},
    {From::File, Undo + " = ja\n", Undo, "ja # F Zeile 1"},
    {From::File, "rueckgaengig = ja\n", Undo, "ja # F Zeile 1"},
    {From::File,
     "R\xC3\x9C"
     "CKG\xC3\x84NGIG = ja\n",
     Undo, "ja # F Zeile 1"},
    {From::File, UndoDecomposed + " = ja\n", Undo, "ja # F Zeile 1"},
    {From::File, "schritte = 100\n", "schritte", "100 # F Zeile 1"},
    {From::File, "ende = nein\nende = ja\n", "ende", "ja # F Zeile 2"},
    {From::TeachersFile, "sperren = ende, Bilder\n", "sperren", "ende, bilder # F Zeile 1"},
    // Its refusals, each with its line.
    {From::File, "farbe = rot\n", "", "", "F: Zeile 1: unbekannte Einstellung \"farbe\"", 1},
    {From::File, "schrite = 5\n", "", "",
     "F: Zeile 1: unbekannte Einstellung \"schrite\" (gemeint ist wohl \"schritte\")", 1},
    {From::File, "rueckgangig = ja\n", "", "",
     "F: Zeile 1: unbekannte Einstellung \"rueckgangig\" (gemeint ist wohl \"" + Undo + "\")", 1},
    {From::File, "\nvollbild\n", "", "", "F: Zeile 2: erwartet wird \"Name = Wert\"", 1},
    {From::File, "vollbild = vielleicht\n", "", "",
     "F: Zeile 1: vollbild: \"vielleicht\" ist weder ja noch nein", 1},
    {From::File, "schritte = 0\n", "", "",
     "F: Zeile 1: schritte: \"0\" ist keine Zahl von 1 bis 100", 1},
    {From::File, "schritte = 101\n", "", "",
     "F: Zeile 1: schritte: \"101\" ist keine Zahl von 1 bis 100", 1},
    {From::File, "schritte = 5x\n", "", "",
     "F: Zeile 1: schritte: \"5x\" ist keine Zahl von 1 bis 100", 1},
    {From::File, "druckpause = -1\n", "", "",
     "F: Zeile 1: druckpause: \"-1\" ist keine Zahl von 0 bis 86400", 1},
    {From::File, "drucker = Raum 12\n", "", "",
     "F: Zeile 1: drucker: \"Raum 12\" ist kein Name eines Druckers", 1},
    {From::File, "drucker = ../x\n", "", "",
     "F: Zeile 1: drucker: \"../x\" ist kein Name eines Druckers", 1},
    {From::File, "druckgrund = grau\n", "", "",
     "F: Zeile 1: druckgrund: \"grau\" ist weder wei\xC3\x9F noch schwarz", 1},
    {From::File, "wand = http://schule.example\n", "", "",
     "F: Zeile 1: wand: \"http://schule.example\" ist keine Adresse mit nats://, tls://, ws:// "
     "oder wss://",
     1},
    {From::File, "wand = nats://\n", "", "",
     "F: Zeile 1: wand: \"nats://\" ist keine Adresse mit nats://, tls://, ws:// oder wss://", 1},
    {From::File, "wand = nats://a b\n", "", "",
     "F: Zeile 1: wand: \"nats://a b\" ist keine Adresse mit nats://, tls://, ws:// oder wss://",
     1},
    {From::File, "klasse = " + std::string(33, 'k') + "\n", "", "",
     "F: Zeile 1: klasse: \"" + std::string(33, 'k') +
         "\" ist kein Name aus 1 bis 32 Zeichen A-Z, a-z, 0-9, _ und -",
     1},
    {From::File, "platz = Tisch.7\n", "", "",
     "F: Zeile 1: platz: \"Tisch.7\" ist kein Name aus 1 bis 32 Zeichen A-Z, a-z, 0-9, _ und -", 1},
    {From::File, "platz = a>\n", "", "",
     "F: Zeile 1: platz: \"a>\" ist kein Name aus 1 bis 32 Zeichen A-Z, a-z, 0-9, _ und -", 1},
    {From::File, "klasse = 4*\n", "", "",
     "F: Zeile 1: klasse: \"4*\" ist kein Name aus 1 bis 32 Zeichen A-Z, a-z, 0-9, _ und -", 1},
    {From::File, "platz = Jos\xC3\xA9\n", "", "",
     "F: Zeile 1: platz: \"Jos\xC3\xA9\" ist kein Name aus 1 bis 32 Zeichen A-Z, a-z, 0-9, _ und -",
     1},
    {From::TeachersFile, "sperren = ende, farbe\n", "", "",
     "F: Zeile 1: sperren: \"farbe\" ist keine Einstellung, die eine Einstellungsdatei setzt", 1},
    {From::TeachersFile, "sperren = display\n", "", "",
     "F: Zeile 1: sperren: \"display\" ist keine Einstellung, die eine Einstellungsdatei setzt", 1},

    // The classroom's from the environment, the blanks a shell line leaves at either end cut.
    {From::Variable, "KLECKSO_VOLLBILD=ja", "vollbild", "ja # KLECKSO_VOLLBILD"},
    {From::Variable, "KLECKSO_BILDER=/srv/b ", "bilder", "/srv/b # KLECKSO_BILDER"},
    {From::Variable, "KLECKSO_ENDE=nein", "ende", "nein # KLECKSO_ENDE"},
    {From::Variable, "KLECKSO_EINMAL=Ja", "einmal", "ja # KLECKSO_EINMAL"},
    {From::Variable, "KLECKSO_DRUCKEN=ja", "drucken", "ja # KLECKSO_DRUCKEN"},
    {From::Variable, "KLECKSO_DRUCKER=Laser", "drucker", "Laser # KLECKSO_DRUCKER"},
    {From::Variable, "KLECKSO_DRUCKPAUSE=86400", "druckpause", "86400 # KLECKSO_DRUCKPAUSE"},
    {From::Variable, "KLECKSO_RUECKGAENGIG=ja", Undo, "ja # KLECKSO_RUECKGAENGIG"},
    {From::Variable, "KLECKSO_SCHRITTE=7", "schritte", "7 # KLECKSO_SCHRITTE"},
    {From::Variable, "KLECKSO_DRUCKGRUND=schwarz", "druckgrund", "schwarz # KLECKSO_DRUCKGRUND"},
    {From::Variable, "KLECKSO_WAND=ws://host:4223", "wand", "ws://host:4223 # KLECKSO_WAND"},
    {From::Variable, "KLECKSO_KLASSE=4b", "klasse", "4b # KLECKSO_KLASSE"},
    {From::Variable, "KLECKSO_PLATZ=T7", "platz", "T7 # KLECKSO_PLATZ"},
    {From::Variable, "KLECKSO_WANDZUGANG=/z", "wandzugang", "/z # KLECKSO_WANDZUGANG"},
    {From::Variable, "KLECKSO_WAND=http://x", "", "",
     "KLECKSO_WAND=http://x: \"http://x\" ist keine Adresse mit nats://, tls://, ws:// oder wss://",
     1},
    {From::Variable, "KLECKSO_VOLLBILD=", "vollbild", "nein # Vorgabe"},
    {From::Variable, "KLECKSO_EINMAL=oft", "", "",
     "KLECKSO_EINMAL=oft: \"oft\" ist weder ja noch nein", 1},
    {From::Variable, "KLECKSO_SCHRITTE=0", "", "",
     "KLECKSO_SCHRITTE=0: \"0\" ist keine Zahl von 1 bis 100", 1},
    {From::Variable, "KLECKSO_DRUCKER=a/b", "", "",
     "KLECKSO_DRUCKER=a/b: \"a/b\" ist kein Name eines Druckers", 1},
    // Locks are the teacher's file's alone: no variable names them.
    {From::Variable, "KLECKSO_SPERREN=ende", "sperren", " # Vorgabe"},

    // A script's head gives only what changes what input does.
    {From::Script, "ende = nein", "ende", "nein"},
    {From::Script, Undo + " = ja", Undo, "ja"},
    {From::Script, "rueckgaengig = ja", Undo, "ja"},
    {From::Script, "schritte = 4", "schritte", "4"},
    {From::Script, "vollbild = ja", "", "",
     "\"vollbild\" is not a setting a script gives (ende, " + Undo + ", schritte)"},
    {From::Script, "bilder = /tmp", "", "",
     "\"bilder\" is not a setting a script gives (ende, " + Undo + ", schritte)"},
    {From::Script, "display = headless", "", "",
     "\"display\" is not a setting a script gives (ende, " + Undo + ", schritte)"},
    {From::Script, "ende = oft", "", "", "ende: \"oft\" is not ja or nein"},
    {From::Script, "schritte = 101", "", "", "schritte: \"101\" is not a number from 1 to 100"},
    {From::Script, "", "", "", "expected \"name = value\""},
};

// One reader, one message form: every setting from each source it may come from.
TEST(OneSettingsReader, EverySettingFromEachSourceAndEveryRefusal) {
    for (const SettingCase& c : Cases) {
        // Prints the given text with any failure below. Without it a failed check would name only
        // its line, which is the same for every case.
        SCOPED_TRACE(c.given);
        // Reading and refusal are new for each case, so a value, a source or a message from the
        // case before cannot make this one pass.
        SettingsReading reading;
        SettingRefusal refusal;
        bool read = true;
        std::string error;
        Variables.clear();
        switch (c.from) {
        case From::File:
        case From::TeachersFile:
            // "F" stands in for the path. It comes back as "F Zeile 1" in the source of a value
            // and as "F: Zeile 1: ..." at the head of a refusal, so the cases need no real file.
            read =
                ReadSettingsText(c.given, c.from == From::File ? FromUsersFile : FromTeachersFile,
                                 "F", reading, refusal);
            break;
        case From::Variable:
            // With no text given the map stays empty, and the reader has to come up with the
            // default, such as 30 for KLECKSO_CHORD_MS.
            if (!c.given.empty()) {
                // Only the first equals sign parts name and value, and nothing is trimmed.
                // "KLECKSO_SCRIPT= s t.txt" therefore reaches the reader as " s t.txt", and its
                // leading blank has to survive.
                const std::size_t equals = c.given.find('=');
                Variables[c.given.substr(0, equals)] = c.given.substr(equals + 1);
            }
            // Both groups are read into the same reading, the platform's first. The && stops at
            // the first refusal, so a refused platform variable keeps its message and its exit
            // code.
            read = ReadSettingsVariables(SettingOwner::Platform, FromVariables, reading, refusal) &&
                   ReadSettingsVariables(SettingOwner::Classroom, FromVariables, reading, refusal);
            break;
        case From::Script:
            // A script's line goes straight into the values and not into the reading, so no source
            // is recorded for it. Its message is copied into the refusal so that the check below
            // serves all three ways. The exit code is never set on this path, which is why these
            // cases expect 0.
            read = ReadScriptSetting(c.given, reading.values, error);
            refusal.message = error;
            break;
        }
        // A refused case ends here. It has no setting to look up, and what the reading holds after
        // a refusal is not checked.
        if (!c.refusal.empty()) {
            EXPECT_FALSE(read);
            EXPECT_EQ(refusal.message, c.refusal);
            EXPECT_EQ(refusal.exitCode, c.exitCode);
            continue;
        }
        ASSERT_TRUE(read) << refusal.message;
        // The prefix tells the two groups apart: a platform setting is listed under its variable,
        // a classroom setting under the name a file uses, even when the case sets it by a
        // variable.
        if (c.setting.starts_with("KLECKSO_")) {
            EXPECT_EQ(PlatformValue(reading.values, c.setting), c.shown);
        } else if (c.from == From::Script) {
            // Only the part before " # " is compared, because the script reader was handed no
            // place to note a source. A name missing from the lines gives an empty string through
            // operator[], so the check fails with both texts instead of throwing.
            const std::string shown = Described(reading)[c.setting];
            EXPECT_EQ(shown.substr(0, shown.find(" # ")), c.shown);
        } else {
            EXPECT_EQ(Described(reading)[c.setting], c.shown);
        }
    }
}

// A fresh Settings holds every default; with every setting at its default a recording names
// none of them.
TEST(OneSettingsReader, TheDefaultsAreTheTablesAndARecordingNamesNone) {
    const Settings s;
    EXPECT_EQ(s.display, DisplayKind::Window);
    EXPECT_EQ(s.adapter, Adapter::Vga);
    EXPECT_EQ(s.startDirectory, StartDirectory::Current);
    EXPECT_EQ(s.chordMs, 30u);
    EXPECT_TRUE(s.mayQuit);
    // The four switches that start as off share one check, so a failure here does not say which of
    // them was on.
    EXPECT_FALSE(s.undo || s.once || s.print || s.fullScreen);
    EXPECT_EQ(s.steps, 20u);
    EXPECT_EQ(s.printPause, 60u);
    // An empty result means that a setting line in a recording always stands for a departure from
    // the defaults. A changed default would thus change what an older recording without that line
    // means.
    EXPECT_EQ(ReplaySettingLines(s), "");
}

const char* NoVariables(const char*) {
    return nullptr;
}

// The name is copied into a std::string because comparing two char pointers with == would compare
// addresses. The values returned are literals, so the pointers stay good after the call.
const char* SomeVariables(const char* name) {
    const std::string n = name;
    if (n == "KLECKSO_ENDE") return "ja";
    if (n == "KLECKSO_SCHRITTE") return "7";
    if (n == "KLECKSO_BILDER") return "/anderswo";
    if (n == "KLECKSO_VOLLBILD") return ""; // empty counts as unset
    return nullptr;
}

// Each setting stops at a different place. The steps go from 3 to 5 to 7 through all three,
// "drucken" ends with the user's file, and "vollbild" stays with the teacher's because its
// variable is empty. "einmal" is named nowhere and keeps its default.
TEST(OneSettingsReader, TheTeachersFileThenTheUsersThenTheEnvironment) {
    const std::string dir = MakeTempDir();
    WriteFileBytes(dir + "/system", "ende = nein\nvollbild = ja\nschritte = 3\ndrucken = ja\n");
    WriteFileBytes(dir + "/user", "schritte = 5\ndrucken = nein\n");
    SettingsReading reading;
    SettingRefusal refusal;
    ASSERT_TRUE(
        ReadClassroomSettings(dir + "/system", dir + "/user", SomeVariables, reading, refusal))
        << refusal.message;
    // The source is compared along with the value, which matters for "ende": the line number or
    // variable shows who decided, where the bare value could also be the default.
    const auto lines = Described(reading);
    EXPECT_EQ(lines.at("vollbild"), "ja # " + dir + "/system Zeile 2");
    EXPECT_EQ(lines.at("drucken"), "nein # " + dir + "/user Zeile 2");
    EXPECT_EQ(lines.at("ende"), "ja # KLECKSO_ENDE");
    EXPECT_EQ(lines.at("schritte"), "7 # KLECKSO_SCHRITTE");
    EXPECT_EQ(lines.at("einmal"), "nein # Vorgabe");

    // Missing files are no settings at all.
    SettingsReading none;
    // The first path names a missing file in a folder that exists, the second a file whose folder
    // is missing too. Both count as success, and the description has to equal that of a reading
    // nobody has touched.
    ASSERT_TRUE(ReadClassroomSettings(dir + "/none", dir + "/nix/x", NoVariables, none, refusal));
    EXPECT_EQ(DescribeSettings(none), DescribeSettings(SettingsReading{}));
}

// What the teacher's file locks comes from it alone: the pupil's file and the variables are
// named as having tried, and what is not locked keeps the usual order.
TEST(OneSettingsReader, TheTeachersLockHolds) {
    const std::string dir = MakeTempDir();
    // Of the three locked names only "ende" gets a value here. The other two show that a lock
    // without a value holds the setting at its default, while "schritte" is left open for
    // comparison.
    WriteFileBytes(dir + "/system", "sperren = ende, bilder, einmal\nende = nein\nschritte = 3\n");
    // The last line gives "einmal" a word that is neither ja nor nein. In an open setting that
    // would refuse the file, but here the setting is locked, so the line is only listed as not
    // taken and the reading succeeds.
    WriteFileBytes(dir + "/user", "ende = ja\nbilder = ~/meins\nschritte = 5\n"
                                  "sperren =\neinmal = vielleicht\n");
    SettingsReading reading;
    SettingRefusal refusal;
    ASSERT_TRUE(
        ReadClassroomSettings(dir + "/system", dir + "/user", SomeVariables, reading, refusal))
        << refusal.message;
    EXPECT_FALSE(reading.values.mayQuit);
    // The pupil's file and KLECKSO_BILDER both offer a folder, and neither may get through,
    // although the teacher's file names none itself.
    EXPECT_EQ(reading.values.pictures, "");
    EXPECT_FALSE(reading.values.once);
    // The steps are not locked, so they pass from 3 through the pupil's 5 to the 7 of the
    // variable.
    EXPECT_EQ(reading.values.steps, 7u);
    const auto lines = Described(reading);
    const std::string system = dir + "/system", user = dir + "/user";
    // The attempts are listed in the order they were read, the pupil's file before the variable.
    // The literal is split before "bernommen" because b is a hex digit and would be drawn into the
    // escape.
    EXPECT_EQ(lines.at("ende"), "nein # " + system +
                                    " Zeile 2, gesperrt (nicht \xC3\xBC"
                                    "bernommen: " +
                                    user + " Zeile 1, KLECKSO_ENDE)");
    EXPECT_EQ(lines.at("bilder"), " # Vorgabe, gesperrt (nicht \xC3\xBC"
                                  "bernommen: " +
                                      user + " Zeile 2, KLECKSO_BILDER)");
    EXPECT_EQ(lines.at("einmal"), "nein # Vorgabe, gesperrt (nicht \xC3\xBC"
                                  "bernommen: " +
                                      user + " Zeile 5)");
    // The pupil's empty "sperren" does not clear the list; it is noted as an attempt like the
    // others. The entry itself is not marked "gesperrt", since the list does not name "sperren".
    EXPECT_EQ(lines.at("sperren"), "ende, bilder, einmal # " + system +
                                       " Zeile 1 (nicht \xC3\xBC"
                                       "bernommen: " +
                                       user + " Zeile 4)");
    EXPECT_EQ(lines.at("schritte"), "7 # KLECKSO_SCHRITTE");

    // A pupil's own file cannot lock anything, not even against the variables.
    WriteFileBytes(dir + "/user", "sperren = ende\nende = nein\n");
    SettingsReading pupils;
    // An empty path stands for no teacher's file. The pupil's lock is passed over without a
    // refusal, so KLECKSO_ENDE=ja still overrides the "ende = nein" of the file. Had the lock
    // counted, mayQuit would be false.
    ASSERT_TRUE(ReadClassroomSettings("", dir + "/user", SomeVariables, pupils, refusal));
    EXPECT_TRUE(pupils.values.mayQuit);
    EXPECT_EQ(pupils.values.locked, "");
}

TEST(OneSettingsReader, AFileThatCannotBeReadIsRefusedWithItsReason) {
    const std::string dir = MakeTempDir();
    std::filesystem::create_directory(dir + "/folder");
    // One byte more than the largest size allowed. The content is a single long comment, which has
    // nothing in it to refuse, so only the size can be the reason.
    WriteFileBytes(dir + "/huge", std::string(MaxSettingsFileSize + 1, '#'));
    WriteFileBytes(dir + "/bad", "ende = nein\nschritte = viele\n");
    WriteFileBytes(dir + "/good", "ende = nein\n");
    struct Case {
        std::string system, user, error;
    };
    // In the last case the teacher's file is sound and the user's is not, so the message has to
    // name the second file and the line within that file.
    const Case cases[] = {
        {dir + "/folder", "", dir + "/folder: kann nicht gelesen werden: es ist ein Ordner"},
        {dir + "/huge", "",
         dir + "/huge: ist gr\xC3\xB6\xC3\x9F"
               "er als 65536 Bytes"},
        {dir + "/good", dir + "/bad",
         dir + "/bad: Zeile 2: schritte: \"viele\" ist keine Zahl von 1 bis 100"},
    };
    for (const Case& c : cases) {
        SettingsReading reading;
        SettingRefusal refusal;
        EXPECT_FALSE(ReadClassroomSettings(c.system, c.user, NoVariables, reading, refusal));
        // Only the beginning is compared, as long as the expected text is, so the message may go
        // on after it.
        EXPECT_EQ(refusal.message.substr(0, c.error.size()), c.error);
        EXPECT_EQ(refusal.exitCode, 1);
    }
}

TEST(OneSettingsReader, TheUsersFileFollowsTheDesktopsRule) {
    // The inner lambda captures nothing, so it can be passed where a plain function is wanted. It
    // reaches the two values through statics, which are set anew on every call before the lookup
    // runs.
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
    // A relative XDG_CONFIG_HOME counts as unset, as the desktop's base directory rule demands, so
    // the path is built from HOME just as in the next line.
    EXPECT_EQ(with("relativ", "/home/anna"), "/home/anna/.config/kleckso/kleckso.conf");
    EXPECT_EQ(with(nullptr, "/home/anna"), "/home/anna/.config/kleckso/kleckso.conf");
    // With neither variable there is no place to look, and the answer is an empty path, not one
    // that starts at the root.
    EXPECT_EQ(with(nullptr, nullptr), "");
}

// Every number the program reads: digits alone, a sign only where the range goes below zero,
// and nothing that overflows on the way.
TEST(Numbers, WholeAndDecimal) {
    struct Whole {
        std::string text;
        int64_t low, high;
        std::optional<int64_t> read;
    };
    // Both ends of a range belong to it. Leading zeros are taken, so "007" is 7, and "-0" is 0
    // where the range goes below zero. The smallest 64-bit number has no positive counterpart, so
    // a reader that gathers the digits first and negates afterwards would overflow on it.
    const Whole wholes[] = {
        {"0", 0, 10, 0},
        {"10", 0, 10, 10},
        {"007", 0, 10, 7},
        {"11", 0, 10, std::nullopt},
        {"-1", 0, 10, std::nullopt},
        {"-32768", INT16_MIN, INT16_MAX, -32768},
        {"-32769", INT16_MIN, INT16_MAX, std::nullopt},
        {"-0", -5, 5, 0},
        {"-", -5, 5, std::nullopt},
        {"", 0, 10, std::nullopt},
        {"+1", 0, 10, std::nullopt},
        {" 1", 0, 10, std::nullopt},
        {"1 ", 0, 10, std::nullopt},
        {"1e3", 0, 10000, std::nullopt},
        {"4294967295", 0, UINT32_MAX, 4294967295},
        {"99999999999999999999999", 0, INT64_MAX, std::nullopt},
        {"9223372036854775807", 0, INT64_MAX, INT64_MAX},
        {"-9223372036854775808", INT64_MIN, 0, INT64_MIN},
        {"-9223372036854775809", INT64_MIN, 0, std::nullopt},
    };
    for (const Whole& w : wholes) {
        // The optional is compared as a whole, so a refusal and a number that was read never count
        // as equal, not even for 0.
        EXPECT_EQ(ReadWholeNumber(w.text, w.low, w.high), w.read) << w.text;
    }
    struct Decimal {
        std::string text;
        std::optional<double> read;
    };
    // An empty pair of braces means refused. Digits may be missing on one side of the point but
    // not on both. Forms the C library's strtod takes, such as "1e3", "0x10", "-1" and " 1", are
    // refused here, and so is the decimal comma.
    const Decimal decimals[] = {
        {"12", 12}, {"0.5", 0.5}, {".5", 0.5}, {"3.", 3},  {"1.2.3", {}}, {".", {}},
        {"", {}},   {"-1", {}},   {"1e3", {}}, {" 1", {}}, {"0x10", {}},  {"1,5", {}},
    };
    for (const Decimal& d : decimals) {
        // Comparing doubles exactly works here because 12, 0.5 and 3 have exact binary forms. A
        // case like "0.1" would also depend on how the reader rounds.
        EXPECT_EQ(ReadDecimalNumber(d.text), d.read) << d.text;
    }
}

TEST(ComposedNames, DecomposedLettersOfTheCodePageAreComposed) {
    // This is the step that lets a settings file written with decomposed letters match the name in
    // the table. Both letters of the word have to be composed, not just the first.
    EXPECT_EQ(ComposedUtf8(UndoDecomposed), Undo);
    EXPECT_EQ(ComposedUtf8("Mu\xCC\x88ller"), "M\xC3\xBCller");
    // A mark on a letter the code page does not hold with it, and a broken byte, stay.
    EXPECT_EQ(ComposedUtf8("x\xCC\x88"), "x\xCC\x88");
    EXPECT_EQ(ComposedUtf8("a\xFF"), "a\xFF");
    // A mark with no letter before it has nothing to join, so it must come through unchanged,
    // without a look at what lies before the start of the text.
    EXPECT_EQ(ComposedUtf8("\xCC\x88"), "\xCC\x88");
}

} // namespace
