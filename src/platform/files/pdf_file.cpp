/*
 * Builds a one-page PDF in memory from a screen of palette indices, its palette and a caption. The
 * pixels are packed and compressed, the caption is recoded, and a small content stream places both
 * on the page. A writer then appends numbered objects while noting where each starts, and closes
 * with the table of those positions. Since objects refer to each other by fixed numbers, the order
 * in which they are added is part of the format.
 */
#include "platform/files/pdf_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/cp437.h"

namespace kleckso {

namespace {

// A4 across, in points; the picture as large as the margins and the caption's line leave it.
constexpr double PageWidth = 842, PageHeight = 595;
constexpr double Margin = 36, CaptionHeight = 20, CaptionSize = 11;

// The screen's rows, two palette indices a byte: the image's samples as the PDF reads them.
std::vector<uint8_t> PackedRows(const uint8_t* pixels, int rows) {
    std::vector<uint8_t> packed(static_cast<std::size_t>(ScreenWidth / 2) *
                                static_cast<std::size_t>(rows));
    // The left pixel takes the high four bits: indices 3 and 12 become 0x3C. The masks keep a
    // larger value from spilling into its neighbour.
    for (std::size_t i = 0; i < packed.size(); ++i)
        packed[i] = static_cast<uint8_t>((pixels[2 * i] & 0x0F) << 4 | (pixels[2 * i + 1] & 0x0F));
    return packed;
}

// zlib at its best level: a page is coded once and a picture's flat areas are most of it.
std::string Deflated(const std::vector<uint8_t>& data) {
    // compressBound gives the worst case, so the buffer always suffices; compress2 then puts the
    // true length in size. Even empty input yields a few bytes of zlib stream, which leaves the
    // empty string free to mean failure.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, data.data(),
                  static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// The caption in the PDF's standard encoding, whose upper half is Latin-1's.
std::string PdfText(std::string_view cp437) {
    std::string out;
    for (char byte : cp437) {
        const std::string utf8 = Cp437ToUtf8(std::string_view(&byte, 1));
        std::size_t i = 0;
        const std::optional<char32_t> code = DecodeUtf8(utf8, i);
        // Keeps 0x20 to 0x7E and 0xA0 to 0xFF, where the code point is also the byte to write.
        // Anything else, box-drawing characters for instance, becomes a question mark.
        const char32_t c =
            code && *code >= 0x20 && *code < 0x100 && !(*code >= 0x7F && *code < 0xA0) ? *code
                                                                                       : U'?';
        // Parentheses delimit a PDF string and the backslash escapes, so "A(1)" is written as
        // "A\(1\)".
        if (c == U'(' || c == U')' || c == U'\\') out += '\\';
        out += static_cast<char>(c);
    }
    return out;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Objects are numbered from 1 in the order of the Object calls, so offsets[0] belongs to object 1.
// Offsets count from the start of bytes, so the header must be there before the first object.
// Finish appends to bytes and is meant to be called once, last.
struct PdfFile {
    std::string bytes;
    std::vector<std::size_t> offsets;
    void Object(const std::string& body) {
        offsets.push_back(bytes.size());
        bytes += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    }
    std::string Finish() {
        const std::size_t xref = bytes.size();
        // Entry 0 is the head of the free list and no real object, hence the one added: six
        // objects give "0 7".
        bytes += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
        for (std::size_t offset : offsets) {
            char line[24];
            // Each entry must be exactly 20 bytes, the blank before the newline included, because
            // readers find entries by multiplying.
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            bytes += line;
        }
        bytes += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
                 " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return bytes;
    }
};

} // namespace

// Expects one byte per pixel, ScreenWidth to a row, rows after rows without gaps. Returns an empty
// string if compression fails.
std::string PrintPage(const uint8_t* pixels, int rows, const Palette& palette,
                      std::string_view caption) {
    const double areaWidth = PageWidth - 2 * Margin;
    const double areaHeight = PageHeight - 2 * Margin - CaptionHeight;
    // The largest 4:3 frame that fits: the area is 770 by 503, and full width would need a height
    // of 577.5, so height is 503, width 670.67 and left 85.67.
    const double height = std::min(areaHeight, areaWidth * 3 / 4);
    const double width = height * 4 / 3;
    const double left = (PageWidth - width) / 2;
    const double bottom = Margin + CaptionHeight;

    std::string colours;
    for (const Rgb& c : palette) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X", c.r, c.g, c.b);
        colours += hex;
    }
    const std::string samples = Deflated(PackedRows(pixels, rows));
    if (samples.empty()) return {};

    // The cm matrix stretches the image's unit square to the frame. Q undoes it before the text,
    // which would otherwise be scaled too.
    const std::string content =
        "q " + Number(width) + " 0 0 " + Number(height) + " " + Number(left) + " " +
        Number(bottom) + " cm /Bild Do Q\nBT /F1 " + Number(CaptionSize) + " Tf " + Number(left) +
        " " + Number(Margin + CaptionHeight / 3) + " Td (" + PdfText(caption) + ") Tj ET\n";
    PdfFile pdf;
    pdf.bytes = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    // The numbers in the references below follow from this order: 1 catalog, 2 page tree, 3 page,
    // 4 content, 5 image, 6 font.
    pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(PageWidth) + " " +
               Number(PageHeight) +
               "] /Resources << /XObject << /Bild 5 0 R >> /Font << /F1 6 0 R >> >> "
               "/Contents 4 0 R >>");
    // Length must match the stream's bytes exactly. The content's own final newline is counted;
    // the one after the image samples is not.
    pdf.Object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
               "endstream");
    // No smoothing between the picture's pixels, as in the window: each is a sharp rectangle of
    // the 4:3 frame, whatever the screen's mode.
    pdf.Object("<< /Type /XObject /Subtype /Image /Width " + std::to_string(ScreenWidth) +
               " /Height " + std::to_string(rows) + " /ColorSpace [/Indexed /DeviceRGB 15 <" +
               colours + ">] /BitsPerComponent 4 /Interpolate false /Filter /FlateDecode /Length " +
               std::to_string(samples.size()) + " >>\nstream\n" + samples + "\nendstream");
    // This encoding has to agree with the bytes PdfText writes.
    pdf.Object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    return pdf.Finish();
}

} // namespace kleckso
