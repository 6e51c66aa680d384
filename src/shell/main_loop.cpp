#include "shell/main_loop.h"

#include <cstdint>

#include "dialogs/colour_picker.h"
#include "dialogs/help_box.h"
#include "dialogs/pop_up_box.h"
#include "dialogs/yes_no.h"
#include "pictures/load_dialog.h"
#include "pictures/save_picture.h"
#include "platform/classroom.h"
#include "platform/display.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "shared_state.h"
#include "shell/undo.h"

namespace kleckso {

namespace {

struct LoopState {
    uint16_t Chord = 0;     // largest button mask of this iteration
    uint8_t CommandKey = 0; // 0: no command key
    int16_t LastX = 0;      // where the stroke stands
    int16_t LastY = 0;
    bool QuitFlag = false;
    UndoHistory Undo; // empty while undo is off
};

// Chords: bit 0 left, bit 1 right, bit 2 middle.
constexpr uint16_t ChordDraw = LeftButton;
constexpr uint16_t ChordColour = RightButton;
constexpr uint16_t ChordHelp = LeftButton | RightButton;
constexpr uint16_t ChordClear = MiddleButton;
constexpr uint16_t ChordSave = LeftButton | MiddleButton;
constexpr uint16_t ChordLoad = RightButton | MiddleButton;
constexpr uint16_t ChordQuit = LeftButton | RightButton | MiddleButton;

// One key, read whole: F1 stands for "H", every other extended key for nothing.
uint8_t ReadCommandKey() {
    const uint8_t ch = ReadKey();
    if (ch != 0) return ch;
    const uint8_t scanCode = ReadKey();
    return scanCode == ScanF1 ? Commands.help : 0;
}

// The largest mask seen until every button is up; the command starts after the release.
void CollectChord(LoopState& s) {
    uint16_t buttons = 0;
    int16_t x = 0, y = 0;
    do {
        MouseStatus(buttons, x, y);
        if (buttons != 0 && buttons > s.Chord) s.Chord = buttons;
    } while (buttons != 0);
}

// A segment on every poll, so the stroke stays unbroken however fast the mouse moves.
void DrawStroke(LoopState& s) {
    SetColor(State.DrawColour);
    MouseHide();
    int16_t x = 0, y = 0;
    do {
        MouseStatus(s.Chord, x, y);
        BeforeLine(s.Undo, s.LastX, s.LastY, x, y);
        Line(s.LastX, s.LastY, x, y);
        s.LastX = x;
        s.LastY = y;
    } while (s.Chord == ChordDraw && !KeyPressed());
    MouseShow();
    if (KeyPressed()) s.CommandKey = ReadCommandKey();
}

void ClearOnConfirmation() {
    ConfirmClear();
    if (UpCase(State.DialogAnswer) == YesAnswer) {
        ClearDevice();
        NoteScreenCleared();
        State.DrawColour = White;
        State.SavedMouseX = State.CentreX;
        State.SavedMouseY = State.CentreY;
        SetColor(White);
    }
    State.DialogAnswer = 0;
    MouseSetPosition(State.SavedMouseX, State.SavedMouseY);
    MouseShow();
}

void QuitOnConfirmation(LoopState& s) {
    // A classroom may let only the teacher end the program.
    if (!QuitMayBeAsked()) return;
    ConfirmQuit();
    if (UpCase(State.DialogAnswer) == YesAnswer)
        s.QuitFlag = true; // the pointer stays hidden for the farewell
    else
        MouseShow();
    State.DialogAnswer = 0;
}

// A chord and a key of the same iteration may each start their command.
void RunCommands(LoopState& s) {
    const uint8_t key = UpCase(s.CommandKey);
    if (s.CommandKey == Commands.undo) UndoLastChange(s.Undo);
    if (s.Chord == ChordColour || key == Commands.colour) PickColour();
    if (s.Chord == ChordClear || key == Commands.clear) {
        BeginChange(s.Undo, Drawing::Anywhere);
        ClearOnConfirmation();
        EndChange(s.Undo);
    }
    if (s.Chord == ChordHelp || key == Commands.help || s.CommandKey == '?') ShowHelpBox();
    if (s.Chord == ChordSave || key == Commands.save) SavePicture();
    if (s.Chord == ChordLoad || key == Commands.load) {
        BeginChange(s.Undo, Drawing::Anywhere);
        LoadDialog();
        EndChange(s.Undo);
    }
    if (s.Chord == ChordQuit || key == Commands.quit || s.CommandKey == KeyEsc)
        QuitOnConfirmation(s);
}

void RunIteration(LoopState& s) {
    s.Chord = 0;
    s.CommandKey = 0;
    s.QuitFlag = false;

    // At most one key per iteration.
    if (KeyPressed()) s.CommandKey = ReadCommandKey();

    MouseStatus(s.Chord, s.LastX, s.LastY);

    // A press that begins with the left button alone draws instead.
    if (s.Chord != 0 && s.Chord != ChordDraw) CollectChord(s);

    // A stroke that ends with another non-zero mask selects that command at once.
    if (s.Chord == ChordDraw) {
        BeginChange(s.Undo, Drawing::ByLines);
        DrawStroke(s);
        EndChange(s.Undo);
    }

    RunCommands(s);
}

} // namespace

void MainLoop() {
    LoopState s;
    do {
        RunIteration(s);
    } while (!s.QuitFlag);
}

} // namespace kleckso
