// The teacher's wall page's program: each seat's screen, kept by the rules every seat's messages
// follow, painted in the driver file's colours for the seat's canvas, and written as a picture
// file by the program's own writer for the collection. The page hands each message over whole;
// nothing of a message that is malformed in any part is applied.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.h"
#include "platform/core/wall_message.h"
#include "platform/driver_file.h"

namespace kleckso {
namespace {

// More seats than a room has; each keeps its screen, a byte a pixel.
constexpr std::size_t MaxTiles = 256;

std::vector<std::unique_ptr<WallTile>> Tiles;
std::array<uint32_t, 16> Colours{};
// The message the page hands over, at most the largest a message may be.
std::vector<uint8_t> Input(WallMaxMessage);
// A screen's rows in RGBA, painted for one canvas at a time.
std::unique_ptr<uint32_t[]> Rgba{new uint32_t[ScreenPixels]};
std::string Picture;

WallTile* TileAt(int tile) {
    if (tile < 0 || static_cast<std::size_t>(tile) >= Tiles.size()) return nullptr;
    return Tiles[static_cast<std::size_t>(tile)].get();
}

std::span<const uint8_t> InputOf(int size) {
    if (size < 0 || static_cast<std::size_t>(size) > Input.size()) return {};
    return {Input.data(), static_cast<std::size_t>(size)};
}

} // namespace
} // namespace kleckso

using namespace kleckso;

extern "C" {

// The colours of the driver file's text; 0 when it is malformed.
EMSCRIPTEN_KEEPALIVE int wall_palette(const char* text, int size) {
    DriverFile driver;
    int line = 0;
    std::string error;
    if (size < 0 || static_cast<std::size_t>(size) > MaxDriverFileSize ||
        !ParseDriverFile(std::string_view(text, static_cast<std::size_t>(size)), driver, line,
                         error))
        return 0;
    for (std::size_t i = 0; i < Colours.size(); ++i) {
        const Rgb c = driver.palette[i];
        Colours[i] = 0xFF000000u | uint32_t{c.b} << 16 | uint32_t{c.g} << 8 | c.r;
    }
    return 1;
}

// A new seat's screen, black until its first whole screen; -1 past the most seats.
EMSCRIPTEN_KEEPALIVE int wall_tile() {
    if (Tiles.size() >= MaxTiles) return -1;
    Tiles.push_back(std::make_unique<WallTile>());
    return static_cast<int>(Tiles.size() - 1);
}

// Where the page puts a message before it hands it over.
EMSCRIPTEN_KEEPALIVE uint8_t* wall_input() {
    return Input.data();
}

// A seat's message of size bytes: 0 applied, 1 ignored, 2 a whole screen wanted, 3 refused.
EMSCRIPTEN_KEEPALIVE int wall_take(int tile, int size) {
    WallTile* t = TileAt(tile);
    const std::span<const uint8_t> bytes = InputOf(size);
    if (t == nullptr || bytes.empty()) return static_cast<int>(WallOutcome::Refused);
    return static_cast<int>(t->Take(bytes));
}

// The kind of a here or gone message (3, 4); 0 for anything else.
EMSCRIPTEN_KEEPALIVE int wall_signal(int size) {
    WallMessage m;
    if (!DecodeWallMessage(InputOf(size), m)) return 0;
    if (m.head.kind != WallKind::Here && m.head.kind != WallKind::Gone) return 0;
    return static_cast<int>(m.head.kind);
}

// Whether the message is of the session the seat's screen is of.
EMSCRIPTEN_KEEPALIVE int wall_same_session(int tile, int size) {
    const WallTile* t = TileAt(tile);
    WallMessage m;
    if (t == nullptr || !t->known || !DecodeWallMessage(InputOf(size), m)) return 0;
    return m.head.session == t->session ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int wall_known(int tile) {
    const WallTile* t = TileAt(tile);
    return t != nullptr && t->known ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int wall_rows(int tile) {
    const WallTile* t = TileAt(tile);
    return t != nullptr ? t->rows : 0;
}

// The rows the last message applied changed.
EMSCRIPTEN_KEEPALIVE int wall_changed_top(int tile) {
    const WallTile* t = TileAt(tile);
    return t != nullptr ? t->changedTop : 0;
}
EMSCRIPTEN_KEEPALIVE int wall_changed_bottom(int tile) {
    const WallTile* t = TileAt(tile);
    return t != nullptr ? t->changedBottom : -1;
}

// The screen's rows top to bottom in RGBA; the whole screen's buffer, of which only those rows
// are new.
EMSCRIPTEN_KEEPALIVE const uint32_t* wall_paint(int tile, int top, int bottom) {
    const WallTile* t = TileAt(tile);
    if (t == nullptr) return Rgba.get();
    const int rows = t->rows;
    const auto from = static_cast<std::size_t>(std::max(top, 0)) * ScreenWidth;
    const auto to = static_cast<std::size_t>(std::min(bottom + 1, rows)) * ScreenWidth;
    for (std::size_t i = from; i < to; ++i) Rgba[i] = Colours[t->pixels[i] & 0x0F];
    return Rgba.get();
}

// The seat's screen as a picture file, in wall_picture_bytes(); its size.
EMSCRIPTEN_KEEPALIVE int wall_picture(int tile) {
    const WallTile* t = TileAt(tile);
    Picture.clear();
    if (t == nullptr || !t->known) return 0;
    IndexImage image;
    image.width = ScreenWidth;
    image.height = t->rows;
    image.indices.assign(t->pixels.begin(),
                         t->pixels.begin() + static_cast<std::ptrdiff_t>(t->rows) * ScreenWidth);
    Picture = EncodePicture(image);
    return static_cast<int>(Picture.size());
}
EMSCRIPTEN_KEEPALIVE const char* wall_picture_bytes() {
    return Picture.data();
}

} // extern "C"
