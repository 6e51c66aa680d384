#include "shell/undo.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/classroom.h"
#include "platform/graph.h"
#include "platform/mouse.h"

namespace kleckso {

namespace {

constexpr int Side = 16; // of a square, in pixels
constexpr std::size_t RowBytes = Side / 2;

int Columns() {
    return (GetMaxX() + 1) / Side;
}

// The bottom row of squares is cut off where the screen ends (350 and 200 rows are no whole
// number of squares).
int SquareCount() {
    return Columns() * ((GetMaxY() + Side) / Side);
}

struct Square {
    int16_t x1, y1, x2, y2;
    std::size_t bytes;
};

Square SquareAt(int index) {
    const auto x1 = static_cast<int16_t>(index % Columns() * Side);
    const auto y1 = static_cast<int16_t>(index / Columns() * Side);
    const auto y2 = std::min(static_cast<int16_t>(y1 + Side - 1), GetMaxY());
    return {x1, y1, static_cast<int16_t>(x1 + Side - 1), y2,
            RowBytes * static_cast<std::size_t>(y2 - y1 + 1)};
}

// The square as it is now, before the command draws on it, unless it is kept already.
void Keep(UndoHistory& history, int index) {
    if (history.kept[static_cast<std::size_t>(index)]) return;
    history.kept[static_cast<std::size_t>(index)] = true;
    const Square square = SquareAt(index);
    std::vector<uint8_t>& pixels = history.change.pixels;
    const std::size_t at = pixels.size();
    pixels.resize(at + square.bytes);
    SaveScreenPixels(square.x1, square.y1, square.x2, square.y2, pixels.data() + at);
    history.change.squares.push_back(static_cast<uint16_t>(index));
}

// Every square that a rectangle (which may reach off the screen) meets.
void KeepRectangle(UndoHistory& history, int x1, int y1, int x2, int y2) {
    if (x2 < 0 || y2 < 0 || x1 > GetMaxX() || y1 > GetMaxY()) return;
    const int left = std::max(x1, 0) / Side, right = std::min<int>(x2, GetMaxX()) / Side;
    const int top = std::max(y1, 0) / Side, bottom = std::min<int>(y2, GetMaxY()) / Side;
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column) Keep(history, row * Columns() + column);
}

// The squares whose pixels the command changed, with what they were; the others are dropped.
// A step of every square in the screen's order needs no list of them.
UndoStep Changed(UndoStep& change) {
    std::vector<bool> differs(change.squares.size());
    std::size_t at = 0, count = 0;
    uint8_t now[Side * RowBytes];
    for (std::size_t i = 0; i < change.squares.size(); ++i) {
        const Square square = SquareAt(change.squares[i]);
        SaveScreenPixels(square.x1, square.y1, square.x2, square.y2, now);
        differs[i] = std::memcmp(now, change.pixels.data() + at, square.bytes) != 0;
        count += differs[i] ? 1 : 0;
        at += square.bytes;
    }
    UndoStep step;
    if (count == change.squares.size()) {
        step = std::move(change);
    } else {
        at = 0;
        for (std::size_t i = 0; i < change.squares.size(); ++i) {
            const std::size_t bytes = SquareAt(change.squares[i]).bytes;
            if (differs[i]) {
                step.squares.push_back(change.squares[i]);
                const auto from = change.pixels.begin() + static_cast<std::ptrdiff_t>(at);
                step.pixels.insert(step.pixels.end(), from,
                                   from + static_cast<std::ptrdiff_t>(bytes));
            }
            at += bytes;
        }
    }
    if (step.squares.size() == static_cast<std::size_t>(SquareCount()) &&
        std::is_sorted(step.squares.begin(), step.squares.end()))
        step.squares.clear();
    step.squares.shrink_to_fit();
    step.pixels.shrink_to_fit();
    return step;
}

void Restore(const UndoStep& step) {
    const std::size_t count =
        step.squares.empty() ? static_cast<std::size_t>(SquareCount()) : step.squares.size();
    const uint8_t* pixels = step.pixels.data();
    for (std::size_t i = 0; i < count; ++i) {
        const Square square =
            SquareAt(step.squares.empty() ? static_cast<int>(i) : step.squares[i]);
        RestoreScreenPixels(square.x1, square.y1, square.x2, square.y2, pixels);
        pixels += square.bytes;
    }
}

} // namespace

void BeginChange(UndoHistory& history, Drawing drawing) {
    history.on = UndoSteps() != 0;
    if (!history.on) return;
    history.change = UndoStep{};
    history.kept.assign(static_cast<std::size_t>(SquareCount()), false);
    if (drawing == Drawing::ByLines) return;
    history.change.pixels.reserve(RowBytes * static_cast<std::size_t>(GetMaxX() + 1) *
                                  static_cast<std::size_t>(GetMaxY() + 1) / Side);
    for (int index = 0; index < SquareCount(); ++index) Keep(history, index);
}

void BeforeLine(UndoHistory& history, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (!history.on) return;
    // The line in pieces of at most a square's side, each kept by the squares its corners' box
    // meets. A pixel of the line lies within half a pixel of the straight line, and a piece's
    // corners, rounded, within one pixel of it: two pixels round the box are enough.
    const int dx = x2 - x1, dy = y2 - y1;
    const int pieces = std::max(std::abs(dx), std::abs(dy)) / Side + 1;
    for (int piece = 0; piece < pieces; ++piece) {
        const int ax = x1 + dx * piece / pieces, ay = y1 + dy * piece / pieces;
        const int bx = x1 + dx * (piece + 1) / pieces, by = y1 + dy * (piece + 1) / pieces;
        KeepRectangle(history, std::min(ax, bx) - 2, std::min(ay, by) - 2, std::max(ax, bx) + 2,
                      std::max(ay, by) + 2);
    }
}

void EndChange(UndoHistory& history) {
    if (!history.on) return;
    history.on = false;
    UndoStep step = Changed(history.change);
    history.change = UndoStep{};
    std::vector<bool>().swap(history.kept);
    if (step.pixels.empty()) return;
    history.steps.push_back(std::move(step));
    while (history.steps.size() > UndoSteps()) history.steps.pop_front();
}

void UndoLastChange(UndoHistory& history) {
    if (history.steps.empty()) return;
    MouseHide();
    Restore(history.steps.back());
    history.steps.pop_back();
    MouseShow();
}

} // namespace kleckso
