#pragma once
// The Yes/No questions and the wait that ends an information box.
#include <cstdint>
#include <string_view>

namespace kleckso {

// The three questions differ only in their text and geometry.
struct Question {
    std::string_view text; // code page 437
    int16_t boxRight, rangeLeft, rangeRight, startX, splitX;
};

// The answers a question takes (State.DialogAnswer): J for yes, N for no, in either case, and
// Esc for no.
constexpr uint8_t YesAnswer = 'J', NoAnswer = 'N';

bool IsYesNoKey(uint8_t ch);

// Polls until no button is down; x and y are the position of that last poll, the release that
// decides a click in every dialog.
void WaitForButtonsUp(int16_t& x, int16_t& y);

void AskYesNo(const Question& question);
// While pixels are written or read: a key waits or a button is down, so ConfirmAbort is due.
bool AbortRequested();
void ConfirmAbort();
void ConfirmClear();
void ConfirmQuit();
void WaitForAcknowledge();

} // namespace kleckso
