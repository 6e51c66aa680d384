#pragma once
// What a printed page holds, read back from the PDF the program hands to the printer: the
// picture's image as palette indices, its palette and the caption under it.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/screen_format.h"

struct PrintedPage {
    bool read = false;                      // false when the PDF is not one the program writes
    int width = 0, height = 0;              // the image's, in pixels
    double drawnWidth = 0, drawnHeight = 0; // the image on the page, in points
    std::vector<uint8_t> pixels;            // palette indices, row-major
    std::vector<kleckso::Rgb> palette;
    std::string caption; // as the PDF writes it (Latin-1)
};

inline std::string PdfValueAfter(const std::string& pdf, const std::string& key) {
    const std::size_t at = pdf.find(key);
    if (at == std::string::npos) return {};
    std::size_t from = at + key.size();
    while (from < pdf.size() && pdf[from] == ' ') ++from;
    std::size_t to = from;
    if (to < pdf.size() && pdf[to] == '/') ++to; // a name
    while (to < pdf.size() && pdf[to] != ' ' && pdf[to] != '/' && pdf[to] != '>') ++to;
    return pdf.substr(from, to - from);
}

inline PrintedPage ReadPrintedPage(const std::string& pdf) {
    PrintedPage page;
    if (pdf.rfind("%PDF-", 0) != 0) return page;
    page.width = std::stoi("0" + PdfValueAfter(pdf, "/Width"));
    page.height = std::stoi("0" + PdfValueAfter(pdf, "/Height"));
    const std::size_t colours = pdf.find("/DeviceRGB 15 <");
    const std::size_t image = pdf.find("/Subtype /Image");
    if (colours == std::string::npos || image == std::string::npos) return page;
    for (int i = 0; i < 16; ++i) {
        const auto hex = [&](int k) {
            return static_cast<uint8_t>(
                std::stoi(pdf.substr(colours + 15 + static_cast<std::size_t>(6 * i + 2 * k), 2),
                          nullptr, 16));
        };
        page.palette.push_back({hex(0), hex(1), hex(2)});
    }
    const std::string filter = PdfValueAfter(pdf.substr(image), "/Filter");
    const std::size_t length = std::stoul("0" + PdfValueAfter(pdf.substr(image), "/Length"));
    const std::size_t at = pdf.find("stream\n", image) + 7;
    if (at + length > pdf.size()) return page;
    const std::string data = pdf.substr(at, length);
    std::vector<uint8_t> packed;
    if (filter == "/FlateDecode") {
        packed.resize(static_cast<std::size_t>(page.width) * page.height / 2);
        uLongf size = static_cast<uLongf>(packed.size());
        if (uncompress(packed.data(), &size, reinterpret_cast<const Bytef*>(data.data()),
                       static_cast<uLong>(data.size())) != Z_OK ||
            size != packed.size())
            return page;
    } else if (filter == "/RunLengthDecode") {
        // A length byte, then that many + 1 bytes, or one byte repeated 257 - length times; 128
        // ends the data.
        for (std::size_t i = 0; i < data.size();) {
            const auto run = static_cast<uint8_t>(data[i++]);
            if (run == 128) break;
            if (run < 128) {
                for (int k = 0; k <= run && i < data.size(); ++k)
                    packed.push_back(static_cast<uint8_t>(data[i++]));
            } else if (i < data.size()) {
                packed.insert(packed.end(), 257 - run, static_cast<uint8_t>(data[i++]));
            }
        }
    }
    if (packed.size() * 2 != static_cast<std::size_t>(page.width) * page.height) return page;
    for (uint8_t pair : packed) {
        page.pixels.push_back(pair >> 4);
        page.pixels.push_back(pair & 0x0F);
    }
    // The page's drawing: "q WIDTH 0 0 HEIGHT LEFT BOTTOM cm /Bild Do Q".
    const std::size_t draw = pdf.find("q ", pdf.find("stream\n"));
    if (draw == std::string::npos ||
        std::sscanf(pdf.c_str() + draw, "q %lf 0 0 %lf", &page.drawnWidth, &page.drawnHeight) != 2)
        return page;
    const std::size_t text = pdf.find(") Tj");
    const std::size_t open = pdf.rfind("Td (", text);
    if (text == std::string::npos || open == std::string::npos) return page;
    page.caption = pdf.substr(open + 4, text - open - 4);
    page.read = true;
    return page;
}

// How many image pixels differ from the screen's nearest pixel (640 x rows, row-major).
inline int PixelsUnlikeTheScreen(const PrintedPage& page, const std::vector<uint8_t>& screen,
                                 int rows) {
    int unlike = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const uint8_t want = screen[static_cast<std::size_t>(y * rows / page.height) * 640 +
                                        static_cast<std::size_t>(x * 640 / page.width)];
            unlike += page.pixels[static_cast<std::size_t>(y) * page.width + x] != want;
        }
    return unlike;
}
