/*
 * Writes palette indices as an 8-bit palette PNG and reads a PNG back as 8-bit RGBA. Writing uses
 * libpng's row interface, whose errors jump back into WritePng and leave their message in a sink
 * for WritePalettePng to pass on. Reading uses libpng's simplified interface, which reports
 * failure by its return value.
 */
#include "png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>

namespace {

// libpng reports errors by longjmp; the message is kept for the caller.
struct PngErrorSink {
    char message[256] = "";
};

// Must not return to libpng, so it ends in the jump to WritePng's setjmp; a message over 255
// characters is cut.
void OnPngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// No C++ object lives across the setjmp in here.
bool WritePng(FILE* file, int width, int height, const uint8_t* indices, const png_color* colours,
              PngErrorSink& sink) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // An error in any later libpng call arrives here a second time, with setjmp giving 1, so this
    // one branch frees both structures.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, 16);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // Rows lie end to end without padding: at width 640, row 2 starts at index 1280.
        png_write_row(png, indices + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool WritePalettePng(const std::string& path, int width, int height, const uint8_t* indices,
                     const Palette& palette, std::string& error) {
    png_color colours[16];
    for (std::size_t i = 0; i < palette.size(); ++i) {
        colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    PngErrorSink sink;
    bool ok = WritePng(file, width, height, indices, colours, sink);
    // Closing flushes the buffered bytes, so a full disk may show only here; an earlier libpng
    // message is kept.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        std::snprintf(sink.message, sizeof sink.message, "%s", std::strerror(errno));
    }
    if (!ok) {
        error = sink.message[0] != '\0' ? sink.message : "cannot write the PNG";
        // Leaves no half-written PNG at the path.
        std::remove(path.c_str());
    }
    return ok;
}

bool ReadPngRgba(const std::string& path, RgbaImage& out, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = image.message;
        return false;
    }
    // Without a colour-space chunk libpng would take 16-bit samples as linear light.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    image.format = PNG_FORMAT_RGBA;
    // The size follows from the format set above, four bytes a pixel: 640 x 480 takes 1,228,800
    // bytes.
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    // The result is filled only after a complete decode, so a failed read leaves it untouched.
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba = std::move(pixels);
    return true;
}
