/*
 * Builds a one-page PDF of the screen by hand and passes it to the printer, at most once in each
 * pause. The print key checks the pause first, then takes pixels, palette and picture name from
 * the shared screen state. The pixels become a packed 4-bit image, are run-length coded, and go
 * into a numbered list of PDF objects closed by a table of their byte offsets. The time of the
 * last print is the only state kept here, and it moves only when the handover succeeds.
 */
#include "platform/devices/print.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/core/classroom.h"
#include "platform/core/screen.h"
#include "platform/cp437.h"

namespace kleckso {

namespace {

// A4 across, in points; the picture as large as the margins and the caption's line leave it.
constexpr double PageWidth = 842, PageHeight = 595;
// These leave 770 x 503 points for the picture. Height is the tighter limit, so it prints 503 high
// and about 670.67 wide, starting 85.67 from the left.
constexpr double Margin = 36, CaptionHeight = 20, CaptionSize = 11;

// When the key was pressed for the last print that was handed over; empty before the first one, so
// that one is never refused. The steady clock keeps a change of the system time from stretching or
// cutting the pause.
std::optional<std::chrono::steady_clock::time_point> LastPrint;

// PDF's RunLengthDecode: runs of one byte as a count and the byte, the rest copied.
void AppendRunLength(std::string& out, const std::vector<uint8_t>& data) {
    // The bytes 5 5 5 7 8 8 become 254 5, 0 7, 255 8 and the closing 128.
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t run = 1;
        while (i + run < data.size() && run < 128 && data[i + run] == data[i]) ++run;
        // A run of 2 to 128 bytes is coded as 255 down to 129. The limit of 128 keeps the count
        // off 128, which ends the data.
        if (run >= 2) {
            out += static_cast<char>(257 - run);
            out += static_cast<char>(data[i]);
            i += run;
            continue;
        }
        std::size_t literal = 1;
        // The first byte is known to differ from the next. The copy stops before a byte that
        // begins a pair, so that the pair is coded as a run; the last byte of the data has no
        // partner and is copied along.
        while (i + literal < data.size() && literal < 128 &&
               !(i + literal + 1 < data.size() && data[i + literal] == data[i + literal + 1])) {
            ++literal;
        }
        out += static_cast<char>(literal - 1);
        out.append(reinterpret_cast<const char*>(&data[i]), literal);
        i += literal;
    }
    out += static_cast<char>(128);
}

// The 4:3 image of the screen, two palette indices a byte, each the nearest screen pixel.
std::vector<uint8_t> FrameImage(const uint8_t* pixels, int rows) {
    std::vector<uint8_t> image(static_cast<std::size_t>(PrintImageWidth / 2) * PrintImageHeight);
    std::size_t at = 0;
    for (int y = 0; y < PrintImageHeight; ++y) {
        const uint8_t* row = pixels + static_cast<std::size_t>(y * rows / PrintImageHeight) *
                                          static_cast<std::size_t>(ScreenWidth);
        for (int x = 0; x < PrintImageWidth; x += 2) {
            // The left pixel goes into the high half of the byte, the order PDF reads 4-bit
            // samples in. The mask keeps each index within its half and within the 16 colours
            // declared for the image.
            const uint8_t left = row[x * ScreenWidth / PrintImageWidth] & 0x0F;
            const uint8_t right = row[(x + 1) * ScreenWidth / PrintImageWidth] & 0x0F;
            image[at++] = static_cast<uint8_t>(left << 4 | right);
        }
    }
    return image;
}

// The caption in the PDF's standard encoding, whose upper half is Latin-1's.
std::string PdfText(std::string_view cp437) {
    std::string out;
    for (char byte : cp437) {
        const std::string utf8 = Cp437ToUtf8(std::string_view(&byte, 1));
        std::size_t i = 0;
        const std::optional<char32_t> code = DecodeUtf8(utf8, i);
        // Control codes and 0x7F to 0x9F, where the page's font encoding differs from Latin-1,
        // become a question mark, as does anything from 0x100 up. So each input byte yields one
        // character, before escaping.
        const char32_t c =
            code && *code >= 0x20 && *code < 0x100 && !(*code >= 0x7F && *code < 0xA0) ? *code
                                                                                       : U'?';
        // Unescaped, these would end or alter the PDF string that the caption is put into.
        if (c == U'(' || c == U')' || c == U'\\') out += '\\';
        out += static_cast<char>(c);
    }
    return out;
}

// Fixed notation, because PDF numbers allow no exponent.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Collects the objects and notes where each begins. Numbers follow from the order of the Object
// calls, starting at 1, and the references written in the bodies rely on that order. Offsets count
// from the start of the file, so the header must be in bytes before the first object.
struct PdfFile {
    std::string bytes;
    std::vector<std::size_t> offsets;
    void Object(const std::string& body) {
        offsets.push_back(bytes.size());
        bytes += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    }
    // Appends to bytes, so it is called once, after the last object. The counts are one higher
    // than the number of objects because entry 0, the head of the free list, belongs to the table:
    // six objects give 7.
    std::string Finish() {
        const std::size_t xref = bytes.size();
        bytes += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
        for (std::size_t offset : offsets) {
            char line[24];
            // Each entry must be exactly 20 bytes long, the space before the line end included,
            // since readers find entries by multiplying.
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            bytes += line;
        }
        bytes += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
                 " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return bytes;
    }
};

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%d.%m.%Y", &local);
    return text;
}

// With the paper as the ground, the screen's black is left unprinted and its white is inked.
Palette PaperPalette(const Palette& screen) {
    Palette paper = screen;
    if (!Classroom.printOnWhite) return paper;
    for (Rgb& c : paper) {
        // Both tests are made before either change; otherwise a black just turned white would be
        // turned back. Only pure black and pure white are swapped, and in a copy, so the screen
        // keeps its colours.
        const bool black = c.r == 0 && c.g == 0 && c.b == 0;
        const bool white = c.r == 255 && c.g == 255 && c.b == 255;
        if (black) c = {255, 255, 255};
        if (white) c = {0, 0, 0};
    }
    return paper;
}

} // namespace

std::string PrintPage(const uint8_t* pixels, int rows, const Palette& palette,
                      std::string_view caption) {
    const double areaWidth = PageWidth - 2 * Margin;
    const double areaHeight = PageHeight - 2 * Margin - CaptionHeight;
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
    std::string samples;
    AppendRunLength(samples, FrameImage(pixels, rows));

    // The matrix stretches PDF's unit square to the picture's size and place. Q undoes it, so the
    // caption's position is in points again, its baseline at about 42.67.
    const std::string content =
        "q " + Number(width) + " 0 0 " + Number(height) + " " + Number(left) + " " +
        Number(bottom) + " cm /Bild Do Q\nBT /F1 " + Number(CaptionSize) + " Tf " + Number(left) +
        " " + Number(Margin + CaptionHeight / 3) + " Td (" + PdfText(caption) + ") Tj ET\n";
    PdfFile pdf;
    pdf.bytes = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    // The order from here on is fixed: catalog 1, page list 2, page 3, content 4, image 5, font 6.
    pdf.Object("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(PageWidth) + " " +
               Number(PageHeight) +
               "] /Resources << /XObject << /Bild 5 0 R >> /Font << /F1 6 0 R >> >> "
               "/Contents 4 0 R >>");
    pdf.Object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
               "endstream");
    // No smoothing between the picture's pixels, as in the window.
    pdf.Object("<< /Type /XObject /Subtype /Image /Width " + std::to_string(PrintImageWidth) +
               " /Height " + std::to_string(PrintImageHeight) +
               " /ColorSpace [/Indexed /DeviceRGB 15 <" + colours +
               ">] /BitsPerComponent 4 /Interpolate false /Filter /RunLengthDecode /Length " +
               std::to_string(samples.size()) + " >>\nstream\n" + samples + "\nendstream");
    pdf.Object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    return pdf.Finish();
}

void PrintKeyPressed() {
    const auto now = std::chrono::steady_clock::now();
    const auto pause = std::chrono::seconds(Classroom.printPause);
    if (LastPrint && now - *LastPrint < pause) {
        // The cast drops the fraction and the 1 makes up for it: with 17.6 seconds left, 18 is
        // told, never 0.
        const auto left =
            std::chrono::duration_cast<std::chrono::seconds>(*LastPrint + pause - now).count() + 1;
        std::fprintf(stderr, "kleckso: not printed: the next print may come in %lld s\n",
                     static_cast<long long>(left));
        return;
    }
    // The name stays in code page 437 for the caption, which PdfText converts, while the job title
    // is converted to UTF-8 here.
    const std::string name = PictureOnScreen.empty() ? "ohne Namen" : PictureOnScreen;
    const std::string pdf = PrintPage(Screen.pixels.data(), Screen.maxY + 1,
                                      PaperPalette(Screen.palette), name + "   " + Today());
    std::string error;
    if (!SendToPrinter(Classroom.printer, "KLECKSO " + Cp437ToUtf8(name), pdf, error)) {
        std::fprintf(stderr, "kleckso: not printed: %s\n", error.c_str());
        return;
    }
    // Reached only after success, so a failed print may be tried again at once.
    LastPrint = now;
}

void ResetPrintPause() {
    LastPrint.reset();
}

} // namespace kleckso
