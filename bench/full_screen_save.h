#pragma once
// What the picture-file benchmarks share: a whole screen with no black pixel, saved through the
// save dialog as BENCH, the keys given by a script.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "harness.h"
#include "pictures/save_picture.h"

namespace kleckso {

inline void PaintWithoutBlack() {
    for (int16_t x = 0; x <= GetMaxX(); ++x)
        for (int16_t y = 0; y <= GetMaxY(); ++y)
            PutPixel(x, y, static_cast<uint16_t>((x + y) % 15 + 1));
}

// The seconds SavePicture takes, once `start` has switched graphics on with the script.
template <typename Start> double TimeFullScreenSave(Start start) {
    std::filesystem::remove("BENCH.KL!");
    start("text bench\nkey Enter\nidle\nkey Enter\n");
    PaintWithoutBlack();
    const auto begin = std::chrono::steady_clock::now();
    SavePicture();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    StopHeadless();
    return seconds;
}

} // namespace kleckso
