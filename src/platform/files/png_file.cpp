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

// A PNG file held in memory, read by libpng from where it stands.
struct MemoryInput {
    const std::string& bytes;
    std::size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
    if (input->bytes.size() - input->at < length) png_error(png, "the file is cut short");
    std::memcpy(data, input->bytes.data() + input->at, length);
    input->at += length;
}

// The chunks before and after the image data, whose rows are skipped (libpng takes that as a
// benign error); with no C++ object alive across the setjmp.
bool ReadChunks(png_structp png, png_infop info, MemoryInput& input, PngSizeLimit limit) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_benign_errors(png, 1);
    png_set_chunk_malloc_max(png, ChunkSizeLimit);
    png_set_chunk_cache_max(png, TextChunkLimit);
    png_set_user_limits(png, limit.width, limit.height);
    png_set_read_fn(png, &input, ReadFromMemory);
    png_read_info(png, info);
    png_start_read_image(png); // readies the decoder, which png_read_end then runs dry
    png_read_end(png, info);
    return true;
}

// The text chunks of a file that reads to its end; none otherwise.
std::vector<PngText> ReadTexts(const std::string& bytes, PngSizeLimit limit) {
    std::vector<PngText> texts;
    MemoryInput input{bytes};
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

// The file as the decoder gets it: the signature and the chunks that decide the pixels. Refused
// when a chunk other than image data declares more than any picture needs.
bool DecoderInput(const std::string& bytes, std::string& kept, std::string& error) {
    constexpr std::string_view Signature = "\x89PNG\r\n\x1A\n";
    constexpr std::size_t FrameSize = 12; // length, type, CRC
    if (bytes.compare(0, Signature.size(), Signature) != 0) {
        kept = bytes; // the decoder says what it is not
        return true;
    }
    kept = Signature;
    std::size_t at = Signature.size();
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
        at += size;
    }
    kept.append(bytes, at);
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
    std::string bytes, decoderInput;
    if (ReadHostFile(path, MaxPngFileSize, bytes, error) != ReadOutcome::Read) return false;
    if (!DecoderInput(bytes, decoderInput, error)) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, decoderInput.data(), decoderInput.size())) {
        error = image.message;
        return false;
    }
    if (image.width > limit.width || image.height > limit.height) {
        error = "its size " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                " is larger than " + std::to_string(limit.width) + "x" +
                std::to_string(limit.height);
        png_image_free(&image);
        return false;
    }
    // Without a colour-space chunk libpng would take 16-bit samples as linear light.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba = std::move(pixels);
    out.texts = ReadTexts(bytes, limit);
    return true;
}

} // namespace kleckso
