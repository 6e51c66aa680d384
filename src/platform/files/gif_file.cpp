/*
 * Writes an animated GIF through giflib into a temporary file that takes the target's place only
 * on commit. BeginGif opens the replacement and puts the header, AddGifFrame appends one picture,
 * and CommitGif finishes the stream and renames the file. The bytes come back from giflib through
 * WriteToReplacement, which finds the descriptor in the shared GifFileState. A failed step drops
 * that state, so frames and the commit need a BeginGif that succeeded.
 */
#include "platform/gif_file.h"

#include <gif_lib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/core/io_result.h"
#include "platform/host_files.h"
#include "platform/replace_file.h"

namespace kleckso {

// giflib holds this object's address as its UserData, so it must stay in one place while gif is
// open.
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
    // WriteAllTo leaves errno at 0 when a write took no bytes without an error. ENOSPC then stands
    // in, since a zero here would tell Failure that no write had failed.
    state->writeErrno = errno != 0 ? errno : ENOSPC;
    return 0;
}

// The system's reason where a write failed, giflib's otherwise.
std::string Failure(const GifFileState& state, int gifError) {
    if (state.writeErrno != 0) return std::strerror(state.writeErrno);
    return GifErrorString(gifError);
}

// The message is built first because DiscardGif destroys the state it is read from; a caller's
// reference to that state is dead afterwards.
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
    // Extensions belong to GIF89a, and the version goes out with the screen descriptor, so it is
    // set before that.
    EGifSetGifVersion(state.gif, true);
    // The chain stops at the first failure, yet the colour map is still freed below. The - 1
    // leaves out the string's closing zero: 11 bytes go out, not 12.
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
    // A frame stays on screen under the next one, so a later frame may cover just the rectangle
    // that changed.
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
    // Rows lie packed, width bytes apart: with a width of 320, row 2 starts at index 640.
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
    // giflib frees the object in closing; without this reset Fail would have DiscardGif close it a
    // second time.
    state.gif = nullptr;
    if (closed != GIF_OK) return Fail(file, gifError, error);
    std::string reason;
    const bool committed = CommitReplacement(state.file, reason) == ioOk;
    file.state.reset();
    if (!committed) error = "cannot be written: " + reason;
    return committed;
}

void DiscardGif(GifFile& file) {
    if (!file.state) return;
    // Closing makes giflib write the trailer through the state, so it comes before the descriptor
    // is closed and the state destroyed.
    if (file.state->gif != nullptr) {
        int gifError = 0;
        EGifCloseFile(file.state->gif, &gifError);
    }
    DiscardReplacement(file.state->file);
    file.state.reset();
}

} // namespace kleckso
