#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kleckso {

namespace {

// The upper half of code page 437; the lower half is ASCII, its control bytes included.
constexpr std::array<char32_t, 128> UpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80 Ç ü é â ä à å ç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88 ê ë è ï î ì Ä Å
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90 É æ Æ ô ö ò û ù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, // 98 ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0 á í ó ú ñ Ñ ª º
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8 ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0 ░ ▒ ▓ │ ┤ ╡ ╢ ╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8 ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0 └ ┴ ┬ ├ ─ ┼ ╞ ╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8 ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0 ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8 ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0 α ß Γ π Σ σ µ τ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // E8 Φ Θ Ω δ ∞ φ ε ∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0 ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // F8 ° ∙ · √ ⁿ ² ■ nbsp
};

constexpr std::array<char32_t, 256> Table = [] {
    std::array<char32_t, 256> table{};
    for (std::size_t i = 0; i < 128; ++i) table[i] = static_cast<char32_t>(i);
    for (std::size_t i = 0; i < 128; ++i) table[128 + i] = UpperHalf[i];
    return table;
}();

// The upper half sorted by code point, for the way back.
constexpr std::array<std::pair<char32_t, uint8_t>, 128> ByCodePoint = [] {
    std::array<std::pair<char32_t, uint8_t>, 128> pairs{};
    for (std::size_t i = 0; i < 128; ++i) {
        pairs[i] = {UpperHalf[i], static_cast<uint8_t>(128 + i)};
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}();

// Letters of the code page whose other case is in it too.
constexpr std::array<std::pair<uint8_t, uint8_t>, 8> LowerUpperPairs = {{
    {0x81, 0x9A}, // ü Ü
    {0x82, 0x90}, // é É
    {0x84, 0x8E}, // ä Ä
    {0x86, 0x8F}, // å Å
    {0x87, 0x80}, // ç Ç
    {0x91, 0x92}, // æ Æ
    {0x94, 0x99}, // ö Ö
    {0xA4, 0xA5}, // ñ Ñ
}};

void AppendUtf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        // Every character of the table lies in the Basic Multilingual Plane.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

std::optional<char32_t> DecodeUtf8(std::string_view utf8, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(utf8[k]); };
    const uint8_t lead = byte(i);
    int follow = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        follow = 1, code = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        follow = 2, code = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        follow = 3, code = lead & 0x07, smallest = 0x10000;
    } else {
        ++i;
        return std::nullopt;
    }
    if (utf8.size() - i <= static_cast<std::size_t>(follow)) {
        ++i;
        return std::nullopt;
    }
    for (int k = 1; k <= follow; ++k) {
        const uint8_t next = byte(i + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) {
            ++i;
            return std::nullopt;
        }
        code = (code << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(follow) + 1;
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return std::nullopt;
    }
    return code;
}

// The mapping is one to one: the pictographs that the font shows for the control bytes
// (☺ for 0x01, ⌂ for 0x7F, ...) are not taken back, so that no typed symbol turns into a control
// key and every byte survives the round trip through UTF-8 unchanged.
std::optional<uint8_t> UnicodeToCp437(char32_t code) {
    if (code < 0x80) return static_cast<uint8_t>(code);
    const auto it = std::lower_bound(ByCodePoint.begin(), ByCodePoint.end(),
                                     std::pair<char32_t, uint8_t>{code, 0});
    if (it == ByCodePoint.end() || it->first != code) return std::nullopt;
    return it->second;
}

std::string Cp437ToUtf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (const char c : cp437) AppendUtf8(Table[static_cast<uint8_t>(c)], out);
    return out;
}

bool Utf8ToCp437(std::string_view utf8, std::string& cp437) {
    // Every character takes one byte of the code page and at least one of UTF-8, and most names
    // are ASCII throughout: the bytes are written in place, and only the others decoded.
    cp437.resize(utf8.size());
    std::size_t length = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        if (lead < 0x80) {
            cp437[length++] = static_cast<char>(lead);
            ++i;
            continue;
        }
        const std::optional<char32_t> code = DecodeUtf8(utf8, i);
        if (!code) return false;
        const std::optional<uint8_t> byte = UnicodeToCp437(*code);
        if (!byte) return false;
        cp437[length++] = static_cast<char>(*byte);
    }
    cp437.resize(length);
    return true;
}

namespace {

// The letters of the code page that another editor may write as a letter and a combining mark
// (NFD), with the mark that follows the letter there.
struct Composition {
    char base;
    char32_t mark, letter;
};
constexpr char32_t Grave = 0x300, Acute = 0x301, Circumflex = 0x302, Tilde = 0x303,
                   Diaeresis = 0x308, Ring = 0x30A, Cedilla = 0x327;
constexpr Composition Compositions[] = {
    {'C', Cedilla, 0xC7},    {'u', Diaeresis, 0xFC}, {'e', Acute, 0xE9},
    {'a', Circumflex, 0xE2}, {'a', Diaeresis, 0xE4}, {'a', Grave, 0xE0},
    {'a', Ring, 0xE5},       {'c', Cedilla, 0xE7},   {'e', Circumflex, 0xEA},
    {'e', Diaeresis, 0xEB},  {'e', Grave, 0xE8},     {'i', Diaeresis, 0xEF},
    {'i', Circumflex, 0xEE}, {'i', Grave, 0xEC},     {'A', Diaeresis, 0xC4},
    {'A', Ring, 0xC5},       {'E', Acute, 0xC9},     {'o', Circumflex, 0xF4},
    {'o', Diaeresis, 0xF6},  {'o', Grave, 0xF2},     {'u', Circumflex, 0xFB},
    {'u', Grave, 0xF9},      {'y', Diaeresis, 0xFF}, {'O', Diaeresis, 0xD6},
    {'U', Diaeresis, 0xDC},  {'a', Acute, 0xE1},     {'i', Acute, 0xED},
    {'o', Acute, 0xF3},      {'u', Acute, 0xFA},     {'n', Tilde, 0xF1},
    {'N', Tilde, 0xD1},
};

} // namespace

std::string ComposedUtf8(std::string_view utf8) {
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t at = i;
        const std::optional<char32_t> code = DecodeUtf8(utf8, i);
        if (!code) {
            out.append(utf8.substr(at, i - at));
            continue;
        }
        std::size_t next = i;
        const std::optional<char32_t> mark =
            next < utf8.size() ? DecodeUtf8(utf8, next) : std::nullopt;
        const Composition* composed = nullptr;
        for (const Composition& c : Compositions) {
            if (mark && *code == static_cast<char32_t>(c.base) && *mark == c.mark) composed = &c;
        }
        if (composed != nullptr) i = next;
        AppendUtf8(composed != nullptr ? composed->letter : *code, out);
    }
    return out;
}

uint8_t Cp437UpperCase(uint8_t byte) {
    if (byte >= 'a' && byte <= 'z') return static_cast<uint8_t>(byte - 'a' + 'A');
    if (byte < 0x80) return byte;
    for (const auto& [lower, upper] : LowerUpperPairs) {
        if (byte == lower) return upper;
    }
    return byte;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Cp437UpperCase(static_cast<uint8_t>(a[i])) !=
            Cp437UpperCase(static_cast<uint8_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace kleckso
