#include "platform/png_file.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/host_files.h"

namespace kleckso {

namespace {

// libpng reports errors by longjmp; the message is kept for the caller.
struct PngErrorSink {
    char message[256] = "";
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The pixels as the file stores them: palette indices (with the sixteen colours) or RGBA.
struct PngPixels {
    int width, height;
    const uint8_t* bytes;
    const png_color* colours; // null for RGBA
};

// The PNG is made in memory and written whole, so the one write tells of a failure.
struct MemoryOutput {
    std::string bytes;
};

void WriteToMemory(png_structp png, png_bytep data, png_size_t length) {
    static_cast<MemoryOutput*>(png_get_io_ptr(png))
        ->bytes.append(reinterpret_cast<char*>(data), length);
}

void FlushNothing(png_structp) {}

// No C++ object lives across the setjmp in here.
bool WritePng(MemoryOutput& output, const PngPixels& pixels, png_text* texts, int textCount,
              PngErrorSink& sink) {
    const int width = pixels.width, height = pixels.height;
    const std::size_t rowBytes =
        static_cast<std::size_t>(width) * (pixels.colours != nullptr ? 1 : 4);
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &output, WriteToMemory, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 pixels.colours != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (pixels.colours != nullptr) png_set_PLTE(png, info, pixels.colours, 16);
    if (textCount > 0) png_set_text(png, info, texts, textCount);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, pixels.bytes + static_cast<std::size_t>(y) * rowBytes);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Room for a chunk's data, and for a compressed text once inflated; far above what a text the
// program writes needs, far below what a hostile file could make libpng allocate otherwise.
constexpr png_alloc_size_t ChunkSizeLimit = 1 << 20;

// At most this many text chunks are kept; a file of thousands of them is no picture's.
constexpr png_uint_32 TextChunkLimit = 64;

// A PNG file held in memory, read by libpng from where it stands. Once every row is decoded
// nothing more is read: what may follow in the image data, a small file's gigabytes of zeros
// included, is left uninflated.
struct MemoryInput {
    const std::string& bytes;
    std::size_t at = 0;
    png_uint_32 rows = 0; // the image's while its rows are decoded
    bool rowsDecoded = false;
};

// After the last row libpng goes on only to run the image data dry: the pass count is past the
// last pass of an interlaced image, the row count at the height of another.
bool AllRowsDecoded(png_structp png, const MemoryInput& input) {
    return input.rows > 0 && (png_get_current_pass_number(png) >= PNG_INTERLACE_ADAM7_PASSES ||
                              png_get_current_row_number(png) >= input.rows);
}

void ReadFromMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
    if (AllRowsDecoded(png, *input)) {
        input->rowsDecoded = true;
        png_error(png, "the rows are decoded");
    }
    if (input->bytes.size() - input->at < length) png_error(png, "the file is cut short");
    std::memcpy(data, input->bytes.data() + input->at, length);
    input->at += length;
}

// The chunks up to the image data; with no C++ object alive across the setjmp.
bool ReadHeader(png_structp png, png_infop info, MemoryInput& input) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_benign_errors(png, 1);
    png_set_read_fn(png, &input, ReadFromMemory);
    png_read_info(png, info);
    return true;
}

// The rows as 8-bit RGBA into pixels, with the conversions libpng's simplified reader makes for
// that format (every colour type expanded, 16-bit samples scaled, the file's gamma made sRGB's),
// but each row read straight into its place: that reader misplaces the rows of an interlaced
// 16-bit image. With no C++ object alive across the setjmp.
bool DecodeRows(png_structp png, png_infop info, MemoryInput& input, png_bytep pixels) {
    if (setjmp(png_jmpbuf(png))) return input.rowsDecoded;
    const png_byte type = png_get_color_type(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    png_set_expand(png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    // Without a colour-space chunk 16-bit samples are sRGB's too, not linear light.
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
    if ((type & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS) == 0) {
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row size");
    input.rows = height;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels + y * rowBytes, nullptr);
    }
    return true;
}

// The chunks of a file that holds its texts and no image data; with no C++ object alive across
// the setjmp.
bool ReadChunks(png_structp png, png_infop info, MemoryInput& input, PngSizeLimit limit) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_benign_errors(png, 1);
    png_set_chunk_malloc_max(png, ChunkSizeLimit);
    png_set_chunk_cache_max(png, TextChunkLimit);
    png_set_user_limits(png, limit.width, limit.height);
    png_set_read_fn(png, &input, ReadFromMemory);
    png_read_info(png, info);
    return true;
}

// The texts of a file made of the chunks that hold them (as DecoderInput gathers them); none
// when those do not read.
std::vector<PngText> ReadTexts(const std::string& chunks, PngSizeLimit limit) {
    std::vector<PngText> texts;
    MemoryInput input{chunks};
    PngErrorSink sink;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    png_textp found = nullptr;
    const int count = info != nullptr && ReadChunks(png, info, input, limit)
                          ? png_get_text(png, info, &found, nullptr)
                          : 0;
    for (int i = 0; i < count; ++i) {
        texts.push_back({found[i].key, found[i].text != nullptr ? found[i].text : ""});
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return texts;
}

uint32_t BigEndianWord(const std::string& bytes, std::size_t at) {
    uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) word = word << 8 | static_cast<uint8_t>(bytes[at + i]);
    return word;
}

// The chunks that decide the pixels; text, profiles and private chunks stay out of the decoder,
// which would grant them whatever memory they declare.
bool DecidesPixels(std::string_view type) {
    constexpr std::string_view Kept[] = {"IHDR", "PLTE", "tRNS", "gAMA", "cHRM",
                                         "sRGB", "sBIT", "bKGD", "IDAT", "IEND"};
    return std::find(std::begin(Kept), std::end(Kept), type) != std::end(Kept);
}

// The chunks the texts are read from: the header, the palette and the texts wherever they
// stand, then where the image data would begin, so that no image data is inflated for them.
bool HoldsTexts(std::string_view type) {
    constexpr std::string_view Kept[] = {"IHDR", "PLTE", "tEXt", "zTXt", "iTXt"};
    return std::find(std::begin(Kept), std::end(Kept), type) != std::end(Kept);
}
constexpr std::string_view ImageDataBegins = {"\0\0\0\0IDAT", 8};

// The file as the decoder gets it (the signature and the chunks that decide the pixels), and as
// the texts are read from. Refused when a chunk other than image data declares more than any
// picture needs.
bool DecoderInput(const std::string& bytes, std::string& kept, std::string& texts,
                  std::string& error) {
    constexpr std::size_t FrameSize = 12; // length, type, CRC
    if (bytes.compare(0, PngSignature.size(), PngSignature) != 0) {
        kept = bytes; // the decoder says what it is not
        return true;
    }
    kept = texts = PngSignature;
    std::size_t at = PngSignature.size();
    while (bytes.size() - at >= FrameSize) {
        const uint64_t length = BigEndianWord(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        const auto isLetter = [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        };
        if (!std::all_of(type.begin(), type.end(), isLetter)) break; // the decoder reports it
        if (type != "IDAT" && length > ChunkSizeLimit) {
            error = "its " + type + " chunk declares " + std::to_string(length) +
                    " bytes, more than a picture needs";
            return false;
        }
        const std::size_t size = static_cast<std::size_t>(std::min<uint64_t>(
            FrameSize + length, bytes.size() - at)); // a cut chunk the decoder reports
        if (DecidesPixels(type)) kept.append(bytes, at, size);
        if (HoldsTexts(type)) texts.append(bytes, at, size);
        at += size;
    }
    kept.append(bytes, at);
    texts += ImageDataBegins;
    return true;
}

// The caller writes to a file of its own (a replacement's temporary file), so a failure leaves
// nothing to remove.
bool WritePngFile(int fd, const PngPixels& pixels, const std::vector<PngText>& texts,
                  std::string& error) {
    std::vector<png_text> chunks(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<png_charp>(texts[i].keyword.c_str()); // libpng copies them
        chunks[i].text = const_cast<png_charp>(texts[i].text.c_str());
        chunks[i].text_length = texts[i].text.size();
    }
    PngErrorSink sink;
    MemoryOutput output;
    if (!WritePng(output, pixels, chunks.data(), static_cast<int>(chunks.size()), sink)) {
        error = sink.message[0] != '\0' ? sink.message : "cannot write the PNG";
        return false;
    }
    if (!WriteAllTo(fd, output.bytes.data(), output.bytes.size())) {
        error = std::strerror(errno != 0 ? errno : ENOSPC);
        return false;
    }
    return true;
}

} // namespace

bool WritePalettePng(int fd, int width, int height, const uint8_t* indices, const Palette& palette,
                     std::string& error, const std::vector<PngText>& texts) {
    png_color colours[16];
    for (std::size_t i = 0; i < palette.size(); ++i) {
        colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    }
    return WritePngFile(fd, {width, height, indices, colours}, texts, error);
}

bool WriteRgbaPng(int fd, const RgbaImage& image, std::string& error) {
    return WritePngFile(fd, {image.width, image.height, image.rgba.data(), nullptr}, image.texts,
                        error);
}

bool ReadPngRgba(const std::string& path, PngSizeLimit limit, RgbaImage& out, std::string& error) {
    std::string bytes, decoderInput, textInput;
    if (ReadHostFile(path, MaxPngFileSize, bytes, error) != ReadOutcome::Read) return false;
    if (!DecoderInput(bytes, decoderInput, textInput, error)) return false;
    MemoryInput input{decoderInput};
    PngErrorSink sink;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool read = info != nullptr && ReadHeader(png, info, input);
    const png_uint_32 width = read ? png_get_image_width(png, info) : 0;
    const png_uint_32 height = read ? png_get_image_height(png, info) : 0;
    if (read && (width > limit.width || height > limit.height)) {
        std::snprintf(sink.message, sizeof sink.message, "its size %ux%u is larger than %ux%u",
                      width, height, limit.width, limit.height);
        read = false;
    }
    std::vector<uint8_t> pixels;
    if (read) pixels.resize(static_cast<std::size_t>(width) * height * 4);
    read = read && DecodeRows(png, info, input, pixels.data());
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) {
        error = sink.message[0] != '\0' ? sink.message : "cannot read the PNG";
        return false;
    }
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.rgba = std::move(pixels);
    out.texts = ReadTexts(textInput, limit);
    return true;
}

} // namespace kleckso
