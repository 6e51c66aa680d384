// Arbitrary bytes as an input script: the parser must neither crash nor leak, and a refusal must
// name a line of the text and be readable text itself (valid UTF-8, no control bytes but the
// tab, which a script's line may hold as a blank).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/services/script.h"

using namespace kleckso;

namespace {

void Fail(const char* what, const std::string& error) {
    std::fprintf(stderr, "script parser: %s: %s\n", what, error.c_str());
    std::abort();
}

bool IsReadableText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::optional<char32_t> code = DecodeUtf8(text, i);
        if (!code || (*code < 0x20 && *code != '\t') || *code == 0x7F) return false;
    }
    return true;
}

std::size_t LineCount(std::string_view text) {
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const bool loaded = LoadScriptText(text, error);
    UnloadScript();
    if (loaded) return 0;
    if (error.rfind("line ", 0) != 0) Fail("the refusal names no line", error);
    const unsigned long line = std::strtoul(error.c_str() + 5, nullptr, 10);
    if (line < 1 || line > LineCount(text)) Fail("the refusal names a line not in the text", error);
    if (!IsReadableText(error)) Fail("the refusal is not readable text", error);
    return 0;
}
