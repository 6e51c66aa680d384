#include "dialogs/help_box.h"

#include <array>
#include <string>
#include <string_view>

#include "dialogs/pop_up_box.h"
#include "dialogs/yes_no.h"
#include "platform/graph.h"
#include "platform/mouse.h"
#include "shared_state.h"

namespace kleckso {

namespace {
constexpr std::string_view Title = "KLECKSO!";
constexpr std::array<std::string_view, 3> Motto{"Eine Abwechslung zu", "den hochkomplizierten",
                                                "Grafikprogrammen!"};
// Left, middle and right button: the letter where it is held, the middle dot where it is not.
constexpr std::array<std::string_view, 7> ChordLabels{
    "L\xFA\xFA", "\xFA\xFAR", "L\xFAR", "\xFAM\xFA", "LM\xFA", "\xFAMR", "LMR"};
constexpr std::array<std::string_view, 7> MenuWords{"Zeichnen",  "Farbe", "Hilfe", "Neu",
                                                    "Speichern", "Laden", "Quit"};
constexpr std::size_t NoticeHalf = 23;

int16_t At(int16_t centre, int offset) {
    return static_cast<int16_t>(centre + offset);
}

// Characters 1 to 23 (half 0) or 24 to 46 (half 1); shorter when the notice is shorter.
std::string NoticeHalfText(std::size_t half) {
    const std::size_t start = half * NoticeHalf;
    if (start >= State.NoticeLine.size()) return {};
    return State.NoticeLine.substr(start, NoticeHalf);
}
} // namespace

void ShowHelpBox() {
    const int16_t cx = State.CentreX, cy = State.CentreY;

    MouseHide();
    OpenBox(At(cx, -100), At(cy, -80), At(cx, 100), At(cy, 80));
    SetTextJustify(CenterText, CenterText);
    SetColor(DarkGrey);
    OutTextXY(At(cx, 2), At(cy, -69), Title);
    SetColor(White);
    OutTextXY(cx, At(cy, -70), Title);

    SetColor(Blue);
    for (int line = 0; line < 3; ++line) OutTextXY(cx, At(cy, -57 + 10 * line), Motto[line]);
    OutTextXY(cx, At(cy, 60), NoticeHalfText(0));
    OutTextXY(cx, At(cy, 70), NoticeHalfText(1));

    SetColor(DarkGrey);
    SetTextJustify(LeftText, CenterText);
    for (int row = 0; row < 7; ++row)
        OutTextXY(At(cx, -45), At(cy, -20 + 10 * row), ChordLabels[row]);
    // Each mark sits one pixel below the menu word of row k + 1, under its first letter, the key.
    SetColor(Blue);
    for (int k = 0; k < 6; ++k) OutTextXY(At(cx, -10), At(cy, -9 + 10 * k), "_");
    SetColor(Black);
    for (int row = 0; row < 7; ++row)
        OutTextXY(At(cx, -10), At(cy, -20 + 10 * row), MenuWords[row]);

    SetColor(State.DrawColour);
    MouseShow();
    WaitForAcknowledge();
    MouseHide();
    CloseBox();
    State.DialogAnswer = 0;
    MouseShow();
}

} // namespace kleckso
