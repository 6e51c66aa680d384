// Arbitrary bytes as a driver file: the parser must neither crash nor leak; a refusal names a
// line of the text (or 0, the whole file) and says what is wrong.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/driver_file.h"

using namespace kleckso;

namespace {

void Fail(const char* what, int line, const std::string& error) {
    std::fprintf(stderr, "driver file parser: %s: line %d: %s\n", what, line, error.c_str());
    std::abort();
}

int LineCount(std::string_view text) {
    int lines = 1;
    for (char c : text) lines += c == '\n';
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DriverFile driver;
    int line = -1;
    std::string error;
    if (ParseDriverFile(text, driver, line, error)) return 0;
    if (error.empty()) Fail("a refusal without a reason", line, error);
    if (line < 0 || line > LineCount(text)) Fail("a line not in the text", line, error);
    return 0;
}
