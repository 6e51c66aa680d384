// On the page the browser encodes and decodes PNG (the canvas and the image decoder). Only the
// shots of a recording are written here; the program's other PNG files, which scripts and the
// converter write or read, are not there.
#include <emscripten.h>

#include <cstddef>
#include <vector>

#include "platform/png_file.h"

namespace kleckso {

namespace {

// The canvas's PNG of width x height RGBA pixels, written to the file; 0 when the browser
// refuses to encode it or the file cannot be written.
EM_JS(int, JsWritePng, (const char* path, const uint8_t* rgba, int width, int height), {
    try {
        const work = document.createElement('canvas');
        work.width = width;
        work.height = height;
        const pixels = new Uint8ClampedArray(HEAPU8.subarray(rgba, rgba + width * height * 4));
        work.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
        const url = work.toDataURL('image/png');
        const text = atob(url.slice(url.indexOf(',') + 1));
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
        FS.writeFile(UTF8ToString(path), bytes);
        return 1;
    } catch (error) {
        return 0;
    }
});

bool WriteThroughCanvas(const std::string& path, const RgbaImage& image, std::string& error) {
    if (JsWritePng(path.c_str(), image.rgba.data(), image.width, image.height)) return true;
    error = "the browser could not write it as PNG";
    return false;
}

} // namespace

// The canvas keeps no text chunks: a shot is its pixels.
bool WritePalettePng(const std::string& path, int width, int height, const uint8_t* indices,
                     const Palette& palette, std::string& error, const std::vector<PngText>&) {
    RgbaImage image{width, height, {}, {}};
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    image.rgba.reserve(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const Rgb c = palette[indices[i] & 0x0F];
        image.rgba.insert(image.rgba.end(), {c.r, c.g, c.b, 0xFF});
    }
    return WriteThroughCanvas(path, image, error);
}

bool WriteRgbaPng(const std::string& path, const RgbaImage& image, std::string& error) {
    return WriteThroughCanvas(path, image, error);
}

bool ReadPngRgba(const std::string&, PngSizeLimit, RgbaImage&, std::string& error) {
    error = "no PNG files on the web page";
    return false;
}

} // namespace kleckso
