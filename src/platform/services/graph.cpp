// The 16-colour graphics device on the in-memory screen.
#include "platform/graph.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/core/close_request.h"
#include "platform/core/input_state.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/display.h"
#include "platform/driver_file.h"
#include "platform/services/service_state.h"

namespace kleckso {

// The one screen shared by the whole device: InitGraph fills it, the drawing routines write its
// pixels and widen its band of changed rows, and CloseGraph only switches it off.
ScreenState Screen;

namespace {

// GraphResult clears this on reading, while FailureCode and FailureDetail stay, so a caller can
// fetch the code first and ask for its text afterwards.
int16_t LastResult = grOk;
int16_t FailureCode = grOk; // the last failure, whose detail GraphErrorMsg gives
std::string FailureDetail;

void Fail(int16_t code, std::string detail) {
    LastResult = code;
    FailureCode = code;
    FailureDetail = std::move(detail);
}

// ---- Adapters and modes

struct ModeOffer {
    Adapter adapter;
    int16_t driver, mode;
};

// What DetectGraph finds on each adapter: its own driver and the highest mode it runs.
constexpr ModeOffer DetectedModes[] = {
    {Adapter::Vga, VGA, 2}, {Adapter::Ega, EGA, 1}, {Adapter::Ega64, EGA64, 0}};

// An adapter offers what it is detected as, and each mode up to that one with the mode's driver.
bool AdapterOffers(Adapter adapter, int16_t driver, int16_t mode) {
    return std::any_of(std::begin(DetectedModes), std::end(DetectedModes), [&](const ModeOffer& o) {
        // The range test must come before the lookup below, as mode indexes DriverOfMode and a
        // negative one would become a huge index. On the Ega64 row only mode 0 passes.
        if (o.adapter != adapter || mode < 0 || mode > o.mode) return false;
        // The adapter's own driver fits only its highest mode; the driver from the table fits any
        // mode that passed the range test.
        return (driver == o.driver && mode == o.mode) ||
               driver == DriverOfMode[static_cast<std::size_t>(mode)];
    });
}

int16_t MaxYOfMode(int16_t mode) {
    return static_cast<int16_t>(HeightOfMode(static_cast<uint16_t>(mode)) - 1);
}

// ---- Pixels

inline bool OnScreen(int x, int y) {
    // maxY is the last visible row and so included, while ScreenWidth is a count and so excluded.
    return x >= 0 && x < ScreenWidth && y >= 0 && y <= Screen.maxY;
}

// Checks nothing: callers test OnScreen or clip first. Rows lie ScreenWidth apart in every mode,
// so at a width of 640 the point (3, 2) is at index 1283.
inline uint8_t& PixelAt(int x, int y) {
    return Screen.pixels[static_cast<std::size_t>(y) * ScreenWidth + static_cast<std::size_t>(x)];
}

// A write that leaves the pixels as they were is no change: nothing to show, no work done.
inline void MarkChanged(int top, int bottom) {
    NoteWork();
    // While dirty is false the stored rows are stale, so the new band replaces them instead of
    // being merged with them.
    if (!Screen.dirty) {
        Screen.dirty = true;
        Screen.changedTop = top;
        Screen.changedBottom = bottom;
        return;
    }
    // There is a single band, not a list: changes in rows 10 and 40 give 10 to 40, with the
    // untouched rows between included.
    Screen.changedTop = std::min(Screen.changedTop, top);
    Screen.changedBottom = std::max(Screen.changedBottom, bottom);
}

// Points off the screen are dropped silently, which lets callers draw shapes that are partly
// outside. The colour is stored as given, so callers reduce it to 0..15 first.
inline void Plot(int x, int y, uint8_t colour) {
    if (!OnScreen(x, y)) return;
    uint8_t& pixel = PixelAt(x, y);
    if (pixel == colour) return;
    pixel = colour;
    MarkChanged(y, y);
}

// SetColor keeps the full value and the reduction to 16 colours happens here: 17 draws as 1.
uint8_t CurrentColour() {
    return static_cast<uint8_t>(Screen.colour & 0x0F);
}

// Both corners belong to the span, so x1 == x2 is one pixel wide.
struct Span {
    int x1, y1, x2, y2;
};

Span Ordered(int x1, int y1, int x2, int y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// The part of the span on the screen; empty when x1 > x2 or y1 > y2 afterwards.
Span Clipped(Span s) {
    // A span from x -5 to 10 becomes 0 to 10; one wholly to the left, -9 to -2, becomes 0 to -2
    // and so counts as empty.
    return {std::max(s.x1, 0), std::max(s.y1, 0), std::min(s.x2, ScreenWidth - 1),
            std::min(s.y2, static_cast<int>(Screen.maxY))};
}

void FillSpan(Span s, uint8_t colour) {
    const Span c = Clipped(s);
    // Must come before any PixelAt call, as an empty span can still hold coordinates outside the
    // buffer.
    if (c.x1 > c.x2 || c.y1 > c.y2) return;
    for (int y = c.y1; y <= c.y2; ++y) {
        uint8_t* first = &PixelAt(c.x1, y);
        uint8_t* end = &PixelAt(c.x2, y) + 1;
        // A row that already has the colour is not marked as changed; any other row is marked
        // once, not once a pixel.
        if (std::all_of(first, end, [colour](uint8_t p) { return p == colour; })) continue;
        std::fill(first, end, colour);
        MarkChanged(y, y);
    }
}

// ---- Images: uint16 width - 1, uint16 height - 1, then one byte a pixel, row by row.

constexpr long ImageHeaderBytes = 4;

// Counts the span unclipped, off-screen pixels included: corners (0, 0) and (9, 9) give 4 + 100 =
// 104 bytes.
long ImageBytes(Span s) {
    return ImageHeaderBytes + static_cast<long>(s.x2 - s.x1 + 1) * (s.y2 - s.y1 + 1);
}

std::string DriverFileFault(int line, const std::string& error) {
    std::string message(DriverFileName);
    if (line > 0) message += " Zeile " + std::to_string(line);
    return message + ": " + error;
}

} // namespace

// ---- Start and end

void DetectGraph(int16_t& driver, int16_t& mode) {
    for (const ModeOffer& found : DetectedModes) {
        if (found.adapter == Config.adapter) {
            driver = found.driver;
            mode = found.mode;
            return;
        }
    }
    // The failure is reported twice: in driver, which InitGraph tests, and through Fail for
    // GraphResult.
    driver = grNotDetected;
    mode = 0;
    Fail(grNotDetected, "Kein EGA- oder VGA-Adapter gefunden");
}

void InitGraph(int16_t& driver, int16_t& mode, std::string_view path) {
    if (driver == DetectDriver) {
        DetectGraph(driver, mode);
        if (driver == grNotDetected) return;
    }
    if (!AdapterOffers(Config.adapter, driver, mode)) {
        Fail(grInvalidMode, "Grafikmodus vom Adapter nicht unterst\x81tzt");
        return;
    }

    const std::string file = FindDriverFile(path);
    if (file.empty()) {
        Fail(grFileNotFound, "Grafiktreiber " + std::string(DriverFileName) + " nicht gefunden");
        return;
    }
    DriverFile parsed;
    int errorLine = 0;
    std::string error;
    switch (LoadDriverFile(file, parsed, errorLine, error)) {
    case DriverFileLoad::Loaded:
        break;
    case DriverFileLoad::Unreadable:
        Fail(grFileNotFound, "Grafiktreiber " + std::string(DriverFileName) + " nicht lesbar");
        return;
    case DriverFileLoad::Malformed:
        Fail(grInvalidDriver, DriverFileFault(errorLine, error));
        return;
    }

    Screen.on = false;
    Screen.maxY = MaxYOfMode(mode);
    Screen.pixels.fill(0);
    Screen.palette = parsed.palette;
    Screen.colourNames = parsed.names;
    Screen.font = parsed.font;
    Screen.colour = 15;
    Screen.fillPattern = SolidFill;
    Screen.fillColour = 15;
    Screen.justifyH = LeftText;
    Screen.justifyV = 2;
    Screen.dirty = true;
    Screen.changedTop = 0;
    Screen.changedBottom = MaxScreenHeight - 1;
    NoteScreenRestored(); // a fresh screen holds no box

    std::string reason;
    if (!ActiveDisplay().Open(reason)) {
        Fail(grNoDisplay, "Keine Anzeige f\x81r die Grafik: " + reason);
        return;
    }
    Screen.on = true;
    LastResult = grOk;
}

// Reading resets the result: a second call without a new failure in between gives grOk.
int16_t GraphResult() {
    const int16_t result = LastResult;
    LastResult = grOk;
    return result;
}

std::string GraphErrorMsg(int16_t code) {
    // The stored detail belongs to the last code given to Fail; other codes get the general text
    // below.
    if (code != grOk && code == FailureCode) return FailureDetail;
    switch (code) {
    case grOk:
        return "Kein Fehler";
    case grNotDetected:
        return "Kein EGA- oder VGA-Adapter gefunden";
    case grFileNotFound:
        return "Grafiktreiber " + std::string(DriverFileName) + " nicht gefunden";
    case grInvalidDriver:
        return "Grafiktreiber " + std::string(DriverFileName) + " fehlerhaft";
    case grInvalidMode:
        return "Grafikmodus vom Adapter nicht unterst\x81tzt";
    case grError:
        return "Grafikfehler";
    case grNoDisplay:
        return "Keine Anzeige f\x81r die Grafik";
    default:
        return "Grafikfehler " + std::to_string(code);
    }
}

// Unlike GraphResult, this also drops the stored detail, so GraphErrorMsg falls back to its
// general texts.
void ResetGraphResult() {
    LastResult = grOk;
    FailureCode = grOk;
    FailureDetail.clear();
}

void CloseGraph() {
    Screen.on = false;
    ActiveDisplay().Close();
}

int16_t GetMaxX() {
    return ScreenWidth - 1;
}
int16_t GetMaxY() {
    return Screen.maxY;
}

const Palette& GetPalette() {
    return Screen.palette;
}

const ColourNames& GetColourNames() {
    return Screen.colourNames;
}

// ---- State

void SetColor(uint16_t colour) {
    Screen.colour = colour;
}

// Every pattern fills solid: the program only asks for the solid one.
void SetFillStyle(uint16_t pattern, uint16_t colour) {
    Screen.fillPattern = pattern;
    Screen.fillColour = colour;
}

void SetTextJustify(uint16_t horiz, uint16_t vert) {
    Screen.justifyH = horiz;
    Screen.justifyV = vert;
}

// ---- Drawing

uint8_t GetPixel(int16_t x, int16_t y) {
    NoteGraphicsOperation();
    // Noted here because a read never reaches MarkChanged, which notes the work of writes.
    NoteWork();
    if (!OnScreen(x, y)) return 0;
    return PixelAt(x, y);
}

void PutPixel(int16_t x, int16_t y, uint16_t colour) {
    NoteGraphicsOperation();
    Plot(x, y, static_cast<uint8_t>(colour & 0x0F));
}

// Bresenham from the first point; off-screen points are stepped over, not clipped away, so the
// pixels on the screen are those of the whole line.
void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    NoteGraphicsOperation();
    const uint8_t colour = CurrentColour();
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    // dy is kept negative, so error balances both axes. From (0, 0) to (3, 1) it starts at 3 - 1 =
    // 2, and the pixels are (0, 0), (1, 0), (2, 1) and (3, 1).
    int error = dx + dy;
    int x = x1, y = y1;
    for (;;) {
        Plot(x, y, colour);
        // Tested after plotting, so the end point is drawn and a line of length zero is one pixel.
        if (x == x2 && y == y2) return;
        // Taken once for both tests, so that the x step cannot sway the y step; when both hold,
        // the move is diagonal.
        const int twice = 2 * error;
        if (twice >= dy) error += dy, x += sx;
        if (twice <= dx) error += dx, y += sy;
    }
}

void Rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    NoteGraphicsOperation();
    const uint8_t colour = CurrentColour();
    const Span r = Ordered(x1, y1, x2, y2);
    // The edges are spans one pixel thick, each clipped by itself, so an edge off the screen
    // vanishes without moving the others. Corners are covered twice, to no effect.
    FillSpan({r.x1, r.y1, r.x2, r.y1}, colour);
    FillSpan({r.x1, r.y2, r.x2, r.y2}, colour);
    FillSpan({r.x1, r.y1, r.x1, r.y2}, colour);
    FillSpan({r.x2, r.y1, r.x2, r.y2}, colour);
}

void Bar(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    NoteGraphicsOperation();
    FillSpan(Ordered(x1, y1, x2, y2), static_cast<uint8_t>(Screen.fillColour & 0x0F));
}

void ClearDevice() {
    NoteGraphicsOperation();
    FillSpan({0, 0, ScreenWidth - 1, Screen.maxY}, 0);
}

// ---- Text

uint16_t TextWidth(std::string_view text) {
    // Capped, not wrapped: 8192 characters would need 65536 and give 65535.
    return static_cast<uint16_t>(std::min<std::size_t>(8 * text.size(), UINT16_MAX));
}

void OutTextXY(int16_t x, int16_t y, std::string_view text) {
    NoteGraphicsOperation();
    NoteText(text);
    const long width = 8 * static_cast<long>(text.size());
    long left = x;
    // Two characters are 16 wide: at x = 100 they start at 92 when centred and at 84 with
    // justification 2. Vertically, 0 puts the last glyph row on y, 1 moves up half a cell, and
    // other values start at y.
    if (Screen.justifyH == CenterText) left -= width / 2;
    if (Screen.justifyH == 2) left -= width;
    int top = y;
    if (Screen.justifyV == 1) top -= 4;
    if (Screen.justifyV == 0) top -= 7;

    const uint8_t colour = CurrentColour();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const long cellX = left + 8 * static_cast<long>(i);
        // Cells past the right edge end the loop, those wholly left of it are skipped; a cell at
        // -7 still shows its last column, with Plot dropping the rest.
        if (cellX >= ScreenWidth) break;
        if (cellX + 8 <= 0) continue;
        // The cast keeps characters above 127 from becoming negative indexes where char is signed.
        const Glyph& glyph = Screen.font[static_cast<uint8_t>(text[i])];
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                // The highest bit is the leftmost column. Clear bits are not plotted, so the
                // background shows through.
                if (glyph[row] & (0x80 >> column)) Plot(int(cellX) + column, top + row, colour);
            }
        }
    }
}

// ---- Images

uint16_t ImageSize(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    const long bytes = ImageBytes(Ordered(x1, y1, x2, y2));
    // At 640 pixels wide, 102 rows fit (65284 bytes) and 103 do not. LastResult is set without
    // Fail, so the detail of an earlier failure is kept.
    if (bytes > UINT16_MAX) {
        LastResult = grError;
        return 0;
    }
    return static_cast<uint16_t>(bytes);
}

// Writes ImageSize(x1, y1, x2, y2) bytes; nothing when that size is 0.
void GetImage(int16_t x1, int16_t y1, int16_t x2, int16_t y2, void* buffer) {
    NoteGraphicsOperation();
    NoteWork();
    const Span r = Ordered(x1, y1, x2, y2);
    // Refused before the first write, so the buffer stays untouched.
    if (ImageBytes(r) > UINT16_MAX) {
        LastResult = grError;
        return;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    const uint16_t header[2] = {static_cast<uint16_t>(r.x2 - r.x1),
                                static_cast<uint16_t>(r.y2 - r.y1)};
    std::memcpy(out, header, sizeof header);
    out += ImageHeaderBytes;
    for (int y = r.y1; y <= r.y2; ++y) {
        // Off-screen pixels are stored as 0 rather than left out, so the rows keep the length the
        // header gives.
        for (int x = r.x1; x <= r.x2; ++x) *out++ = OnScreen(x, y) ? PixelAt(x, y) : 0;
    }
    NoteScreenSaved();
}

// Every mode copies: the program only asks for the copy mode.
void PutImage(int16_t x, int16_t y, const void* buffer, uint16_t /*mode*/) {
    NoteGraphicsOperation();
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint16_t header[2];
    std::memcpy(header, in, sizeof header);
    in += ImageHeaderBytes;
    const int width = header[0] + 1, height = header[1] + 1;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // Indexed by the full stored width, so an image partly off the screen stays aligned
            // while Plot drops what lies outside.
            const uint8_t colour = in[static_cast<std::size_t>(row) * width + column];
            Plot(x + column, y + row, static_cast<uint8_t>(colour & 0x0F));
        }
    }
    NoteScreenRestored();
}

// ---- Undo's copies of the screen

void SaveScreenPixels(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* packed) {
    NoteGraphicsOperation();
    NoteWork();
    const std::size_t pairs = static_cast<std::size_t>(x2 - x1 + 1) / 2;
    for (int y = y1; y <= y2; ++y) {
        const uint8_t* row = &PixelAt(x1, y);
        for (std::size_t i = 0; i < pairs; ++i)
            *packed++ = static_cast<uint8_t>((row[2 * i] & 0x0F) << 4 | (row[2 * i + 1] & 0x0F));
    }
}

void RestoreScreenPixels(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* packed) {
    NoteGraphicsOperation();
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x < x2; x += 2) {
            const uint8_t pair = *packed++;
            Plot(x, y, static_cast<uint8_t>(pair >> 4));
            Plot(x + 1, y, static_cast<uint8_t>(pair & 0x0F));
        }
    }
}

} // namespace kleckso
