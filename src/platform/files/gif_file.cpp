#include "platform/gif_file.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/core/io_result.h"
#include "platform/host_files.h"
#include "platform/replace_file.h"

namespace kleckso {

struct GifFileState {
    Replacement file;
    GifFileType* gif = nullptr;
    int width = 0, height = 0;
    int writeErrno = 0;            // why the last write to the temporary file failed
    std::vector<GifPixelType> row; // giflib masks the row it is handed, so it gets a copy
};

GifFile::GifFile() = default;
GifFile::~GifFile() {
    DiscardGif(*this);
}
GifFile::GifFile(GifFile&&) noexcept = default;
GifFile& GifFile::operator=(GifFile&&) noexcept = default;

namespace {

// Sixteen colours: four bits a pixel, the smallest LZW code size for them.
constexpr int ColourBits = 4;

// The application extension by which every viewer plays the film in a loop, for ever.
constexpr char LoopApplication[] = "NETSCAPE2.0";
constexpr GifByteType LoopForever[] = {1, 0, 0};

int WriteToReplacement(GifFileType* gif, const GifByteType* data, int length) {
    auto* state = static_cast<GifFileState*>(gif->UserData);
    if (WriteAllTo(state->file.fd, data, static_cast<std::size_t>(length))) return length;
    state->writeErrno = errno != 0 ? errno : ENOSPC;
    return 0;
}

// The system's reason where a write failed, giflib's otherwise.
std::string Failure(const GifFileState& state, int gifError) {
    if (state.writeErrno != 0) return std::strerror(state.writeErrno);
    return GifErrorString(gifError);
}

bool Fail(GifFile& file, int gifError, std::string& error) {
    error = "cannot be written: " + Failure(*file.state, gifError);
    DiscardGif(file);
    return false;
}

bool PutHeader(GifFileState& state, const Palette& palette) {
    ColorMapObject* colours = GifMakeMapObject(1 << ColourBits, nullptr);
    if (colours == nullptr) return false;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        colours->Colors[i] = GifColorType{palette[i].r, palette[i].g, palette[i].b};
    }
    EGifSetGifVersion(state.gif, true);
    const bool put =
        EGifPutScreenDesc(state.gif, state.width, state.height, ColourBits, 0, colours) == GIF_OK &&
        EGifPutExtensionLeader(state.gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
        EGifPutExtensionBlock(state.gif, sizeof LoopApplication - 1, LoopApplication) == GIF_OK &&
        EGifPutExtensionBlock(state.gif, sizeof LoopForever, LoopForever) == GIF_OK &&
        EGifPutExtensionTrailer(state.gif) == GIF_OK;
    GifFreeMapObject(colours);
    return put;
}

} // namespace

bool BeginGif(GifFile& file, const std::string& path, int width, int height, const Palette& palette,
              std::string& error) {
    DiscardGif(file);
    file.state = std::make_unique<GifFileState>();
    GifFileState& state = *file.state;
    state.width = width;
    state.height = height;
    std::string reason;
    if (BeginReplacement(path, state.file, reason) != ioOk) {
        error = "cannot be written: " + reason;
        file.state.reset();
        return false;
    }
    int gifError = 0;
    state.gif = EGifOpen(&state, WriteToReplacement, &gifError);
    if (state.gif == nullptr) return Fail(file, gifError, error);
    if (!PutHeader(state, palette)) return Fail(file, state.gif->Error, error);
    return true;
}

bool AddGifFrame(GifFile& file, const GifFrame& frame, std::string& error) {
    GifFileState& state = *file.state;
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = frame.delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const auto size = static_cast<int>(EGifGCBToExtension(&control, extension));
    if (EGifPutExtension(state.gif, GRAPHICS_EXT_FUNC_CODE, size, extension) != GIF_OK ||
        EGifPutImageDesc(state.gif, frame.x, frame.y, frame.width, frame.height, false, nullptr) !=
            GIF_OK) {
        return Fail(file, state.gif->Error, error);
    }
    const auto width = static_cast<std::size_t>(frame.width);
    state.row.resize(width);
    for (int y = 0; y < frame.height; ++y) {
        std::memcpy(state.row.data(), frame.indices + static_cast<std::size_t>(y) * width, width);
        if (EGifPutLine(state.gif, state.row.data(), frame.width) != GIF_OK) {
            return Fail(file, state.gif->Error, error);
        }
    }
    return true;
}

bool CommitGif(GifFile& file, std::string& error) {
    GifFileState& state = *file.state;
    int gifError = 0;
    // The file's descriptor is the replacement's, which giflib's close leaves open.
    const int closed = EGifCloseFile(state.gif, &gifError);
    state.gif = nullptr;
    if (closed != GIF_OK) return Fail(file, gifError, error);
    std::string reason;
    const bool committed = CommitReplacement(state.file, reason) == ioOk;
    file.state.reset();
    if (!committed) error = "cannot be written: " + reason;
    return committed;
}

namespace {

// The film's pixels of the screen's columns x0..x1 and rows y0..y1 of the screen given.
GifFrame ScaledRect(GifFilm& film, const uint8_t* screen, int x0, int y0, int x1, int y1) {
    const GifFilmShape& shape = film.shape;
    const int k = shape.xScale;
    GifFrame frame;
    frame.x = x0 * k;
    frame.width = (x1 - x0 + 1) * k;
    frame.y = shape.rowStart[static_cast<std::size_t>(y0)];
    frame.height = shape.rowStart[static_cast<std::size_t>(y1) + 1] - frame.y;
    film.pixels.resize(static_cast<std::size_t>(frame.width) *
                       static_cast<std::size_t>(frame.height));
    uint8_t* out = film.pixels.data();
    for (int y = y0; y <= y1; ++y) {
        const uint8_t* row = screen + static_cast<std::size_t>(y) * shape.screenWidth;
        uint8_t* first = out;
        for (int x = x0; x <= x1; ++x) out = std::fill_n(out, k, row[x]);
        const auto at = static_cast<std::size_t>(y);
        const int repeats = shape.rowStart[at + 1] - shape.rowStart[at];
        for (int r = 1; r < repeats; ++r) out = std::copy(first, first + frame.width, out);
    }
    frame.indices = film.pixels.data();
    return frame;
}

// Where the screen differs from what the film shows; the whole screen for the first.
void ChangedRect(const GifFilm& film, const uint8_t* screen, int top, int bottom, int& x0, int& y0,
                 int& x1, int& y1) {
    const int width = film.shape.screenWidth, height = film.shape.screenHeight;
    x0 = width;
    y0 = height;
    x1 = y1 = -1;
    if (!film.anyWritten) {
        x0 = y0 = 0;
        x1 = width - 1;
        y1 = height - 1;
        return;
    }
    for (int y = std::max(top, 0); y <= std::min(bottom, height - 1); ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        const uint8_t* a = film.shown.data() + at;
        const uint8_t* b = screen + at;
        if (std::equal(a, a + width, b)) continue;
        int left = 0, right = width - 1;
        while (a[left] == b[left]) ++left;
        while (a[right] == b[right]) --right;
        x0 = std::min(x0, left);
        x1 = std::max(x1, right);
        y0 = std::min(y0, y);
        y1 = y;
    }
    // Nothing changed in the end: the frame still holds its time, with one pixel as it was.
    if (x1 < 0) x0 = x1 = y0 = y1 = 0;
}

} // namespace

bool BeginGifFilm(GifFilm& film, const std::string& path, const GifFilmShape& shape,
                  const Palette& palette, std::string& error) {
    film.shape = shape;
    film.shown.assign(static_cast<std::size_t>(shape.screenWidth) *
                          static_cast<std::size_t>(shape.screenHeight),
                      0);
    film.anyWritten = false;
    return BeginGif(film.file, path, shape.screenWidth * shape.xScale, shape.rowStart.back(),
                    palette, error);
}

bool AddGifScreen(GifFilm& film, const uint8_t* screen, int top, int bottom, int64_t delay,
                  std::string& error) {
    int x0, y0, x1, y1;
    ChangedRect(film, screen, top, bottom, x0, y0, x1, y1);
    GifFrame frame = ScaledRect(film, screen, x0, y0, x1, y1);
    frame.delay = static_cast<int>(std::min<int64_t>(delay, LongestGifDelay));
    if (!AddGifFrame(film.file, frame, error)) return false;
    for (int64_t left = delay - LongestGifDelay; left > 0; left -= LongestGifDelay) {
        frame = ScaledRect(film, screen, 0, 0, 0, 0);
        frame.delay = static_cast<int>(std::min<int64_t>(left, LongestGifDelay));
        if (!AddGifFrame(film.file, frame, error)) return false;
    }
    const int height = film.shape.screenHeight;
    for (int y = std::max(top, 0); y <= std::min(bottom, height - 1); ++y) {
        const std::size_t at =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(film.shape.screenWidth);
        std::copy_n(screen + at, film.shape.screenWidth, film.shown.data() + at);
    }
    film.anyWritten = true;
    return true;
}

void DiscardGif(GifFile& file) {
    if (!file.state) return;
    if (file.state->gif != nullptr) {
        int gifError = 0;
        EGifCloseFile(file.state->gif, &gifError);
    }
    DiscardReplacement(file.state->file);
    file.state.reset();
}

} // namespace kleckso
