#pragma once
// The Yes/No questions and the wait that ends an information box.
#include <cstdint>
#include <string_view>

// The three questions differ only in their text and geometry.
struct Question {
    std::string_view text; // code page 437
    int16_t boxRight, rangeLeft, rangeRight, startX, splitX;
};

bool IsYesNoKey(uint8_t ch);

void AskYesNo(const Question& question);
void ConfirmAbort();
void ConfirmClear();
void ConfirmQuit();
void WaitForAcknowledge();
