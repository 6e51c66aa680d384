#include "platform/gif_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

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
    LzwCoder() { stamp.fill(0); }

    // The codes of the pixels to come go to bytes, unblocked.
    void Begin(int minimumCodeSize, std::vector<uint8_t>& bytes) {
        out = &bytes;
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
        if (stamp[key] == generation) {
            current = child[key];
            return;
        }
        Emit(current);
        current = pixel;
        if (nextCode >= LastCode) {
            Emit(clearCode);
            Restart();
        } else {
            child[key] = static_cast<uint16_t>(nextCode++);
            stamp[key] = generation;
        }
    }

    // A pixel that may be coded as either value (a pixel that did not change: as it is, or as
    // transparent): the one that continues the string at hand, else the first.
    void PutEither(uint8_t a, uint8_t b) {
        if (!first) {
            const std::size_t key = static_cast<std::size_t>(current) * Colours + b;
            if (stamp[key] == generation && stamp[key - b + a] != generation) {
                current = child[key];
                return;
            }
        }
        Put(a);
    }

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
            stamp.fill(0);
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

    std::array<uint16_t, TableSize> child{};
    std::array<uint16_t, TableSize> stamp{};
    uint16_t generation = 0;
    std::vector<uint8_t>* out = nullptr;
    int clearCode = 0, endCode = 0, nextCode = 0, codeBits = 0;
    uint32_t accumulator = 0;
    int bitsHeld = 0;
    int current = 0;
    bool first = true;
};

// How a frame's rectangle is coded: every pixel as it is now; the pixels that did not change as
// transparent; those transparent only where they do not continue a run of their colour; or each
// as whichever continues the coder's string, transparent or (where the coder has a string for
// it) its colour, trying the one or the other first.
enum class Coding { Opaque, Transparent, RunsKept, EitherTransparentFirst, EitherColourFirst };

struct Coded {
    std::vector<uint8_t> codes; // the LZW bytes, unblocked
    int codeSize = 0;
    int transparent = -1;              // the index that leaves a pixel as it was, or -1
    std::vector<uint8_t> localColours; // the palette of its own (the film's indices), if any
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
    Coded best, trial;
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

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Where the screen differs from what the film shows; the whole screen for the first frame, and
// one pixel as it was where nothing differs (the frame still holds its time).
Rect ChangedRect(const GifFilmState& state, const uint8_t* screen, int top, int bottom) {
    const int width = state.shape.screenWidth, height = state.shape.screenHeight;
    if (!state.anyWritten) return {0, 0, width - 1, height - 1};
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
    if (r.x1 < 0) return {};
    return r;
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
            if (coding != Coding::Opaque && state.anyWritten && now[x] == before[x] &&
                (coding != Coding::RunsKept || last != colour)) {
                value = transparent;
            }
            if (alternative != nullptr) {
                (*alternative)[static_cast<std::size_t>(x - r.x0)] =
                    value == transparent && transparent != colour ? static_cast<uint8_t>(colour)
                                                                  : NoAlternative;
            }
            row[static_cast<std::size_t>(x - r.x0)] = static_cast<uint8_t>(value);
            last = value;
        }
        visit(y, row);
    }
}

// The rectangle coded one way, with the film's palette or with one of its own of only the
// colours the frame uses (whose code size may be smaller). False where the coding cannot be
// had, or gains nothing: every colour changes and none is left to stand for "as it was", or a
// palette of its own would code as many bits a pixel.
bool CodeRect(GifFilmState& state, const uint8_t* screen, const Rect& r, Coding coding, bool local,
              Coded& coded) {
    std::vector<uint8_t>& row = state.row;
    const auto width = static_cast<std::size_t>(state.shape.screenWidth);
    int transparent = -1;
    if (coding != Coding::Opaque) {
        unsigned changed = 0;
        for (int y = r.y0; y <= r.y1; ++y) {
            const uint8_t* now = screen + static_cast<std::size_t>(y) * width;
            const uint8_t* before = state.shown.data() + static_cast<std::size_t>(y) * width;
            for (int x = r.x0; x <= r.x1; ++x) {
                if (now[x] != before[x]) changed |= 1U << state.filmIndex[now[x]];
            }
        }
        if (changed == (1U << Colours) - 1) return false;
        transparent = std::countr_one(changed);
    }
    unsigned used = 0;
    CodedRows(state, screen, r, coding, transparent, row, nullptr,
              [&](int, const std::vector<uint8_t>& v) {
                  for (const uint8_t value : v) used |= 1U << value;
              });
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
    const bool either =
        coding == Coding::EitherTransparentFirst || coding == Coding::EitherColourFirst;
    const bool colourFirst = coding == Coding::EitherColourFirst;
    const int k = state.shape.xScale;
    state.coder.Begin(coded.codeSize, coded.codes);
    CodedRows(state, screen, r, coding, transparent, row, either ? &state.alternative : nullptr,
              [&](int y, const std::vector<uint8_t>& v) {
                  const auto at = static_cast<std::size_t>(y);
                  const int repeats = state.shape.rowStart[at + 1] - state.shape.rowStart[at];
                  for (int rep = 0; rep < repeats; ++rep) {
                      for (std::size_t x = 0; x < v.size(); ++x) {
                          const uint8_t pixel = map[v[x]];
                          const uint8_t other = either ? state.alternative[x] : NoAlternative;
                          if (other == NoAlternative || !holds[other]) {
                              for (int i = 0; i < k; ++i) state.coder.Put(pixel);
                          } else if (colourFirst) {
                              for (int i = 0; i < k; ++i) state.coder.PutEither(map[other], pixel);
                          } else {
                              for (int i = 0; i < k; ++i) state.coder.PutEither(pixel, map[other]);
                          }
                      }
                  }
              });
    state.coder.End();
    return true;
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

// The smallest of the codings; on a tie the plainer.
void PutSmallestFrame(GifFilmState& state, const uint8_t* screen, const Rect& r, int delay) {
    NumberNewColours(state, screen, r);
    bool have = false;
    for (const Coding coding : {Coding::Opaque, Coding::Transparent, Coding::RunsKept,
                                Coding::EitherTransparentFirst, Coding::EitherColourFirst}) {
        for (const bool local : {false, true}) {
            if (!CodeRect(state, screen, r, coding, local, state.trial)) continue;
            if (!have || state.trial.Size() < state.best.Size()) std::swap(state.best, state.trial);
            have = true;
        }
        if (!state.anyWritten) break; // the first frame has nothing to leave as it was
    }
    PutFrame(state, r, state.best, delay);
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
    const Rect changed = ChangedRect(state, screen, top, bottom);
    PutSmallestFrame(state, screen, changed,
                     static_cast<int>(std::min<int64_t>(delay, LongestGifDelay)));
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
    // The rest of a long delay: frames that change nothing.
    for (int64_t left = delay - LongestGifDelay; left > 0; left -= LongestGifDelay) {
        PutSmallestFrame(state, screen, Rect{},
                         static_cast<int>(std::min<int64_t>(left, LongestGifDelay)));
    }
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

bool CommitGifFilm(GifFilm& film, std::string& error) {
    GifFilmState& state = *film.state;
    state.pending.push_back(0x3B);
    if (!HandOver(state) || !PutPalette(state)) return Fail(film, error);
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
