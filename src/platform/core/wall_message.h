#pragma once
// Inside the platform, and compiled into the teacher's wall page: the messages a seat's screen
// travels in to the class wall (docs/wall.md). Pure: no host, no network, no clock.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "platform/screen_format.h"

namespace kleckso {

// Larger messages are refused unread, whoever sent them.
constexpr std::size_t WallMaxMessage = std::size_t{512} * 1024;
constexpr std::size_t WallHeadSize = 24;
// A row packed at 4 bits a pixel.
constexpr std::size_t WallRowBytes = ScreenWidth / 2;

enum class WallKind : uint8_t { Spans = 1, Whole = 2, Here = 3, Gone = 4 };

struct WallHead {
    WallKind kind = WallKind::Spans;
    uint64_t session = 0;
    uint32_t sequence = 0;
    uint16_t rows = MaxScreenHeight;
    uint16_t pointerX = 0, pointerY = 0;
    bool pointerShown = false;
};

// Pixels x to x + length - 1 of a row.
struct WallSpan {
    uint16_t row, x, length;
};

// The spans in which now differs from sent (both 640 x rows palette indices, a byte each).
// Changes a few pixels apart share a span: its head costs more than the pixels between them.
std::vector<WallSpan> ChangedSpans(const uint8_t* now, const uint8_t* sent, int rows);

// Each appends one whole message to out. The spans take their pixels from screen.
void AppendSpansMessage(const WallHead& head, std::span<const WallSpan> spans,
                        const uint8_t* screen, std::vector<uint8_t>& out);
void AppendWholeMessage(const WallHead& head, const uint8_t* screen, std::vector<uint8_t>& out);
// Here and gone: the head alone.
void AppendSignalMessage(const WallHead& head, std::vector<uint8_t>& out);

// PackBits: runs of a byte as two bytes, the rest as literal stretches.
void PackBits(std::span<const uint8_t> in, std::vector<uint8_t>& out);
// Exactly out.size() bytes from in, which must hold nothing more; false when it does not.
bool UnpackBits(std::span<const uint8_t> in, std::span<uint8_t> out);

// A message checked in every part; body points into the bytes given.
struct WallMessage {
    WallHead head;
    std::span<const uint8_t> body;
};
bool DecodeWallMessage(std::span<const uint8_t> bytes, WallMessage& out);

// A seat's screen as the wall shows it, kept by the rules of order: what a message does to it.
enum class WallOutcome {
    Applied,   // the screen changed (or a whole screen came)
    Ignored,   // older, repeated, or a signal
    WantWhole, // a gap: the seat is to be asked for a whole screen
    Refused,   // malformed: nothing of it was applied
};
struct WallTile {
    bool known = false; // a whole screen has come
    bool present = false;
    uint64_t session = 0;
    uint32_t sequence = 0;
    uint16_t rows = MaxScreenHeight;
    uint16_t pointerX = 0, pointerY = 0;
    bool pointerShown = false;
    // The rows the last message applied changed, for a wall that paints only those (bottom
    // above top: none).
    int changedTop = 0, changedBottom = -1;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(ScreenPixels, 0);

    WallOutcome Take(std::span<const uint8_t> bytes);
};

// What a seat has yet to send, kept to a bound: past it the spans waiting are dropped, since a
// whole screen made afterwards says all they said.
class WallQueue {
  public:
    explicit WallQueue(std::size_t bound) : bound_(bound) {}
    // False when the message did not fit: the spans waiting have been dropped, and the caller
    // is to queue a whole screen instead.
    bool Push(WallKind kind, std::vector<uint8_t> message);
    bool Empty() const { return items_.empty(); }
    const std::vector<uint8_t>& Front() const { return items_.front().bytes; }
    void Pop();
    std::size_t Bytes() const { return bytes_; }
    std::size_t Count() const { return items_.size(); }

  private:
    struct Item {
        WallKind kind;
        std::vector<uint8_t> bytes;
    };
    std::size_t bound_;
    std::size_t bytes_ = 0;
    std::deque<Item> items_;
};

} // namespace kleckso
