#pragma once
// Helpers shared by the picture-file tests: a scratch current directory, record bytes, and
// checks of what a shot of a box shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "fresh_directory.h"
#include "harness.h"
#include "platform/core/screen.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "run_kleckso.h"

using namespace kleckso;

// The process works in a fresh directory while this lives; shots go to a second one, so that
// listings of the working directory show only what the program wrote.
struct ScratchDirectory : FreshDirectory {
    std::string shots = MakeTempDir();

    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(shots, ignored);
    }
    std::string Shot(const std::string& name) const { return shots + "/" + name; }
};

// 5-byte records written out by hand, little-endian.
inline std::string Record(uint16_t x, uint16_t y, uint8_t colour) {
    return std::string{static_cast<char>(x & 0xFF), static_cast<char>(x >> 8),
                       static_cast<char>(y & 0xFF), static_cast<char>(y >> 8),
                       static_cast<char>(colour)};
}
inline std::string Header(uint16_t driver, uint16_t mode) {
    return Record(driver, mode, 255);
}

inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

inline std::vector<std::string> DirectoryNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline bool FileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Polls without drawing, so that a script waiting in `idle` goes on (its next commands run).
inline void PollQuietly(int polls = 20) {
    for (int i = 0; i < polls; ++i) KeyPressed();
}

// The pixels that OutTextXY(x, y, text) sets, left-aligned and vertically centred, found by
// drawing the text on the live device; the screen and the graphics state are restored afterwards.
inline std::vector<bool> TextMask(int16_t x, int16_t y, const std::string& text) {
    const int width = 8 * static_cast<int>(text.size());
    const uint16_t colour = Screen.colour, justifyH = Screen.justifyH, justifyV = Screen.justifyV;
    std::vector<uint8_t> saved;
    for (int row = y - 4; row <= y + 3; ++row)
        for (int col = x; col < x + width; ++col)
            saved.push_back(GetPixel(static_cast<int16_t>(col), static_cast<int16_t>(row)));
    for (int row = y - 4; row <= y + 3; ++row)
        for (int col = x; col < x + width; ++col)
            PutPixel(static_cast<int16_t>(col), static_cast<int16_t>(row), 0);
    SetColor(15);
    SetTextJustify(LeftText, CenterText);
    OutTextXY(x, y, text);
    std::vector<bool> mask;
    std::size_t i = 0;
    for (int row = y - 4; row <= y + 3; ++row)
        for (int col = x; col < x + width; ++col) {
            mask.push_back(GetPixel(static_cast<int16_t>(col), static_cast<int16_t>(row)) == 15);
            PutPixel(static_cast<int16_t>(col), static_cast<int16_t>(row), saved[i++]);
        }
    SetColor(colour);
    SetTextJustify(justifyH, justifyV);
    return mask;
}

// The shot shows text in colour at (x, y) on the panel: exactly the glyph pixels in that colour,
// the others panel grey. Needs the live device (StartHeadless) for the glyphs.
inline void ExpectTextInShot(const Shot& shot, int16_t x, int16_t y, const std::string& text,
                             uint8_t colour) {
    const std::vector<bool> mask = TextMask(x, y, text);
    const int width = 8 * static_cast<int>(text.size());
    int wrong = 0;
    std::size_t i = 0;
    for (int row = y - 4; row <= y + 3; ++row)
        for (int col = x; col < x + width; ++col) {
            const uint8_t expected = mask[i++] ? colour : 7;
            if (shot.At(col, row) != expected) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "text '" << text << "' at (" << x << "," << y << ") in colour "
                        << int(colour) << ": " << wrong << " pixels differ";
}

// The shot shows the file error box for code: its geometry from the message width, the frame,
// and the message in light red.
inline void ExpectFileErrorBox(const Shot& shot, const std::string& message) {
    const int right = 8 * static_cast<int>(message.size()) + 45;
    ASSERT_LT(right, shot.width);
    EXPECT_EQ(shot.At(25, 25), 7) << message;
    EXPECT_EQ(shot.At(right, 45), 7) << message;
    EXPECT_EQ(shot.At(right - 1, 26), 15) << "top-right frame corner, " << message;
    EXPECT_EQ(shot.At(right - 1, 44), 8) << "bottom-right frame corner, " << message;
    EXPECT_EQ(shot.At(right - 1, 35), 8) << "right frame line, " << message;
    ExpectTextInShot(shot, 35, 35, message, 12);
}
