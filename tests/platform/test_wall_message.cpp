// The class wall's messages: the bytes a seat sends, what the wall makes of them, and what it
// refuses; the changed spans of a screen and the bounded queue of what waits to be sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/wall_message.h"

using namespace kleckso;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Screen(uint8_t colour = 0) {
    return Bytes(ScreenPixels, colour);
}

Bytes Spans(const WallHead& head, const Bytes& now, const Bytes& sent) {
    Bytes out;
    const auto spans = ChangedSpans(now.data(), sent.data(), head.rows);
    AppendSpansMessage(head, spans, now.data(), out);
    return out;
}

Bytes Whole(const WallHead& head, const Bytes& screen) {
    Bytes out;
    AppendWholeMessage(head, screen.data(), out);
    return out;
}

WallHead Head(uint32_t sequence, uint16_t rows = 480, uint64_t session = 0x0123456789ABCDEF) {
    WallHead h;
    h.session = session;
    h.sequence = sequence;
    h.rows = rows;
    return h;
}

bool SameRows(const Bytes& a, const Bytes& b, int rows) {
    return std::equal(a.begin(), a.begin() + rows * ScreenWidth, b.begin());
}

// The layout the wall page decodes, byte for byte: a head, two spans, one of odd length.
TEST(WallMessage, SpansAreTheBytesTheWallReads) {
    Bytes sent = Screen(), now = Screen();
    now[3 * ScreenWidth + 5] = 0xC;
    now[3 * ScreenWidth + 6] = 0x1;
    now[199 * ScreenWidth + 639] = 0xF;
    WallHead h = Head(7, 200);
    h.pointerX = 0x0102;
    h.pointerY = 199;
    h.pointerShown = true;
    const Bytes expected = {'K',  'W',  1,    1,    0xEF, 0xCD, 0xAB, 0x89, 0x67,
                            0x45, 0x23, 0x01, 7,    0,    0,    0,    200,  0,
                            0x02, 0x01, 199,  0,    1,    0,    2,    0, // two spans
                            3,    0,    5,    0,    2,    0,    0xC1, // row 3 from x 5, two pixels
                            199,  0,    0x7F, 0x02, 1,    0,    0xF0};
    EXPECT_EQ(Spans(h, now, sent), expected);

    WallHead gone = Head(7);
    gone.kind = WallKind::Gone;
    Bytes signal;
    AppendSignalMessage(gone, signal);
    EXPECT_EQ(signal.size(), WallHeadSize);
    EXPECT_EQ(signal[3], 4);
}

// Whatever changed, the spans make the last screen sent into the new one, and only changed
// rows are touched and reported. Near changes share a span; far ones do not.
TEST(WallMessage, ChangedSpansRebuildTheScreen) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> pixels; // row, x
        std::size_t spans;
    };
    const Case cases[] = {
        {"nothing", {}, 0},
        {"first pixel", {{0, 0}}, 1},
        {"last pixel of the last row", {{479, 639}}, 1},
        {"twelve apart share a span", {{10, 100}, {10, 112}}, 1},
        {"thirteen apart do not", {{10, 100}, {10, 113}}, 2},
        {"two rows", {{1, 5}, {2, 5}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes sent = Screen(3), now = sent;
        for (auto [row, x] : c.pixels) now[std::size_t(row) * ScreenWidth + x] = 9;
        EXPECT_EQ(ChangedSpans(now.data(), sent.data(), 480).size(), c.spans);
        WallTile tile;
        ASSERT_EQ(tile.Take(Whole(Head(1), sent)), WallOutcome::Applied);
        EXPECT_EQ(std::pair(tile.changedTop, tile.changedBottom), std::pair(0, 479));
        ASSERT_EQ(tile.Take(Spans(Head(2), now, sent)), WallOutcome::Applied);
        EXPECT_EQ(tile.pixels, now);
        // The rows a wall paints again: those of the changed pixels, none for no change.
        int top = MaxScreenHeight, bottom = -1;
        for (auto [row, x] : c.pixels) {
            top = std::min(top, row);
            bottom = std::max(bottom, row);
        }
        EXPECT_EQ(std::pair(tile.changedTop, tile.changedBottom), std::pair(top, bottom));
    }

    // Random strokes of every colour over random screens, in each mode's height.
    std::mt19937 random(5);
    for (uint16_t rows : {uint16_t{200}, uint16_t{350}, uint16_t{480}}) {
        Bytes sent = Screen();
        for (auto& p : sent) p = static_cast<uint8_t>(random() % 16);
        WallTile tile;
        ASSERT_EQ(tile.Take(Whole(Head(1, rows), sent)), WallOutcome::Applied);
        ASSERT_TRUE(SameRows(tile.pixels, sent, rows));
        for (uint32_t seq = 2; seq < 40; ++seq) {
            Bytes now = sent;
            const int changes = static_cast<int>(random() % 2000);
            for (int i = 0; i < changes; ++i) {
                now[random() % (std::size_t{rows} * ScreenWidth)] =
                    static_cast<uint8_t>(random() % 16);
            }
            ASSERT_EQ(tile.Take(Spans(Head(seq, rows), now, sent)), WallOutcome::Applied);
            ASSERT_TRUE(SameRows(tile.pixels, now, rows)) << rows << " " << seq;
            sent = now;
        }
    }
}

// PackBits' edges: runs and literals at their longest and one past, and the smallest input.
TEST(WallMessage, PackBitsRoundTripsAndStaysSmall) {
    std::mt19937 random(9);
    Bytes noise(1000);
    for (auto& b : noise) b = static_cast<uint8_t>(random());
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"one byte", {7}},
        {"a run of 128", Bytes(128, 4)},
        {"a run of 129", Bytes(129, 4)},
        {"a run of 2 after a literal", {1, 2, 3, 3}},
        {"alternating",
         [] {
             Bytes b(300);
             for (std::size_t i = 0; i < b.size(); ++i) b[i] = i % 2 ? 0x11 : 0x22;
             return b;
         }()},
        {"noise", noise},
    };
    for (const auto& [what, in] : cases) {
        SCOPED_TRACE(what);
        Bytes packed;
        PackBits(in, packed);
        EXPECT_LE(packed.size(), in.size() + (in.size() + 127) / 128);
        Bytes back(in.size());
        ASSERT_TRUE(UnpackBits(packed, back));
        EXPECT_EQ(back, in);
        Bytes longer(in.size() + 1), shorter(in.size() - 1);
        EXPECT_FALSE(UnpackBits(packed, longer));
        EXPECT_FALSE(UnpackBits(packed, shorter));
    }
    // A blank screen is a few hundred bytes.
    EXPECT_LT(Whole(Head(1), Screen(1)).size(), WallHeadSize + 3 * 1200);
}

// Every malformed part refuses the message as a whole, and the tile keeps what it showed.
TEST(WallMessage, AMalformedMessageIsRefusedAndChangesNothing) {
    Bytes sent = Screen(), now = Screen();
    now[5] = 1;
    now[479 * ScreenWidth + 630] = 2;
    const Bytes good = Spans(Head(2), now, sent);
    const Bytes whole = Whole(Head(2), now);
    auto with = [](Bytes b, std::size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    auto cut = [](Bytes b, std::size_t n) {
        b.resize(b.size() - n);
        return b;
    };
    auto grown = [](Bytes b) {
        b.push_back(0);
        return b;
    };
    Bytes oddNibble = Spans(
        Head(2),
        [&] {
            Bytes n = sent;
            n[7] = 5; // one pixel: its low nibble must stay 0
            return n;
        }(),
        sent);
    oddNibble.back() |= 0x01;
    Bytes huge = good;
    huge.resize(WallMaxMessage + 1);
    Bytes here;
    AppendSignalMessage(
        [] {
            WallHead h = Head(2);
            h.kind = WallKind::Here;
            return h;
        }(),
        here);
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"short head", Bytes(good.begin(), good.begin() + 23)},
        {"magic", with(good, 1, 'X')},
        {"version", with(good, 2, 2)},
        {"kind 0", with(good, 3, 0)},
        {"kind 5", with(good, 3, 5)},
        {"sequence 0", with(with(good, 12, 0), 13, 0)},
        {"rows 300", with(with(good, 16, 44), 17, 1)},
        {"pointer x 640", with(with(good, 18, 0x80), 19, 2)},
        {"pointer y = rows", with(with(good, 20, 0xE0), 21, 1)},
        {"flags", with(good, 22, 2)},
        {"reserved", with(good, 23, 1)},
        {"span count too high", with(good, 24, 3)},
        {"span count too low", with(good, 24, 1)},
        {"row = rows", with(with(good, 26, 0xE0), 27, 1)},
        {"length 0", with(with(good, 30, 0), 31, 0)},
        {"beyond the right edge", with(with(good, 28, 0x80), 29, 2)},
        {"a pixel missing", cut(good, 1)},
        {"a byte more", grown(good)},
        {"an odd span's spare nibble", oddNibble},
        {"over the size bound", huge},
        {"whole screen short", cut(whole, 1)},
        {"whole screen long", grown(whole)},
        {"whole screen of other rows", with(with(whole, 16, 200), 17, 0)},
        {"here with a body", grown(here)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        WallMessage m;
        EXPECT_FALSE(DecodeWallMessage(bytes, m));
        WallTile tile;
        ASSERT_EQ(tile.Take(Whole(Head(1), sent)), WallOutcome::Applied);
        EXPECT_EQ(tile.Take(bytes), WallOutcome::Refused);
        EXPECT_EQ(tile.pixels, sent);
        EXPECT_EQ(tile.sequence, 1u);
    }
    WallMessage m;
    EXPECT_TRUE(DecodeWallMessage(good, m));
    EXPECT_TRUE(DecodeWallMessage(whole, m));
    EXPECT_TRUE(DecodeWallMessage(here, m));
}

// The wall's rules of order, one message after another on one tile.
TEST(WallMessage, TheTileFollowsTheOrderOfASession) {
    Bytes a = Screen(1), b = a, c = a;
    b[100] = 2;
    c[100] = 2;
    c[200] = 3;
    WallTile tile;
    EXPECT_EQ(tile.Take(Spans(Head(1), b, a)), WallOutcome::WantWhole); // nothing to build on
    EXPECT_FALSE(tile.known);
    EXPECT_EQ(tile.Take(Whole(Head(5), a)), WallOutcome::Applied);
    EXPECT_EQ(tile.Take(Spans(Head(6), b, a)), WallOutcome::Applied);
    EXPECT_EQ(tile.Take(Spans(Head(6), b, a)), WallOutcome::Ignored);   // sent twice
    EXPECT_EQ(tile.Take(Whole(Head(4), a)), WallOutcome::Ignored);      // older
    EXPECT_EQ(tile.Take(Spans(Head(8), c, b)), WallOutcome::WantWhole); // 7 is missing
    EXPECT_EQ(tile.pixels, b);
    EXPECT_EQ(tile.Take(Whole(Head(9), c)), WallOutcome::Applied);
    EXPECT_EQ(tile.pixels, c);
    // The program started again: its first whole screen counts, whatever its sequence.
    EXPECT_EQ(tile.Take(Whole(Head(1, 350, 42), a)), WallOutcome::Applied);
    EXPECT_EQ(tile.rows, 350);
    EXPECT_EQ(tile.session, 42u);
    // Spans of another height than the tile's cannot follow.
    EXPECT_EQ(tile.Take(Spans(Head(2, 480, 42), b, a)), WallOutcome::WantWhole);

    WallHead gone = Head(1, 350, 42);
    gone.kind = WallKind::Gone;
    Bytes signal;
    AppendSignalMessage(gone, signal);
    EXPECT_EQ(tile.Take(signal), WallOutcome::Ignored);
    EXPECT_FALSE(tile.present);
    EXPECT_TRUE(tile.known);
}

// Past its bound the queue lets the spans go and takes a whole screen in their place; a seat's
// here and gone are kept.
TEST(WallMessage, TheQueueKeepsToItsBound) {
    WallQueue queue(100);
    EXPECT_TRUE(queue.Push(WallKind::Whole, Bytes(30)));
    EXPECT_TRUE(queue.Push(WallKind::Here, Bytes(24)));
    EXPECT_TRUE(queue.Push(WallKind::Spans, Bytes(40)));
    EXPECT_EQ(queue.Bytes(), 94u);
    EXPECT_FALSE(queue.Push(WallKind::Spans, Bytes(10)));
    EXPECT_EQ(queue.Count(), 2u); // the whole screen and the here
    EXPECT_TRUE(queue.Push(WallKind::Whole, Bytes(60)));
    EXPECT_EQ(queue.Bytes(), 84u); // the older whole screen made way
    EXPECT_TRUE(queue.Push(WallKind::Whole, Bytes(70)));
    EXPECT_EQ(queue.Count(), 2u);
    EXPECT_EQ(queue.Front().size(), 24u);
    queue.Pop();
    EXPECT_EQ(queue.Front().size(), 70u);
    queue.Pop();
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Bytes(), 0u);
}

} // namespace
