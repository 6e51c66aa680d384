// Arbitrary bytes as a PNG for the converter: its reader, with the size checks, must neither
// crash nor leak, must keep within the memory libFuzzer allows it (-malloc_limit_mb), and must
// give a picture of an accepted size in the sixteen colours or a reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert/convert.h"
#include "fuzz_support.h"

using namespace kleckso;

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "PNG reader: %s\n", what);
    std::abort();
}

// Any sixteen distinct colours will do; the reader does not know the display's.
Palette TestPalette() {
    Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const auto level = static_cast<uint8_t>(i * 17);
        palette[i] = {level, static_cast<uint8_t>(255 - level), static_cast<uint8_t>(i * 5)};
    }
    return palette;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterFuzzScratchDirectory();
    WriteScratchFile("fuzz.png", std::string(reinterpret_cast<const char*>(data), size));
    static const Palette palette = TestPalette();
    IndexImage image;
    std::string error;
    if (!ReadPngPicture("fuzz.png", palette, image, error)) {
        if (error.empty()) Fail("a refusal without a reason");
        return 0;
    }
    if (image.width != 640 || (image.height != 200 && image.height != 350 && image.height != 480))
        Fail("a size the program does not take");
    if (image.indices.size() != static_cast<std::size_t>(image.width) * image.height)
        Fail("pixels and size differ");
    for (uint8_t index : image.indices)
        if (index > 15) Fail("a colour outside the sixteen");
    return 0;
}
