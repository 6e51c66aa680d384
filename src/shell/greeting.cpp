#include "shell/greeting.h"

#include <cstdint>
#include <string>

#include "dialogs/pop_up_box.h"
#include "dialogs/yes_no.h"
#include "platform/graph.h"
#include "platform/mouse.h"
#include "platform/process.h"
#include "shared_state.h"

namespace kleckso {

// Code page 437: \x81 is u umlaut, \x94 o umlaut, \xE1 sharp s.
const std::array<std::string_view, 10> GreetingPhrases = {
    "Hallo!",        "Gr\x81\xE1 dich!",         "Servus!", "Gr\x81\xE1 Gott!",
    "Willkommen!",   "Herzlich willkommen!",     "Hi!",     "Sch\x94n, dich zu sehen!",
    "Viel Spa\xE1!", "Auf gute Zusammenarbeit!",
};

const std::array<std::string_view, 11> FarewellPhrases = {
    "Tsch\x81\xE1!",
    "Servus!",
    "Adieu!",
    "Ciao!",
    "Ade!",
    "Auf Wiedersehen!",
    "Bis bald!",
    "Goodbye!",
    "Viel Spa\xE1 mit DOS!",
    "Sal\x81!",
    "Es war mir ein Vergn\x81gen!",
};

namespace {

constexpr std::size_t MaxTextLength = 255;

template <std::size_t N> std::string RandomPhrase(const std::array<std::string_view, N>& phrases) {
    const std::string_view phrase = phrases[Random(static_cast<uint16_t>(N))];
    return std::string(phrase.substr(0, MaxTextLength));
}

// Any colour but the panel's, so the text always stands out.
uint8_t RandomPhraseColour() {
    uint8_t colour = 0;
    do {
        colour = static_cast<uint8_t>(Random(16));
    } while (colour == PanelColour);
    return colour;
}

// Ten pixels of panel on either side of the text, centred on the screen.
void ShowPhraseUntilAcknowledged(const std::string& text, uint8_t phraseColour) {
    const int16_t h = static_cast<int16_t>(TextWidth(text) / 2);
    const int16_t cx = State.CentreX;
    const int16_t cy = State.CentreY;
    OpenBox(static_cast<int16_t>(cx - h - 10), static_cast<int16_t>(cy - 10),
            static_cast<int16_t>(cx + h + 10), static_cast<int16_t>(cy + 10));
    SetColor(phraseColour);
    OutTextXY(cx, cy, text);
    MouseShow();
    WaitForAcknowledge();
    MouseHide();
    CloseBox();
}

} // namespace

void ShowGreeting() {
    const std::string text = RandomPhrase(GreetingPhrases);
    const uint8_t phraseColour = RandomPhraseColour();
    ShowPhraseUntilAcknowledged(text, phraseColour);
    SetColor(White);
    MouseShow();
}

void ShowFarewell() {
    const std::string text = RandomPhrase(FarewellPhrases);
    const uint8_t phraseColour = RandomPhraseColour();
    // The dialogs of the main loop leave left-aligned text behind.
    SetTextJustify(CenterText, CenterText);
    ShowPhraseUntilAcknowledged(text, phraseColour);
}

} // namespace kleckso
