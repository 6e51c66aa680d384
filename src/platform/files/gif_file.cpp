#include "platform/gif_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/io_result.h"
#include "platform/host_files.h"
#include "platform/replace_file.h"

namespace kleckso {

namespace {

// Sixteen colours: four bits a pixel in the film's own palette.
constexpr int ColourBits = 4;
constexpr int Colours = 1 << ColourBits;
// A code has at most twelve bits; the table is begun again when it would need more.
constexpr int LastCode = 4095;
constexpr std::size_t TableSize = std::size_t{LastCode + 1} * Colours;
constexpr std::size_t SubBlockSize = 255;
// What is written is handed to the file in pieces of about this size.
constexpr std::size_t WriteAhead = 1 << 16;
// The palette follows the signature and the screen's description.
constexpr off_t PaletteOffset = 13;

// LZW as every decoder reads it: a clear code first and again whenever the table is full, the
// code size one bit more each time the table's next code needs it. Pixels are below Colours.
class LzwCoder {
  public:
    LzwCoder() { table.fill({}); }

    // The codes of the pixels to come go to bytes, unblocked; past limit bytes the coding is
    // known to lose and Over() says so.
    void Begin(int minimumCodeSize, std::vector<uint8_t>& bytes, std::size_t limit = SIZE_MAX) {
        out = &bytes;
        byteLimit = limit;
        out->clear();
        clearCode = 1 << minimumCodeSize;
        endCode = clearCode + 1;
        Restart();
        accumulator = 0;
        bitsHeld = 0;
        first = true;
        Emit(clearCode);
    }

    void Put(uint8_t pixel) {
        if (first) {
            current = pixel;
            first = false;
            return;
        }
        const std::size_t key = static_cast<std::size_t>(current) * Colours + pixel;
        if (table[key].stamp == generation) {
            current = table[key].child;
            return;
        }
        Emit(current);
        current = pixel;
        if (nextCode >= LastCode) {
            Emit(clearCode);
            Restart();
        } else {
            table[key] = {static_cast<uint16_t>(nextCode++), generation};
        }
    }

    // A pixel that may be coded as either value (a pixel that did not change: as it is, or as
    // transparent): the one that continues the string at hand, else the first. True where it
    // is the second.
    bool PutEither(uint8_t a, uint8_t b) {
        if (!first) {
            const std::size_t key = static_cast<std::size_t>(current) * Colours + b;
            if (table[key].stamp == generation && table[key - b + a].stamp != generation) {
                current = table[key].child;
                return true;
            }
        }
        Put(a);
        return false;
    }

    bool Over() const { return out->size() > byteLimit; }

    void End() {
        if (!first) Emit(current);
        Emit(endCode);
        if (bitsHeld > 0) out->push_back(static_cast<uint8_t>(accumulator));
    }

  private:
    void Restart() {
        codeBits = std::countr_zero(static_cast<unsigned>(clearCode)) + 1;
        nextCode = endCode + 1;
        if (++generation == 0) { // after 65,535 tables the stamps begin again
            table.fill({});
            generation = 1;
        }
    }

    // The code in the bits it takes now; the next code may need one more.
    void Emit(int code) {
        accumulator |= static_cast<uint32_t>(code) << bitsHeld;
        bitsHeld += codeBits;
        while (bitsHeld >= 8) {
            out->push_back(static_cast<uint8_t>(accumulator));
            accumulator >>= 8;
            bitsHeld -= 8;
        }
        if (nextCode >= (1 << codeBits) && codeBits < 12) ++codeBits;
    }

    // The code for a string and one pixel more, where stamp is the table's generation, side by
    // side so that a look-up touches one place.
    struct Entry {
        uint16_t child = 0, stamp = 0;
    };
    std::array<Entry, TableSize> table{};
    uint16_t generation = 0;
    std::vector<uint8_t>* out = nullptr;
    std::size_t byteLimit = SIZE_MAX;
    int clearCode = 0, endCode = 0, nextCode = 0, codeBits = 0;
    uint32_t accumulator = 0;
    int bitsHeld = 0;
    int current = 0;
    bool first = true;
};

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// How a frame's rectangle is coded: every pixel as it is now; the pixels that did not change as
// transparent; those transparent only where they do not continue a run of their colour; or kept
// in their colour only where they continue it both along the row and down from the row above
// (a box drawn over a field of its own colour stays one solid block), each other one as
// whichever continues the coder's string, transparent or (where only that continues it) its
// colour.
enum class Coding { Opaque, Transparent, RunsKept, BlocksKept };

struct Coded {
    std::vector<uint8_t> codes; // the LZW bytes, unblocked
    int codeSize = 0;
    int transparent = -1;                 // the index that leaves a pixel as it was, or -1
    std::vector<uint8_t> localColours;    // the palette of its own (the film's indices), if any
    std::array<uint64_t, Colours> uses{}; // how many pixels each of the film's indices codes
    std::size_t Size() const {
        const std::size_t blocks = (codes.size() + SubBlockSize - 1) / SubBlockSize;
        const std::size_t table = localColours.empty() ? 0 : 3 * TableEntries();
        return table + 1 + codes.size() + blocks + 1;
    }
    std::size_t TableEntries() const {
        return std::bit_ceil(std::max<std::size_t>(localColours.size(), 2));
    }
};

} // namespace

struct GifFilmState {
    Replacement file;
    GifFilmShape shape;
    Palette palette{};
    std::vector<uint8_t> shown; // the screen as the frames written so far show it
    bool anyWritten = false;
    std::vector<uint8_t> pending; // bytes not yet handed to the file
    int writeErrno = 0;
    LzwCoder coder;
    // The film numbers the screen's colours in the order they first appear, so that a film of
    // few colours codes them in few bits; its palette is written in that order at the end.
    std::array<int, Colours> filmIndex{};
    std::array<int, Colours> screenColour{};
    int coloursSeen = 0;
    // For each of the film's indices, the coded bytes of the frames written that show it (as a
    // transparent one not counted): what the film is numbered by again once it is complete. A
    // frame's bits a pixel follow its highest index, so the colours of the frames that code to
    // most are given the lowest, however few pixels they have.
    std::array<uint64_t, Colours> uses{};
    Coded best, trial;
    // The frame coded last, whose delay may still grow.
    Coded held;
    Rect heldRect;
    int64_t heldDelay = 0;
    bool holding = false;
    std::vector<uint8_t> row;         // a screen row of the rectangle, as coded
    std::vector<uint8_t> alternative; // what its transparent pixels could be coded as
};

GifFilm::GifFilm() = default;
GifFilm::~GifFilm() {
    DiscardGifFilm(*this);
}
GifFilm::GifFilm(GifFilm&&) noexcept = default;
GifFilm& GifFilm::operator=(GifFilm&&) noexcept = default;

namespace {

void PutWord(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

bool HandOver(GifFilmState& state) {
    if (state.writeErrno != 0) return false;
    if (!WriteAllTo(state.file.fd, state.pending.data(), state.pending.size())) {
        state.writeErrno = errno != 0 ? errno : ENOSPC;
        return false;
    }
    state.pending.clear();
    return true;
}

bool Fail(GifFilm& film, std::string& error) {
    error = "cannot be written: " + std::string(std::strerror(film.state->writeErrno));
    DiscardGifFilm(film);
    return false;
}

// The screen's header, its sixteen colours, and the extension by which every viewer plays the
// film in a loop, for ever.
void PutHeader(GifFilmState& state, int width, int height) {
    std::vector<uint8_t>& out = state.pending;
    for (const char c : std::string_view("GIF89a")) out.push_back(static_cast<uint8_t>(c));
    PutWord(out, width);
    PutWord(out, height);
    out.push_back(0x80 | (ColourBits - 1) << 4 | (ColourBits - 1));
    out.push_back(0); // background
    out.push_back(0); // aspect
    // The palette's place; it is written when the film is complete.
    out.resize(out.size() + std::size_t{3} * Colours, 0);
    constexpr char loop[] = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
    out.insert(out.end(), loop, loop + sizeof loop - 1);
}

// Where the screen differs from what the film shows; the whole screen for the first frame.
// False where nothing differs.
bool ChangedRect(const GifFilmState& state, const uint8_t* screen, int top, int bottom,
                 Rect& rect) {
    const int width = state.shape.screenWidth, height = state.shape.screenHeight;
    if (!state.anyWritten) {
        rect = {0, 0, width - 1, height - 1};
        return true;
    }
    Rect r{width, height, -1, -1};
    for (int y = std::max(top, 0); y <= std::min(bottom, height - 1); ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        const uint8_t* a = state.shown.data() + at;
        const uint8_t* b = screen + at;
        if (std::equal(a, a + width, b)) continue;
        int left = 0, right = width - 1;
        while (a[left] == b[left]) ++left;
        while (a[right] == b[right]) --right;
        r.x0 = std::min(r.x0, left);
        r.x1 = std::max(r.x1, right);
        r.y0 = std::min(r.y0, y);
        r.y1 = y;
    }
    rect = r;
    return r.x1 >= 0;
}

// A colour that appears for the first time in the rectangle gets the film's next index. Only
// a changed pixel can show one: what the film shows already was coded before.
void NumberNewColours(GifFilmState& state, const uint8_t* screen, const Rect& r) {
    const auto width = static_cast<std::size_t>(state.shape.screenWidth);
    unsigned present = 0;
    for (int y = r.y0; y <= r.y1; ++y) {
        const uint8_t* now = screen + static_cast<std::size_t>(y) * width;
        const uint8_t* before = state.shown.data() + static_cast<std::size_t>(y) * width;
        for (int x = r.x0; x <= r.x1; ++x) {
            if (!state.anyWritten || now[x] != before[x]) present |= 1U << now[x];
        }
    }
    for (int c = 0; c < Colours; ++c) {
        if ((present & (1U << c)) == 0 || state.filmIndex[static_cast<std::size_t>(c)] >= 0) {
            continue;
        }
        state.screenColour[static_cast<std::size_t>(state.coloursSeen)] = c;
        state.filmIndex[static_cast<std::size_t>(c)] = state.coloursSeen++;
    }
}

// The film's index each pixel of the rectangle is coded as, row by row, and where asked the
// colour a transparent pixel could be coded as instead.
constexpr uint8_t NoAlternative = 0xFF;

template <typename Visit>
void CodedRows(const GifFilmState& state, const uint8_t* screen, const Rect& r, Coding coding,
               int transparent, std::vector<uint8_t>& row, std::vector<uint8_t>* alternative,
               Visit visit) {
    const auto width = static_cast<std::size_t>(state.shape.screenWidth);
    row.resize(static_cast<std::size_t>(r.x1) - static_cast<std::size_t>(r.x0) + 1);
    if (alternative != nullptr) alternative->resize(row.size());
    for (int y = r.y0; y <= r.y1; ++y) {
        const uint8_t* now = screen + static_cast<std::size_t>(y) * width;
        const uint8_t* before = state.shown.data() + static_cast<std::size_t>(y) * width;
        int last = transparent;
        for (int x = r.x0; x <= r.x1; ++x) {
            const int colour = state.filmIndex[now[x]];
            int value = colour;
            if (coding != Coding::Opaque && state.anyWritten && now[x] == before[x]) {
                bool keep = false;
                // row still holds the row above as coded.
                if (coding == Coding::RunsKept) {
                    keep = last == colour;
                } else if (coding == Coding::BlocksKept) {
                    keep = y > r.y0 && last == colour &&
                           row[static_cast<std::size_t>(x - r.x0)] == colour;
                }
                if (!keep) value = transparent;
            }
            if (alternative != nullptr) {
                (*alternative)[static_cast<std::size_t>(x - r.x0)] =
                    value == transparent && transparent != colour ? static_cast<uint8_t>(colour)
                                                                  : NoAlternative;
            }
            row[static_cast<std::size_t>(x - r.x0)] = static_cast<uint8_t>(value);
            last = value;
        }
        if (!visit(y, row)) return;
    }
}

// The rectangle coded one way, with the film's palette or with one of its own of only the
// colours the frame uses (whose code size may be smaller). False where the coding cannot be
// had, or gains nothing: every colour changes and none is left to stand for "as it was", or a
// palette of its own would code as many bits a pixel.
// The film's colours of the rectangle's pixels, all and those that changed, as bits.
struct RectColours {
    unsigned all = 0, changed = 0;
};

RectColours ColoursOf(const GifFilmState& state, const uint8_t* screen, const Rect& r) {
    const auto width = static_cast<std::size_t>(state.shape.screenWidth);
    RectColours colours;
    for (int y = r.y0; y <= r.y1; ++y) {
        const uint8_t* now = screen + static_cast<std::size_t>(y) * width;
        const uint8_t* before = state.shown.data() + static_cast<std::size_t>(y) * width;
        for (int x = r.x0; x <= r.x1; ++x) {
            const unsigned bit = 1U << state.filmIndex[now[x]];
            colours.all |= bit;
            if (!state.anyWritten || now[x] != before[x]) colours.changed |= bit;
        }
    }
    return colours;
}

bool CodeRect(GifFilmState& state, const uint8_t* screen, const Rect& r, const RectColours& colours,
              Coding coding, bool local, std::size_t limit, Coded& coded) {
    std::vector<uint8_t>& row = state.row;
    int transparent = -1;
    if (coding != Coding::Opaque) {
        if (colours.changed == (1U << Colours) - 1) return false;
        transparent = std::countr_one(colours.changed);
    }
    // What the pixels are coded as: all the colours, or the changed ones and transparent, or
    // (runs or blocks kept) as the rows give it, which lies between the two: the rows need only
    // be looked at where the palette the two bounds need differs.
    unsigned used = coding == Coding::Opaque ? colours.all : colours.changed | 1U << transparent;
    const bool between = coding == Coding::RunsKept || coding == Coding::BlocksKept;
    if (between && (local || std::bit_width(colours.changed) !=
                                 std::bit_width(colours.all | 1U << transparent))) {
        used = 0;
        CodedRows(state, screen, r, coding, transparent, row, nullptr,
                  [&](int, const std::vector<uint8_t>& v) {
                      for (const uint8_t value : v) used |= 1U << value;
                      return true;
                  });
    }
    const int highest = static_cast<int>(std::bit_width(used)) - 1;
    const int globalSize =
        std::max(2, static_cast<int>(std::bit_width(static_cast<unsigned>(highest))));
    const int count = std::popcount(used);
    const int localSize =
        std::max(2, static_cast<int>(std::bit_width(static_cast<unsigned>(count - 1))));
    if (local && localSize >= globalSize) return false;
    std::array<uint8_t, Colours> map{};
    coded.localColours.clear();
    for (int i = 0; i < Colours; ++i) {
        map[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
        if (!local || (used & (1U << i)) == 0) continue;
        map[static_cast<std::size_t>(i)] = static_cast<uint8_t>(coded.localColours.size());
        coded.localColours.push_back(static_cast<uint8_t>(i));
    }
    coded.codeSize = local ? localSize : globalSize;
    coded.transparent = transparent < 0 ? -1 : map[static_cast<std::size_t>(transparent)];
    // A colour may stand for itself in place of transparent where the palette in use holds it.
    std::array<bool, Colours> holds{};
    for (int i = 0; i < Colours; ++i) {
        holds[static_cast<std::size_t>(i)] =
            local ? (used & (1U << i)) != 0 : i < (1 << coded.codeSize);
    }
    const bool either = coding == Coding::BlocksKept;
    const int k = state.shape.xScale;
    coded.uses.fill(0);
    state.coder.Begin(coded.codeSize, coded.codes, limit);
    CodedRows(
        state, screen, r, coding, transparent, row, either ? &state.alternative : nullptr,
        [&](int y, const std::vector<uint8_t>& v) {
            const auto at = static_cast<std::size_t>(y);
            const int repeats = state.shape.rowStart[at + 1] - state.shape.rowStart[at];
            for (int rep = 0; rep < repeats; ++rep) {
                for (std::size_t x = 0; x < v.size(); ++x) {
                    const uint8_t pixel = map[v[x]];
                    const uint8_t other = either ? state.alternative[x] : NoAlternative;
                    if (other == NoAlternative || !holds[other]) {
                        for (int i = 0; i < k; ++i) state.coder.Put(pixel);
                        coded.uses[v[x]] += static_cast<uint64_t>(k);
                    } else {
                        for (int i = 0; i < k; ++i) {
                            ++coded.uses[state.coder.PutEither(pixel, map[other]) ? other : v[x]];
                        }
                    }
                }
            }
            return !state.coder.Over();
        });
    state.coder.End();
    return !state.coder.Over();
}

// The colour of the film's index; one no pixel has yet is black.
Rgb FilmColour(const GifFilmState& state, int index) {
    if (index >= state.coloursSeen) return Rgb{};
    return state
        .palette[static_cast<std::size_t>(state.screenColour[static_cast<std::size_t>(index)])];
}

void PutFrame(GifFilmState& state, const Rect& r, const Coded& coded, int delay) {
    std::vector<uint8_t>& out = state.pending;
    const bool transparent = coded.transparent >= 0;
    for (std::size_t i = 0; i < Colours; ++i) {
        if (static_cast<int>(i) != coded.transparent && coded.uses[i] > 0) {
            state.uses[i] += coded.codes.size();
        }
    }
    // The frame is laid over the ones before, which stay.
    constexpr uint8_t keepWhatWasThere = 1 << 2;
    out.insert(out.end(),
               {0x21, 0xF9, 0x04, static_cast<uint8_t>(keepWhatWasThere | (transparent ? 1 : 0))});
    PutWord(out, delay);
    out.push_back(static_cast<uint8_t>(transparent ? coded.transparent : 0));
    out.push_back(0);
    const GifFilmShape& shape = state.shape;
    const int x = r.x0 * shape.xScale;
    const int y = shape.rowStart[static_cast<std::size_t>(r.y0)];
    out.push_back(0x2C);
    PutWord(out, x);
    PutWord(out, y);
    PutWord(out, (r.x1 + 1) * shape.xScale - x);
    PutWord(out, shape.rowStart[static_cast<std::size_t>(r.y1) + 1] - y);
    if (coded.localColours.empty()) {
        out.push_back(0);
    } else {
        const std::size_t entries = coded.TableEntries();
        out.push_back(static_cast<uint8_t>(0x80 | (std::countr_zero(entries) - 1)));
        for (std::size_t i = 0; i < entries; ++i) {
            const Rgb c =
                i < coded.localColours.size() ? FilmColour(state, coded.localColours[i]) : Rgb{};
            out.insert(out.end(), {c.r, c.g, c.b});
        }
    }
    out.push_back(static_cast<uint8_t>(coded.codeSize));
    for (std::size_t at = 0; at < coded.codes.size(); at += SubBlockSize) {
        const std::size_t size = std::min(SubBlockSize, coded.codes.size() - at);
        out.push_back(static_cast<uint8_t>(size));
        out.insert(out.end(), coded.codes.begin() + static_cast<std::ptrdiff_t>(at),
                   coded.codes.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    out.push_back(0);
}

// The smallest of the codings, into best; on a tie the plainer. The film's palette is the one
// tried: the film is numbered again by use when it is complete, and each frame then takes the
// palette that codes it smaller. The one that is usually smallest goes first, so that each
// after it stops as soon as it has coded more than the best so far; the opaque one, usually the
// largest, goes last. The first frame has nothing to leave as it was.
void CodeSmallest(GifFilmState& state, const uint8_t* screen, const Rect& r) {
    NumberNewColours(state, screen, r);
    const RectColours colours = ColoursOf(state, screen, r);
    bool have = false;
    Coding chosen = Coding::Opaque;
    for (const Coding coding :
         {Coding::Transparent, Coding::BlocksKept, Coding::RunsKept, Coding::Opaque}) {
        if (!state.anyWritten && coding != Coding::Opaque) continue;
        if (!CodeRect(state, screen, r, colours, coding, false, have ? state.best.Size() : SIZE_MAX,
                      state.trial)) {
            continue;
        }
        const std::size_t size = state.trial.Size();
        if (!have || size < state.best.Size() || (size == state.best.Size() && coding < chosen)) {
            std::swap(state.best, state.trial);
            chosen = coding;
        }
        have = true;
    }
}

// The frame coded last goes out with its delay, which screens that changed nothing lengthened;
// beyond what a frame holds, frames of one pixel as it was hold the rest.
void PutHeldFrame(GifFilmState& state) {
    if (!state.holding) return;
    state.holding = false;
    PutFrame(state, state.heldRect, state.held,
             static_cast<int>(std::min<int64_t>(state.heldDelay, LongestGifDelay)));
    for (int64_t left = state.heldDelay - LongestGifDelay; left > 0; left -= LongestGifDelay) {
        CodeSmallest(state, state.shown.data(), Rect{});
        PutFrame(state, Rect{}, state.best,
                 static_cast<int>(std::min<int64_t>(left, LongestGifDelay)));
    }
}

} // namespace

bool BeginGifFilm(GifFilm& film, const std::string& path, const GifFilmShape& shape,
                  const Palette& palette, std::string& error) {
    DiscardGifFilm(film);
    film.state = std::make_unique<GifFilmState>();
    GifFilmState& state = *film.state;
    state.shape = shape;
    state.palette = palette;
    state.filmIndex.fill(-1);
    state.shown.assign(static_cast<std::size_t>(shape.screenWidth) *
                           static_cast<std::size_t>(shape.screenHeight),
                       0);
    std::string reason;
    if (BeginReplacement(path, state.file, reason) != ioOk) {
        error = "cannot be written: " + reason;
        film.state.reset();
        return false;
    }
    PutHeader(state, shape.screenWidth * shape.xScale, shape.rowStart.back());
    return true;
}

bool AddGifScreen(GifFilm& film, const uint8_t* screen, int top, int bottom, int64_t delay,
                  std::string& error) {
    GifFilmState& state = *film.state;
    Rect changed;
    if (!ChangedRect(state, screen, top, bottom, changed)) {
        state.heldDelay += delay;
        return true;
    }
    PutHeldFrame(state);
    CodeSmallest(state, screen, changed);
    std::swap(state.held, state.best);
    state.heldRect = changed;
    state.heldDelay = delay;
    state.holding = true;
    const auto width = static_cast<std::size_t>(state.shape.screenWidth);
    if (!state.anyWritten) {
        std::copy_n(screen, state.shown.size(), state.shown.data());
    } else {
        for (int y = changed.y0; y <= changed.y1; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * width;
            std::copy_n(screen + at, width, state.shown.data() + at);
        }
    }
    state.anyWritten = true;
    if (state.pending.size() >= WriteAhead && !HandOver(state)) return Fail(film, error);
    return true;
}

namespace {

// The film's palette in the order its colours appeared, those that never did after them.
bool PutPalette(GifFilmState& state) {
    std::vector<uint8_t> table;
    for (int c = 0; c < Colours; ++c) {
        if (state.filmIndex[static_cast<std::size_t>(c)] >= 0) continue;
        state.screenColour[static_cast<std::size_t>(state.coloursSeen)] = c;
        state.filmIndex[static_cast<std::size_t>(c)] = state.coloursSeen++;
    }
    for (int i = 0; i < Colours; ++i) {
        const Rgb c = FilmColour(state, i);
        table.insert(table.end(), {c.r, c.g, c.b});
    }
    if (pwrite(state.file.fd, table.data(), table.size(), PaletteOffset) !=
        static_cast<ssize_t>(table.size())) {
        state.writeErrno = errno != 0 ? errno : ENOSPC;
        return false;
    }
    return true;
}

} // namespace

namespace {

// ---- The film's palette in the order of use ----

// A GIF's LZW data (its sub-blocks joined) back to the pixels, as many as the frame holds.
bool DecodeLzw(int codeSize, const std::string& data, std::size_t pixels,
               std::vector<uint8_t>& out) {
    const int clear = 1 << codeSize, end = clear + 1;
    std::vector<uint16_t> prefix(LastCode + 1);
    std::vector<uint8_t> suffix(LastCode + 1), first(LastCode + 1), stack;
    for (int c = 0; c < clear; ++c) {
        suffix[static_cast<std::size_t>(c)] = first[static_cast<std::size_t>(c)] =
            static_cast<uint8_t>(c);
    }
    out.clear();
    int bits = codeSize + 1, next = end + 1, previous = -1;
    uint32_t accumulator = 0;
    int held = 0;
    std::size_t at = 0;
    while (out.size() < pixels) {
        while (held < bits && at < data.size()) {
            accumulator |= static_cast<uint32_t>(static_cast<uint8_t>(data[at++])) << held;
            held += 8;
        }
        if (held < bits) return false;
        const int code = static_cast<int>(accumulator & ((1U << bits) - 1));
        accumulator >>= bits;
        held -= bits;
        if (code == clear) {
            bits = codeSize + 1;
            next = end + 1;
            previous = -1;
            continue;
        }
        if (code == end || code > next || (previous < 0 && code >= clear)) return false;
        int walk = code;
        stack.clear();
        if (code == next) {
            stack.push_back(first[static_cast<std::size_t>(previous)]);
            walk = previous;
        }
        while (walk >= clear) {
            stack.push_back(suffix[static_cast<std::size_t>(walk)]);
            walk = prefix[static_cast<std::size_t>(walk)];
        }
        stack.push_back(static_cast<uint8_t>(walk));
        out.insert(out.end(), stack.rbegin(), stack.rend());
        if (previous >= 0 && next <= LastCode) {
            const auto n = static_cast<std::size_t>(next++);
            prefix[n] = static_cast<uint16_t>(previous);
            suffix[n] = stack.back();
            first[n] = first[static_cast<std::size_t>(previous)];
        }
        if (next > (1 << bits) - 1 && bits < 12) ++bits;
        previous = code;
    }
    out.resize(pixels);
    return true;
}

struct FilmFrame {
    std::size_t control = 0, descriptor = 0, data = 0, end = 0; // offsets in the film
    int codeSize = 0;
    bool local = false;
    std::string codes; // the LZW data
};

// The frames of the film as this writer writes it; false for anything else.
bool ReadFrames(const std::string& film, std::size_t start, std::vector<FilmFrame>& frames) {
    auto at = [&](std::size_t i) { return static_cast<uint8_t>(film[i]); };
    std::size_t p = start;
    while (p < film.size() && at(p) != 0x3B) {
        FilmFrame f;
        if (p + 8 + 10 > film.size() || at(p) != 0x21 || at(p + 1) != 0xF9) return false;
        f.control = p;
        f.descriptor = p + 8;
        p = f.descriptor + 10;
        f.local = (at(f.descriptor + 9) & 0x80) != 0;
        if (f.local) p += std::size_t{3} << ((at(f.descriptor + 9) & 7) + 1);
        if (p >= film.size()) return false;
        f.codeSize = at(p++);
        f.data = p;
        while (p < film.size() && at(p) != 0) {
            f.codes.append(film, p + 1, at(p));
            p += at(p) + 1U;
        }
        f.end = ++p;
        if (p > film.size()) return false;
        frames.push_back(std::move(f));
    }
    return p < film.size();
}

// A frame's transparent pixels, as Pixels gives them.
constexpr uint8_t AsItWas = 0xFF;

std::size_t Word(const std::string& film, std::size_t at) {
    return static_cast<std::size_t>(static_cast<uint8_t>(film[at]) |
                                    static_cast<uint8_t>(film[at + 1]) << 8);
}

// A frame's pixels as the film's indices (a palette of its own named by its colours), AsItWas
// for a transparent one.
bool Pixels(const GifFilmState& state, const std::string& film, const FilmFrame& f,
            std::vector<uint8_t>& pixels) {
    const std::size_t size = Word(film, f.descriptor + 5) * Word(film, f.descriptor + 7);
    if (!DecodeLzw(f.codeSize, f.codes, size, pixels)) return false;
    const bool transparent = (film[f.control + 3] & 1) != 0;
    const auto clear = static_cast<uint8_t>(film[f.control + 6]);
    std::array<uint8_t, 256> index{};
    for (std::size_t v = 0; v < index.size(); ++v) index[v] = static_cast<uint8_t>(v);
    const std::size_t entries =
        f.local ? std::size_t{2} << (static_cast<uint8_t>(film[f.descriptor + 9]) & 7) : 0;
    for (std::size_t v = 0; v < entries; ++v) {
        const std::size_t rgb = f.descriptor + 10 + 3 * v;
        for (int c = 0; c < state.coloursSeen; ++c) {
            const Rgb k = FilmColour(state, c);
            if (k.r == static_cast<uint8_t>(film[rgb]) &&
                k.g == static_cast<uint8_t>(film[rgb + 1]) &&
                k.b == static_cast<uint8_t>(film[rgb + 2])) {
                index[v] = static_cast<uint8_t>(c);
                break;
            }
        }
    }
    for (uint8_t& v : pixels) {
        v = transparent && v == clear ? AsItWas : index[v];
        if (v != AsItWas && v >= Colours) return false;
    }
    return true;
}

struct Numbering {
    std::array<int, Colours> order{};        // the film's index of each new index
    std::array<uint8_t, Colours> renumber{}; // the new index of each of the film's
    int highest = 0;                         // the highest new index a pixel has
};

// The colours by how much of the film shows them, the most first, as the frames were counted
// when they were coded.
Numbering NumberByUse(const GifFilmState& state) {
    const std::array<uint64_t, Colours>& count = state.uses;
    Numbering numbering;
    for (int i = 0; i < Colours; ++i) numbering.order[static_cast<std::size_t>(i)] = i;
    std::stable_sort(numbering.order.begin(), numbering.order.end(), [&](int a, int b) {
        return count[static_cast<std::size_t>(a)] > count[static_cast<std::size_t>(b)];
    });
    for (int n = 0; n < Colours; ++n) {
        const auto old = static_cast<std::size_t>(numbering.order[static_cast<std::size_t>(n)]);
        numbering.renumber[old] = static_cast<uint8_t>(n);
        if (count[old] > 0) numbering.highest = n;
    }
    return numbering;
}

int CodeSizeFor(int highest) {
    return std::max(2, static_cast<int>(std::bit_width(static_cast<unsigned>(highest))));
}

// The frame coded again in the new numbering, with the film's palette or one of its own,
// whichever is smaller. Its transparent pixels take the first index its colours leave free,
// which the film's palette may need to hold: highest grows to it. Empty where none is left.
std::string Recoded(GifFilmState& state, const std::string& film, const FilmFrame& f,
                    std::vector<uint8_t>& pixels, const Numbering& numbering, int& highest) {
    unsigned present = 0;
    bool anyTransparent = false;
    for (uint8_t& v : pixels) {
        if (v == AsItWas) {
            anyTransparent = true;
            continue;
        }
        v = numbering.renumber[v];
        present |= 1U << v;
    }
    const int clearIndex = anyTransparent ? std::countr_one(present) : 0;
    if (clearIndex >= Colours) return {}; // every colour changed: no index is left
    const unsigned all = present | (anyTransparent ? 1U << clearIndex : 0U);
    const int top = static_cast<int>(std::bit_width(all)) - 1;
    highest = std::max(highest, top);
    std::string best, frame;
    std::vector<uint8_t> codes;
    for (const bool local : {false, true}) {
        std::array<uint8_t, Colours> map{};
        std::vector<int> colours;
        for (int n = 0; n < Colours; ++n) {
            map[static_cast<std::size_t>(n)] = static_cast<uint8_t>(n);
            if (!local || (all & (1U << n)) == 0) continue;
            map[static_cast<std::size_t>(n)] = static_cast<uint8_t>(colours.size());
            colours.push_back(n);
        }
        const int size =
            local ? CodeSizeFor(static_cast<int>(colours.size()) - 1) : CodeSizeFor(top);
        if (local && size >= CodeSizeFor(top)) continue;
        const uint8_t clear = map[static_cast<std::size_t>(clearIndex)];
        state.coder.Begin(size, codes);
        for (const uint8_t v : pixels) state.coder.Put(v == AsItWas ? clear : map[v]);
        state.coder.End();
        frame.assign(film, f.control, 8);
        frame[6] = static_cast<char>(clear);
        frame.append(film, f.descriptor, 9);
        if (local) {
            const std::size_t entries = std::bit_ceil(std::max<std::size_t>(colours.size(), 2));
            frame += static_cast<char>(0x80 | (std::countr_zero(entries) - 1));
            for (std::size_t e = 0; e < entries; ++e) {
                const Rgb c =
                    e < colours.size()
                        ? FilmColour(state, numbering.order[static_cast<std::size_t>(colours[e])])
                        : Rgb{};
                frame += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
            }
        } else {
            frame += '\0';
        }
        frame += static_cast<char>(size);
        for (std::size_t at = 0; at < codes.size(); at += SubBlockSize) {
            const std::size_t n = std::min(SubBlockSize, codes.size() - at);
            frame += static_cast<char>(n);
            frame.append(reinterpret_cast<const char*>(codes.data() + at), n);
        }
        frame += '\0';
        if (best.empty() || frame.size() < best.size()) std::swap(best, frame);
    }
    return best;
}

// The film with its palette numbered by how much of it each colour is in, the most first, and
// no longer than its colours need; each frame coded again, often in fewer bits a pixel. Empty
// where the film cannot be read as this writer wrote it.
std::string Renumbered(GifFilmState& state, const std::string& film) {
    constexpr std::size_t headerSize = 13, loopSize = 19;
    const std::size_t framesAt = headerSize + std::size_t{3} * Colours + loopSize;
    std::vector<FilmFrame> frames;
    if (film.size() < framesAt || !ReadFrames(film, framesAt, frames)) return {};
    const Numbering numbering = NumberByUse(state);
    int highest = numbering.highest;
    std::string body;
    std::vector<uint8_t> pixels;
    for (const FilmFrame& f : frames) {
        if (!Pixels(state, film, f, pixels)) return {};
        const std::string frame = Recoded(state, film, f, pixels, numbering, highest);
        if (frame.empty()) return {};
        body += frame;
    }
    const int tableBits =
        std::max(1, static_cast<int>(std::bit_width(static_cast<unsigned>(highest))));
    std::string out(film, 0, headerSize);
    out[10] = static_cast<char>(0x80 | (ColourBits - 1) << 4 | (tableBits - 1));
    for (int n = 0; n < (1 << tableBits); ++n) {
        const Rgb c = FilmColour(state, numbering.order[static_cast<std::size_t>(n)]);
        out += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    }
    out.append(film, headerSize + std::size_t{3} * Colours, loopSize);
    out += body;
    out += '\x3B';
    return out;
}

// The film as written, read back from its temporary file and written again renumbered through a
// replacement of its own; the first is discarded. Where that cannot be done, the film stays as
// it was written, whole.
void PutRenumbered(GifFilmState& state, const std::string& target) {
    std::string film, why;
    // The temporary file has the film's permissions to come, which its owner may not read by:
    // it is read by them for the moment.
    struct stat st {};
    if (fstat(state.file.fd, &st) != 0) return;
    const mode_t mode = st.st_mode & 07777;
    if ((mode & S_IRUSR) == 0) fchmod(state.file.fd, mode | S_IRUSR);
    const bool read = ReadHostFile(state.file.temp, SIZE_MAX, film, why) == ReadOutcome::Read;
    if ((mode & S_IRUSR) == 0) fchmod(state.file.fd, mode);
    if (!read) return;
    const std::string again = Renumbered(state, film);
    if (again.empty() || again.size() >= film.size()) return;
    Replacement second;
    std::string reason;
    if (BeginReplacement(target, second, reason) != ioOk) return;
    if (!WriteAllTo(second.fd, again.data(), again.size())) {
        DiscardReplacement(second);
        return;
    }
    DiscardReplacement(state.file);
    state.file = std::move(second);
}

} // namespace

bool CommitGifFilm(GifFilm& film, std::string& error) {
    GifFilmState& state = *film.state;
    PutHeldFrame(state);
    state.pending.push_back(0x3B);
    if (!HandOver(state) || !PutPalette(state)) return Fail(film, error);
    PutRenumbered(state, state.file.target);
    std::string reason;
    const bool committed = CommitReplacement(state.file, reason) == ioOk;
    film.state.reset();
    if (!committed) error = "cannot be written: " + reason;
    return committed;
}

void DiscardGifFilm(GifFilm& film) {
    if (!film.state) return;
    DiscardReplacement(film.state->file);
    film.state.reset();
}

} // namespace kleckso
