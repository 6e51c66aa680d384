#include "shell/startup.h"

#include <algorithm>
#include <cstdint>

#include "dialogs/pop_up_box.h"
#include "pictures/load_picture.h"
#include "pictures/picture_file.h"
#include "platform/cp437.h"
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

// The usage, code page 437, as --help and a wrong switch show it.
std::string UsageText() {
    return "KLECKSO! " + std::string(NoticeLineText) +
           "\n"
           "\n"
           " KLECKSO! [Datei[.KL!]] [/V|/E|/L]\n"
           "\n"
           "          Datei  Zu ladende Datei\n"
           "          /V     VGA 640x480\n"
           "          /E     EGA 640x350\n"
           "          /L     EGA 640x200\n"
           "\n";
}

void WriteUsage() {
    Write(UsageText());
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
constexpr CommandSwitch Switches[] = {
    {"/V", 2},
    {"/E", 1},
    {"/L", 0},
};

// The picture to load at start: a picture name, or a file the desktop handed over.
struct StartupPicture {
    std::string name;
    bool handedFile = false; // name is the file's own, opened as it is on disk
};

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

// Before any switch is taken: the notice, a mouse driver, an EGA or VGA adapter.
void CheckMachine() {
    State.NoticeLine = std::string(NoticeLineText);
    if (MouseReset() != -1) FailBeforeGraphics("KLECKSO! ", "Maus-Fehler!", ExitNoMouse);
    DetectGraph(State.GraphDriver, State.GraphMode);
    if (!IsSuitableDriver(State.GraphDriver))
        FailBeforeGraphics("KLECKSO! ", "VGA oder EGA erforderlich!", ExitNoAdapter);
}

// The switches, first to last, and the picture to load; a wrong one ends with the usage.
StartupPicture TakeCommandLine(const CommandLine& call) {
    if (call.wrong != 0) {
        WriteUsage();
        Halt(ExitUsage);
    }
    for (const int16_t mode : call.switches) {
        State.GraphDriver = DriverOfMode[static_cast<std::size_t>(mode)];
        State.GraphMode = mode;
    }
    StartupPicture startup;
    if (call.picture == 0 || call.picture > UINT16_MAX) return startup;
    // The DOS rules build a picture's file name; a file the desktop hands over has its own.
    const auto index = static_cast<uint16_t>(call.picture);
    startup.handedFile = ParamIsHandedFile(index);
    startup.name = startup.handedFile ? ParamStr(index) : PictureNameFromParameter(ParamStr(index));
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

const CommandLineForm& KlecksoCommandLine() {
    static const std::string usage = Cp437ToUtf8(UsageText());
    static const std::string version = "KLECKSO! " + Cp437ToUtf8(NoticeLineText) + "\n";
    static const CommandLineForm form{usage, version, Switches, "--einstellungen"};
    return form;
}

void RunKleckso(const CommandLine& call) {
    CheckMachine();
    State.DrawColour = White;
    const StartupPicture startup = TakeCommandLine(call);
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
