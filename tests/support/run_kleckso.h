#pragma once
// End-to-end tests: run build/kleckso with an input script and read what it wrote.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/driver_file.h"
#include "platform/screen_format.h"

using namespace kleckso;

struct RunOptions {
    std::vector<std::string> args;    // the program's parameters
    std::string script;               // text of the input script; empty: no script
    std::string display = "headless"; // KLECKSO_DISPLAY; empty: unset
    std::string adapter;              // KLECKSO_ADAPTER; empty: unset
    std::string cwd;                  // empty: a fresh temporary directory
    std::vector<std::pair<std::string, std::string>> env; // further variables
    std::string binary;                                   // empty: build/kleckso
    // Told the process id as soon as the program runs, for a test that acts on it meanwhile
    // (from another thread).
    std::function<void(int pid)> started;
};

struct RunResult {
    int exitCode = -1; // 128 + signal when killed
    std::string out;   // standard output, as bytes
    std::string err;
    std::string cwd; // the directory it ran in
};

// A run that has not ended after a generous time is killed, and the test fails.
RunResult RunKleckso(const RunOptions& options);

// What a PNG file holds, as far as the tests look at it.
struct PngInfo {
    int width = 0, height = 0;
    int bitDepth = 0, colourType = 0; // as libpng names them (PNG_COLOR_TYPE_*)
    std::vector<Rgb> palette;         // the PLTE entries; empty without one
    std::vector<uint8_t> pixels;      // palette indices, row-major; only of an 8-bit palette PNG
};
// Reads any PNG; fails the test when the file cannot be read as one.
PngInfo ReadPngInfo(const std::string& path);

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // palette indices, row-major
    std::vector<Rgb> palette;
    // 255, no palette index, outside the picture (or when the shot could not be read).
    uint8_t At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 255;
        return pixels[static_cast<size_t>(y) * width + x];
    }
};
// Reads a shot PNG; fails the test when it is not an 8-bit palette PNG.
Shot ReadShot(const std::string& path);
// A shot's pixels in the form of ScreenRect (harness.h), one hex digit a pixel and a line a row,
// both corners included; "?" where the shot has no palette index.
std::string ShotRect(const Shot& shot, int x1, int y1, int x2, int y2);

// The fields of the last line a `report` wrote, by name; the test fails when there is none.
std::map<std::string, std::string> LastReport(const std::string& path);
// One field of that line, or a text that says it is missing.
std::string ReportField(const std::string& path, const std::string& name);

// The driver file the program ships, parsed; fails the test when it does not parse.
DriverFile ShippedDriverFile();

// A new empty directory under the system's temporary directory; removed when the test program
// ends, unless a test failed.
std::string MakeTempDir();
// A script's lines without its comments, as a recording is compared with another.
std::string ScriptCommands(const std::string& text);
std::string ReadFileBytes(const std::string& path);
// A save's or a shot's temporary file left in dir.
bool HasTemporaryFile(const std::string& dir);
void WriteFileBytes(const std::string& path, const std::string& bytes);
