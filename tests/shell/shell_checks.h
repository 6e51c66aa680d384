#pragma once
// What the shell's tests look for in shots and report lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_kleckso.h"

struct Rect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const Rect&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.x1 << ", " << r.y1 << ", " << r.x2 << ", " << r.y2 << ")";
}

// The boxes of the main loop's commands in 640x480.
constexpr Rect HelpBox{219, 159, 419, 319};
constexpr Rect PickerBox{20, 20, 293, 45};
constexpr Rect ClearBox{20, 20, 156, 40};
constexpr Rect SaveBox{20, 20, 266, 40};
constexpr Rect LoadBox{20, 20, 277, 40};
constexpr Rect QuitBox{20, 20, 132, 40};

// The smallest rectangle holding every pixel of the colour; on a black picture the light grey
// (7) of the panel gives the open box.
inline std::optional<Rect> BoundsOf(const Shot& shot, uint8_t colour) {
    std::optional<Rect> r;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            if (shot.At(x, y) != colour) continue;
            if (!r) r = Rect{x, y, x, y};
            r->x1 = std::min(r->x1, x);
            r->y1 = std::min(r->y1, y);
            r->x2 = std::max(r->x2, x);
            r->y2 = std::max(r->y2, y);
        }
    return r;
}

inline int CountOf(const Shot& shot, uint8_t colour) {
    int n = 0;
    for (uint8_t p : shot.pixels) n += p == colour ? 1 : 0;
    return n;
}

inline int CountNonBlack(const Shot& shot) {
    return static_cast<int>(shot.pixels.size()) - CountOf(shot, 0);
}

inline Shot ShotIn(const RunResult& run, const std::string& name) {
    return ReadShot(run.cwd + "/" + name);
}

// The options of a run; fields not named keep their defaults.
inline RunOptions Options(std::string script, std::vector<std::string> args = {},
                          std::string adapter = {}, std::string cwd = {}) {
    RunOptions o;
    o.script = std::move(script);
    o.args = std::move(args);
    o.adapter = std::move(adapter);
    o.cwd = std::move(cwd);
    return o;
}

// A session whose greeting has been acknowledged and whose main loop waits when body begins.
inline RunResult RunSession(const std::string& body, RunOptions options = {}) {
    options.script = "key Enter\nidle\n" + body;
    return RunKleckso(options);
}

// A 640x480 picture file: the header, then one record per pixel.
struct Pixel {
    int x, y, colour;
};
inline std::string PictureFile(const std::vector<Pixel>& pixels) {
    std::string bytes = {'\x09', '\x00', '\x02', '\x00', '\xFF'};
    for (const Pixel& p : pixels) {
        bytes += static_cast<char>(p.x & 0xFF);
        bytes += static_cast<char>(p.x >> 8);
        bytes += static_cast<char>(p.y & 0xFF);
        bytes += static_cast<char>(p.y >> 8);
        bytes += static_cast<char>(p.colour);
    }
    return bytes;
}

// A copy of the program with no driver file beside it.
inline std::string LoneCopyOfTheProgram() {
    const std::string binary = MakeTempDir() + "/kleckso";
    std::filesystem::copy_file(KLECKSO_BINARY, binary);
    return binary;
}
