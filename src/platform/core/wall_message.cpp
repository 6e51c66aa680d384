/*
 * Packs screens of palette indices into wall messages and applies them at the receiving end. A
 * sender finds the differences with ChangedSpans, turns them or a whole screen into bytes with the
 * Append functions, and can hold the messages in a WallQueue. WallTile::Take passes each arrival
 * through DecodeWallMessage before it touches the pixels, and ApplySpans relies on those checks.
 * Sequence numbers within a session tell the tile whether spans follow on from the screen it
 * holds.
 */
#include "platform/core/wall_message.h"

#include <algorithm>
#include <cstring>

namespace kleckso {

namespace {

constexpr uint8_t Version = 1;
constexpr std::size_t SpanHeadSize = 6;
// A gap this short costs less inside a span (half a byte a pixel) than a new span's head.
constexpr int JoinGap = 2 * static_cast<int>(SpanHeadSize);

bool RowsAllowed(uint16_t rows) {
    return rows == 200 || rows == 350 || rows == 480;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
    // Widened before the shift: a uint16_t would be promoted to int, and a half of 0x8000 or more
    // would run into the sign bit.
    return Get16(p) | (uint32_t{Get16(p + 2)} << 16);
}

// Writes exactly WallHeadSize bytes, numbers low byte first: 4 for mark, version and kind, 8 of
// session, 4 of sequence, 6 for rows and pointer, a flag and a zero. DecodeWallMessage reads them
// at fixed offsets, so the two must change together.
void PutHead(const WallHead& head, std::vector<uint8_t>& out) {
    out.push_back('K');
    out.push_back('W');
    out.push_back(Version);
    out.push_back(static_cast<uint8_t>(head.kind));
    Put32(out, static_cast<uint32_t>(head.session & 0xFFFFFFFF));
    Put32(out, static_cast<uint32_t>(head.session >> 32));
    Put32(out, head.sequence);
    Put16(out, head.rows);
    Put16(out, head.pointerX);
    Put16(out, head.pointerY);
    out.push_back(head.pointerShown ? 1 : 0);
    out.push_back(0);
}

// Pixels two to a byte, the first in the high nibble.
void PutPixels(const uint8_t* pixels, std::size_t count, std::vector<uint8_t>& out) {
    for (std::size_t i = 0; i < count; i += 2) {
        const auto high = static_cast<uint8_t>((pixels[i] & 0x0F) << 4);
        // An odd count leaves the last low nibble zero, which SpansWellFormed insists on.
        const auto low = static_cast<uint8_t>(i + 1 < count ? pixels[i + 1] & 0x0F : 0);
        out.push_back(static_cast<uint8_t>(high | low));
    }
}

// Reads (count + 1) / 2 bytes; 0x3A becomes pixel 3, then pixel 10.
void TakePixels(const uint8_t* packed, std::size_t count, uint8_t* pixels) {
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t byte = packed[i / 2];
        pixels[i] = static_cast<uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F);
    }
}

// The spans body: every span within the screen and the bytes exactly what they need.
bool SpansWellFormed(std::span<const uint8_t> body, uint16_t rows) {
    if (body.size() < 2) return false;
    const uint16_t count = Get16(body.data());
    std::size_t at = 2;
    for (uint16_t i = 0; i < count; ++i) {
        if (body.size() - at < SpanHeadSize) return false;
        const uint16_t row = Get16(&body[at]), x = Get16(&body[at + 2]),
                       length = Get16(&body[at + 4]);
        at += SpanHeadSize;
        if (row >= rows || length < 1 || length > ScreenWidth || x + length > ScreenWidth)
            return false;
        const std::size_t bytes = (std::size_t{length} + 1) / 2;
        if (body.size() - at < bytes) return false;
        if (length % 2 == 1 && (body[at + bytes - 1] & 0x0F) != 0) return false;
        at += bytes;
    }
    return at == body.size();
}

// The rows it changed in top and bottom (bottom above top: none).
void ApplySpans(std::span<const uint8_t> body, uint8_t* pixels, int& top, int& bottom) {
    // The body must have passed SpansWellFormed: rows, lengths and offsets are used unchecked.
    const uint16_t count = Get16(body.data());
    top = MaxScreenHeight;
    bottom = -1;
    std::size_t at = 2;
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t row = Get16(&body[at]), x = Get16(&body[at + 2]),
                       length = Get16(&body[at + 4]);
        at += SpanHeadSize;
        top = std::min<int>(top, row);
        bottom = std::max<int>(bottom, row);
        TakePixels(&body[at], length, pixels + std::size_t{row} * ScreenWidth + x);
        at += (std::size_t{length} + 1) / 2;
    }
}

// The packed rows of a whole screen, to pixels; false when they are not exactly the screen.
bool UnpackWhole(std::span<const uint8_t> body, uint16_t rows, uint8_t* pixels) {
    std::vector<uint8_t> packed(std::size_t{rows} * WallRowBytes);
    if (!UnpackBits(body, packed)) return false;
    TakePixels(packed.data(), std::size_t{rows} * ScreenWidth, pixels);
    return true;
}

} // namespace

std::vector<WallSpan> ChangedSpans(const uint8_t* now, const uint8_t* sent, int rows) {
    std::vector<WallSpan> spans;
    for (int row = 0; row < rows; ++row) {
        const uint8_t* a = now + std::size_t(row) * ScreenWidth;
        const uint8_t* b = sent + std::size_t(row) * ScreenWidth;
        if (std::memcmp(a, b, ScreenWidth) == 0) continue;
        int x = 0;
        while (x < ScreenWidth) {
            while (x < ScreenWidth && a[x] == b[x]) ++x;
            if (x == ScreenWidth) break;
            const int start = x;
            int end = x + 1; // one past the last changed pixel
            // end moves on with every change found, so the gap is measured from the latest one.
            // With JoinGap 12, changes at 10 and 22 have 11 equal pixels between them and share a
            // span of length 13; changes at 10 and 23 have 12 between them and make two spans.
            for (int y = end; y < ScreenWidth && y - end < JoinGap; ++y) {
                if (a[y] != b[y]) end = y + 1;
            }
            spans.push_back({static_cast<uint16_t>(row), static_cast<uint16_t>(start),
                             static_cast<uint16_t>(end - start)});
            x = end;
        }
    }
    return spans;
}

void AppendSpansMessage(const WallHead& head, std::span<const WallSpan> spans,
                        const uint8_t* screen, std::vector<uint8_t>& out) {
    WallHead h = head;
    h.kind = WallKind::Spans;
    PutHead(h, out);
    // Spans from ChangedSpans start at least 13 pixels apart, so a 640-pixel row holds at most 50
    // and 480 rows 24000, which fits 16 bits.
    Put16(out, static_cast<uint32_t>(spans.size()));
    for (const WallSpan& span : spans) {
        Put16(out, span.row);
        Put16(out, span.x);
        Put16(out, span.length);
        PutPixels(screen + std::size_t{span.row} * ScreenWidth + span.x, span.length, out);
    }
}

void AppendWholeMessage(const WallHead& head, const uint8_t* screen, std::vector<uint8_t>& out) {
    WallHead h = head;
    h.kind = WallKind::Whole;
    PutHead(h, out);
    std::vector<uint8_t> packed;
    packed.reserve(std::size_t{h.rows} * WallRowBytes);
    PutPixels(screen, std::size_t{h.rows} * ScreenWidth, packed);
    PackBits(packed, out);
}

// The kind is the caller's to set here, unlike in the two functions above: a default head says
// Spans, which DecodeWallMessage refuses without a body.
void AppendSignalMessage(const WallHead& head, std::vector<uint8_t>& out) {
    PutHead(head, out);
}

void PackBits(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 2) {
            // Runs of 2 to 128 become 255 down to 129, literal stretches of 1 to 128 become 0 to
            // 127, and 128 itself is never written. Three equal bytes give 254 and the byte.
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        // A literal stretch ends where a run of three begins: a pair inside it costs no more
        // than a pair coded as a run, and cutting the stretch for it would cost a byte.
        std::size_t length = 1;
        while (i + length < n && length < 128 &&
               !(i + length + 2 < n && in[i + length] == in[i + length + 1] &&
                 in[i + length] == in[i + length + 2])) {
            ++length;
        }
        out.push_back(static_cast<uint8_t>(length - 1));
        out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i),
                   in.begin() + static_cast<std::ptrdiff_t>(i + length));
        i += length;
    }
}

// On false, out may already be partly written, so the callers here unpack into a buffer of their
// own.
bool UnpackBits(std::span<const uint8_t> in, std::span<uint8_t> out) {
    std::size_t at = 0, made = 0;
    while (at < in.size()) {
        const uint8_t n = in[at++];
        // A control byte of 128 matches neither branch and is passed over without output.
        if (n < 128) {
            const std::size_t length = std::size_t{n} + 1;
            if (in.size() - at < length || out.size() - made < length) return false;
            std::memcpy(out.data() + made, in.data() + at, length);
            at += length;
            made += length;
        } else if (n > 128) {
            const std::size_t length = 257 - std::size_t{n};
            if (at == in.size() || out.size() - made < length) return false;
            std::memset(out.data() + made, in[at++], length);
            made += length;
        }
    }
    return made == out.size();
}

// out is written only when every check has passed. Its body is a view into bytes, which must
// outlive it.
bool DecodeWallMessage(std::span<const uint8_t> bytes, WallMessage& out) {
    if (bytes.size() < WallHeadSize || bytes.size() > WallMaxMessage) return false;
    const uint8_t* p = bytes.data();
    if (p[0] != 'K' || p[1] != 'W' || p[2] != Version || p[23] != 0 || (p[22] & ~1) != 0)
        return false;
    if (p[3] < 1 || p[3] > 4) return false;
    WallHead head;
    head.kind = static_cast<WallKind>(p[3]);
    head.session = Get32(p + 4) | (uint64_t{Get32(p + 8)} << 32);
    head.sequence = Get32(p + 12);
    head.rows = Get16(p + 16);
    head.pointerX = Get16(p + 18);
    head.pointerY = Get16(p + 20);
    head.pointerShown = p[22] == 1;
    if (!RowsAllowed(head.rows) || head.pointerX >= ScreenWidth || head.pointerY >= head.rows)
        return false;
    const std::span<const uint8_t> body = bytes.subspan(WallHeadSize);
    switch (head.kind) {
    case WallKind::Spans:
        if (head.sequence == 0 || !SpansWellFormed(body, head.rows)) return false;
        break;
    case WallKind::Whole: {
        if (head.sequence == 0) return false;
        // Checked in full here, so that a tile is never left half replaced.
        std::vector<uint8_t> scratch(std::size_t{head.rows} * WallRowBytes);
        if (!UnpackBits(body, scratch)) return false;
        break;
    }
    case WallKind::Here:
    case WallKind::Gone:
        if (!body.empty()) return false;
        break;
    }
    out.head = head;
    out.body = body;
    return true;
}

// Judges a message by session and sequence. Within its session, a tile at sequence 5 ignores
// screens numbered 5 and below, applies spans numbered 6, and answers spans numbered 8 with
// WantWhole, keeping its screen and sequence. A whole screen needs no predecessor: a higher number
// or another session is enough.
WallOutcome WallTile::Take(std::span<const uint8_t> bytes) {
    WallMessage m;
    if (!DecodeWallMessage(bytes, m)) return WallOutcome::Refused;
    const WallHead& h = m.head;
    // False until a first screen is applied, so that the default session and sequence of 0 are
    // never taken for real ones.
    const bool sameSession = known && h.session == session;
    switch (h.kind) {
    case WallKind::Here:
    case WallKind::Gone:
        present = h.kind == WallKind::Here;
        return WallOutcome::Ignored;
    case WallKind::Whole:
        if (sameSession && h.sequence <= sequence) return WallOutcome::Ignored;
        // The result can go unread: DecodeWallMessage has already unpacked this same body to the
        // same size.
        UnpackWhole(m.body, h.rows, pixels.data());
        rows = h.rows;
        changedTop = 0;
        changedBottom = rows - 1;
        break;
    case WallKind::Spans:
        if (sameSession && h.sequence <= sequence) return WallOutcome::Ignored;
        // Spans hold only differences, so they are right only on top of the very screen they were
        // made against.
        if (!sameSession || h.sequence != sequence + 1 || h.rows != rows)
            return WallOutcome::WantWhole;
        ApplySpans(m.body, pixels.data(), changedTop, changedBottom);
        break;
    }
    known = true;
    present = true;
    session = h.session;
    sequence = h.sequence;
    pointerX = h.pointerX;
    pointerY = h.pointerY;
    pointerShown = h.pointerShown;
    return WallOutcome::Applied;
}

bool WallQueue::Push(WallKind kind, std::vector<uint8_t> message) {
    // With a bound of 100 and 60 bytes of spans waiting, 50 more bytes of spans make 110: the
    // waiting spans go, the new ones are not queued and the caller gets false. A whole screen is
    // queued even when it alone exceeds the bound.
    if (bytes_ + message.size() > bound_) {
        // A whole screen made now says everything the spans and whole screens waiting said.
        std::erase_if(items_, [&](const Item& item) {
            const bool drop = item.kind == WallKind::Spans ||
                              (kind == WallKind::Whole && item.kind == WallKind::Whole);
            // erase_if asks about each item once, so the total can be kept up here.
            if (drop) bytes_ -= item.bytes.size();
            return drop;
        });
        if (kind == WallKind::Spans) return false;
    }
    bytes_ += message.size();
    items_.push_back({kind, std::move(message)});
    return true;
}

// Needs a message waiting, which Empty() tells. The size is taken off before the item is
// destroyed.
void WallQueue::Pop() {
    bytes_ -= items_.front().bytes.size();
    items_.pop_front();
}

} // namespace kleckso
