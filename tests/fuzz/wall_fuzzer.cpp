// Arbitrary bytes as a seat's message to the wall: the decoder must refuse what is malformed
// without touching the tile, and whatever it takes must leave a tile of sixteen colours.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "platform/core/wall_message.h"

using namespace kleckso;

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "wall decoder: %s\n", what);
    std::abort();
}

// A tile that shows a whole screen of every colour, made once.
const WallTile& ShowingTile() {
    static const WallTile tile = [] {
        std::vector<uint8_t> screen(ScreenPixels, 0);
        for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>(i % 16);
        WallHead head;
        head.sequence = 1;
        std::vector<uint8_t> whole;
        AppendWholeMessage(head, screen.data(), whole);
        WallTile t;
        if (t.Take(whole) != WallOutcome::Applied) Fail("its own whole screen refused");
        return t;
    }();
    return tile;
}

void CheckShown(const WallTile& t) {
    for (uint8_t p : t.pixels) {
        if (p > 15) Fail("a pixel outside the sixteen colours");
    }
    if (t.pointerX >= ScreenWidth || t.pointerY >= t.rows) Fail("the pointer off the tile");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    // Taken twice: once as the message after a whole screen, once as a seat's first.
    const WallTile& before = ShowingTile();
    WallTile tile = before;
    const WallOutcome outcome = tile.Take(bytes);
    if (outcome != WallOutcome::Applied &&
        (tile.pixels != before.pixels || tile.sequence != before.sequence))
        Fail("a message not applied changed the tile");
    WallMessage message;
    if (DecodeWallMessage(bytes, message) == (outcome == WallOutcome::Refused))
        Fail("the tile and the decoder disagree");
    if (outcome == WallOutcome::Applied) CheckShown(tile);
    WallTile fresh;
    if (fresh.Take(bytes) == WallOutcome::Applied) CheckShown(fresh);
    return 0;
}
