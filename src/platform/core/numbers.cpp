#include "platform/numbers.h"

#include <cstdlib>
#include <string>

namespace kleckso {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
    for (const char c : text) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

} // namespace

std::optional<int64_t> ReadWholeNumber(std::string_view text, int64_t low, int64_t high) {
    const bool negative = !text.empty() && text.front() == '-' && low < 0;
    if (negative) text.remove_prefix(1);
    if (text.empty() || !AllDigits(text)) return std::nullopt;
    // Counted towards the far end of the range, so that a run of digits never overflows.
    const int64_t limit = negative ? low : high;
    int64_t value = 0;
    for (const char c : text) {
        const int digit = c - '0';
        if (negative ? value < (limit + digit) / 10 : value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + (negative ? -digit : digit);
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::optional<double> ReadDecimalNumber(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (whole.size() + fraction.size() == 0 || !AllDigits(whole) || !AllDigits(fraction))
        return std::nullopt;
    // The page's C++ library reads no floating point with from_chars; strtod reads these
    // digits the same everywhere.
    return std::strtod(std::string(text).c_str(), nullptr);
}

} // namespace kleckso
