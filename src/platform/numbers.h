#pragma once
// Numbers given as text (settings, script lines, the tools' options, a picture's header text),
// all read by the same rules: decimal digits alone, a minus sign only where the range reaches
// below zero, no blanks, no plus, nothing after the number.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kleckso {

// The whole of text as a number from low to high; nothing where it is not one.
std::optional<int64_t> ReadWholeNumber(std::string_view text, int64_t low, int64_t high);

template <typename T> std::optional<T> ReadNumber(std::string_view text, T low, T high) {
    const std::optional<int64_t> number = ReadWholeNumber(text, low, high);
    if (!number) return std::nullopt;
    return static_cast<T>(*number);
}

// Digits with at most one point among them ("12", "0.5", ".5", "3."), never negative.
std::optional<double> ReadDecimalNumber(std::string_view text);

} // namespace kleckso
