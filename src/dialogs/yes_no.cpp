#include "dialogs/yes_no.h"

#include "dialogs/pop_up_box.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "shared_state.h"

namespace kleckso {

namespace {
constexpr int16_t RangeTop = 23, RangeBottom = 35;
constexpr int16_t CharWidth = 8; // the device's font

// A question's geometry follows from its text, drawn from LineTextX: the box ends 6 pixels after
// it, the pointer's range runs from within the "(" of "(J/N)" to the start of its ")", the split
// between J and N lies in the "/" cell and the pointer starts over the "N".
constexpr Question QuestionOf(std::string_view text) {
    const std::size_t marks = text.find("(J/N)");
    const auto cell = [&](std::size_t index) {
        return static_cast<int16_t>(LineTextX + CharWidth * static_cast<int16_t>(index));
    };
    return {text,
            static_cast<int16_t>(cell(text.size()) + 6),
            static_cast<int16_t>(cell(marks) + 5),
            cell(marks + 4),
            static_cast<int16_t>(cell(marks + 3) + 3),
            static_cast<int16_t>(cell(marks + 2) + 3)};
}

constexpr Question AbortQuestion = QuestionOf("Abbrechen (J/N) ?");
constexpr Question ClearQuestion = QuestionOf("L\x94schen (J/N) ?");
constexpr Question QuitQuestion = QuestionOf("Ende (J/N) ?");

void SaveMousePosition() {
    uint16_t buttons = 0;
    MouseStatus(buttons, State.SavedMouseX, State.SavedMouseY);
}
} // namespace

bool IsYesNoKey(uint8_t ch) {
    return ch == KeyEsc || UpCase(ch) == YesAnswer || UpCase(ch) == NoAnswer;
}

void AskYesNo(const Question& question) {
    OpenLineBox(question.boxRight);
    State.Box = BoxKind::Question;
    ConfineMouse(question.rangeLeft, RangeTop, question.rangeRight, RangeBottom);
    SetColor(Black);
    SetTextJustify(LeftText, CenterText);
    OutTextXY(LineTextX, LineTextY, question.text);
    MouseSetPosition(question.startX, LineTextY);
    MouseShow();
    State.DialogAnswer = 0;

    do {
        if (KeyPressed()) {
            State.DialogAnswer = ReadKey();
            if (State.DialogAnswer == 0) {
                ReadKey(); // the scan code of an extended key is dropped
                State.DialogAnswer = 0;
            }
        }
        uint16_t buttons = 0;
        int16_t x = 0, y = 0;
        MouseStatus(buttons, x, y);
        if (buttons != 0) {
            WaitForButtonsUp(x, y);
            State.DialogAnswer = x < question.splitX ? YesAnswer : NoAnswer;
        }
    } while (!IsYesNoKey(State.DialogAnswer));

    MouseHide();
}

void WaitForButtonsUp(int16_t& x, int16_t& y) {
    uint16_t buttons = 0;
    do MouseStatus(buttons, x, y);
    while (buttons != 0);
}

bool AbortRequested() {
    uint16_t buttons = 0;
    int16_t x = 0, y = 0;
    MouseStatus(buttons, x, y);
    return KeyPressed() || buttons != 0;
}

void ConfirmAbort() {
    // The button and the keys that raised the question must not answer it.
    WaitForButtonsUp(State.SavedMouseX, State.SavedMouseY);
    while (KeyPressed()) ReadKey();
    AskYesNo(AbortQuestion);
    State.DialogAnswer = UpCase(State.DialogAnswer);
    CloseBox();
    MouseSetPosition(State.SavedMouseX, State.SavedMouseY);
}

void ConfirmClear() {
    MouseHide();
    SaveMousePosition();
    AskYesNo(ClearQuestion);
    SetColor(State.DrawColour);
    CloseBox();
}

void ConfirmQuit() {
    MouseHide();
    SaveMousePosition();
    AskYesNo(QuitQuestion);
    SetColor(State.DrawColour);
    CloseBox();
    MouseSetPosition(State.SavedMouseX, State.SavedMouseY);
}

void WaitForAcknowledge() {
    uint8_t lastKey = 0;
    do {
        while (KeyPressed()) lastKey = ReadKey();
        uint16_t buttons = 0;
        int16_t x = 0, y = 0;
        MouseStatus(buttons, x, y);
        if (buttons != 0) {
            lastKey = KeyEsc;
            WaitForButtonsUp(x, y);
        }
    } while (lastKey == 0);
}

} // namespace kleckso
