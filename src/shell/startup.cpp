#include "shell/startup.h"

#include <algorithm>
#include <cstdint>

#include "dialogs/pop_up_box.h"
#include "pictures/load_picture.h"
#include "pictures/picture_file.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/process.h"
#include "shared_state.h"
#include "shell/greeting.h"
#include "shell/main_loop.h"

namespace kleckso {

namespace {

constexpr uint8_t ExitUsage = 1;
constexpr uint8_t ExitNoMouse = 2;
constexpr uint8_t ExitNoAdapter = 3;
constexpr uint8_t ExitNoGraphics = 4;

// LF, CR, BEL: the beep and the fresh line before every start-up error.
constexpr std::string_view ErrorLead = "\n\r\a";

void WriteUsage() {
    WriteLn("KLECKSO! " + State.NoticeLine);
    WriteLn();
    WriteLn(" KLECKSO! [Datei[.KL!]] [/V|/E|/L]");
    WriteLn();
    WriteLn("          Datei  Zu ladende Datei");
    WriteLn("          /V     VGA 640x480");
    WriteLn("          /E     EGA 640x350");
    WriteLn("          /L     EGA 640x200");
    WriteLn();
}

[[noreturn]] void FailBeforeGraphics(std::string_view prefix, std::string_view message,
                                     uint8_t exitCode) {
    Write(prefix);
    Write(State.NoticeLine);
    Write(ErrorLead);
    WriteLn(message);
    Halt(exitCode);
}

bool IsSuitableDriver(int16_t driver) {
    return std::find(EgaVgaDrivers.begin(), EgaVgaDrivers.end(), driver) != EgaVgaDrivers.end();
}

// Each switch sets a mode with the driver that goes with it.
struct Switch {
    std::string_view upper, lower;
    int16_t mode;
};
constexpr Switch Switches[] = {
    {"/V", "/v", 2},
    {"/E", "/e", 1},
    {"/L", "/l", 0},
};

// The picture to load at start: a picture name, or a file the desktop handed over.
struct StartupPicture {
    std::string name;
    bool handedFile = false; // name is the file's own, opened as it is on disk
};

// Applies one parameter; false when it is an unrecognised switch.
bool ApplyParameter(uint16_t index, StartupPicture& startup) {
    const std::string parameter = ParamStr(index);
    for (const Switch& s : Switches) {
        if (parameter == s.upper || parameter == s.lower) {
            State.GraphDriver = DriverOfMode[static_cast<std::size_t>(s.mode)];
            State.GraphMode = s.mode;
            return true;
        }
    }
    // "/" and a second "/" make a path from the root; without a second one it is a switch.
    if (parameter.starts_with('/') && parameter.find('/', 1) == std::string::npos) return false;
    // The DOS rules build a picture's file name; a file the desktop hands over has its own.
    startup.handedFile = ParamIsHandedFile(index);
    startup.name = startup.handedFile ? parameter : PictureNameFromParameter(parameter);
    return true;
}

// A Linux user asks for help or the version before anything else runs, and gets it on
// standard output with success.
void AnswerInformationRequests() {
    for (uint32_t i = 1; i <= ParamCount(); ++i) {
        const std::string parameter = ParamStr(static_cast<uint16_t>(i));
        if (parameter == "--help" || parameter == "-h") {
            WriteUsage();
            Halt(0);
        }
        if (parameter == "--version") {
            WriteLn("KLECKSO! " + State.NoticeLine);
            Halt(0);
        }
    }
}

void SetCentreAndTextDefaults() {
    State.CentreX = static_cast<int16_t>(GetMaxX() / 2);
    State.CentreY = static_cast<int16_t>(GetMaxY() / 2);
    SetTextJustify(CenterText, CenterText);
    SetFillStyle(SolidFill, PanelColour);
}

} // namespace

std::string PictureNameFromParameter(std::string_view parameter) {
    std::string name(parameter);
    for (char& ch : name) ch = static_cast<char>(UpCase(static_cast<uint8_t>(ch)));
    if (name.size() >= PictureExtension.size() + 1 && name.ends_with(PictureExtension))
        name.resize(name.size() - PictureExtension.size());
    return name;
}

namespace {

// Before any switch is read: the notice, a mouse driver, an EGA or VGA adapter.
void CheckMachine() {
    State.NoticeLine = std::string(NoticeLineText);
    AnswerInformationRequests();
    if (MouseReset() != -1) FailBeforeGraphics("KLECKSO! ", "Maus-Fehler!", ExitNoMouse);
    DetectGraph(State.GraphDriver, State.GraphMode);
    if (!IsSuitableDriver(State.GraphDriver))
        FailBeforeGraphics("KLECKSO! ", "VGA oder EGA erforderlich!", ExitNoAdapter);
}

// The switches, first to last, and the picture to load; a bad one ends with the usage. The
// index is wider than the count, which may be the largest 16-bit number.
StartupPicture ReadCommandLine() {
    StartupPicture startup;
    for (uint32_t i = 1; i <= ParamCount(); ++i) {
        if (!ApplyParameter(static_cast<uint16_t>(i), startup)) {
            WriteUsage();
            Halt(ExitUsage);
        }
    }
    return startup;
}

// Graphics on with the driver file of the current directory, the drawing defaults that every
// dialog relies on, and the centre of the mode actually set.
void StartGraphics() {
    InitGraph(State.GraphDriver, State.GraphMode, "");
    const int16_t result = GraphResult();
    if (result != grOk) FailBeforeGraphics("", GraphErrorMsg(result), ExitNoGraphics);
    SetTextJustify(CenterText, CenterText);
    SetFillStyle(SolidFill, PanelColour);
    SetColor(Black);
    SetCentreAndTextDefaults();
}

} // namespace

void RunKleckso() {
    CheckMachine();
    State.DrawColour = White;
    const StartupPicture startup = ReadCommandLine();
    StartGraphics();

    // The pointer stays hidden after an error of this load; its dialogs change justification
    // and fill style, which are set again.
    if (startup.handedFile) {
        LoadPictureFromFile(startup.name, false);
    } else if (!startup.name.empty()) {
        LoadPictureFile(startup.name, false);
    }
    SetCentreAndTextDefaults();

    // Pointer hidden, at the centre, free on the whole screen.
    MouseReset();
    Randomize();

    ShowGreeting();
    MainLoop();
    ShowFarewell();
    CloseGraph();
    MouseReset();
    Halt(0);
}

} // namespace kleckso
