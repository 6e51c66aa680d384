// On the page the browser encodes and decodes PNG (the canvas and the image decoder). Only the
// shots of a recording are written here; the program's other PNG files, which scripts and the
// converter write or read, are not there.
#include <emscripten.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host_files.h"
#include "platform/png_file.h"

namespace kleckso {

namespace {

// The canvas's PNG of width x height RGBA pixels, in memory the caller frees, its size in *size;
// null when the browser refuses to encode it.
EM_JS(uint8_t*, JsEncodePng, (const uint8_t* rgba, int width, int height, int* size), {
    try {
        const work = document.createElement('canvas');
        work.width = width;
        work.height = height;
        const pixels = new Uint8ClampedArray(HEAPU8.subarray(rgba, rgba + width * height * 4));
        work.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
        const url = work.toDataURL('image/png');
        const text = atob(url.slice(url.indexOf(',') + 1));
        const bytes = _malloc(text.length);
        for (let i = 0; i < text.length; ++i) HEAPU8[bytes + i] = text.charCodeAt(i);
        HEAP32[size >> 2] = text.length;
        return bytes;
    } catch (error) {
        return 0;
    }
});

bool WriteThroughCanvas(int fd, const RgbaImage& image, std::string& error) {
    int size = 0;
    uint8_t* bytes = JsEncodePng(image.rgba.data(), image.width, image.height, &size);
    if (bytes == nullptr) {
        error = "the browser could not write it as PNG";
        return false;
    }
    const bool written = WriteAllTo(fd, bytes, static_cast<std::size_t>(size));
    const int failure = errno != 0 ? errno : ENOSPC;
    std::free(bytes);
    if (!written) error = std::strerror(failure);
    return written;
}

} // namespace

// The canvas keeps no text chunks: a shot is its pixels.
bool WritePalettePng(int fd, int width, int height, const uint8_t* indices, const Palette& palette,
                     std::string& error, const std::vector<PngText>&) {
    RgbaImage image{width, height, {}, {}};
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    image.rgba.reserve(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const Rgb c = palette[indices[i] & 0x0F];
        image.rgba.insert(image.rgba.end(), {c.r, c.g, c.b, 0xFF});
    }
    return WriteThroughCanvas(fd, image, error);
}

bool WriteRgbaPng(int fd, const RgbaImage& image, std::string& error) {
    return WriteThroughCanvas(fd, image, error);
}

bool ReadPngRgba(const std::string&, PngSizeLimit, RgbaImage&, std::string& error) {
    error = "no PNG files on the web page";
    return false;
}

} // namespace kleckso
