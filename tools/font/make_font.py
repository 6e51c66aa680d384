#!/usr/bin/env python3
"""Builds data/KLECKSO.DRV: the 16-colour palette and the 8x8 font of code page 437.

The hand-drawn glyphs live in glyphs.txt beside this script. Accented letters are composed
from a base letter and a mark; box drawing, blocks and shades follow rules. Standard library
only.

    make_font.py [--out FILE] [--preview PNG] [--sample TEXT]
"""
import argparse
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

PALETTE = [
    ("000000", "schwarz"), ("0000AA", "blau"), ("00AA00", "gr\u00fcn"), ("00AAAA", "t\u00fcrkis"),
    ("AA0000", "rot"), ("AA00AA", "violett"), ("AA5500", "braun"), ("AAAAAA", "hellgrau"),
    ("555555", "dunkelgrau"), ("5555FF", "hellblau"), ("55FF55", "hellgr\u00fcn"),
    ("55FFFF", "hellt\u00fcrkis"), ("FF5555", "hellrot"), ("FF55FF", "hellviolett"),
    ("FFFF55", "gelb"), ("FFFFFF", "wei\u00df"),
]

# Code page 437 as characters; the control codes and 127 are shown as pictures.
PICTURES = "\u0000\u263a\u263b\u2665\u2666\u2663\u2660\u2022" \
           "\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c" \
           "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8" \
           "\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc"


def cp437_char(code):
    if code < 32:
        return PICTURES[code]
    if code == 127:
        return "\u2302"
    return bytes([code]).decode("cp437")


EMPTY = [0] * 8


def read_glyphs(path):
    """Reads the blocks of glyphs.txt into {key: [8 row bytes]}."""
    glyphs = {}
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip() or line.startswith("#"):
            i += 1
            continue
        keys = line.split()
        rows = lines[i + 1:i + 9]
        if len(rows) != 8:
            sys.exit(f"glyphs.txt:{i + 1}: a block needs eight rows")
        for key_index, key in enumerate(keys):
            bits = []
            for row_number, row in enumerate(rows):
                cells = row.split()
                if len(cells) != len(keys):
                    sys.exit(f"glyphs.txt:{i + 2 + row_number}: {len(cells)} cells"
                             f" for {len(keys)} keys")
                cell = cells[key_index]
                if len(cell) != 8 or set(cell) - {"#", "."}:
                    sys.exit(f"glyphs.txt:{i + 2 + row_number}: bad cell {cell!r}")
                bits.append(int(cell.replace("#", "1").replace(".", "0"), 2))
            if key in glyphs:
                sys.exit(f"glyphs.txt:{i + 1}: {key!r} twice")
            glyphs[key] = bits
        i += 9
    return glyphs


def shape(*rows):
    """A small mark drawn in rows; the remaining rows are clear."""
    bits = [int(r.replace("#", "1").replace(".", "0"), 2) for r in rows]
    return bits + [0] * (8 - len(bits))


# Marks above lower-case letters (rows 0 and 1) and above shortened capitals.
MARKS = {
    "acute": shape("....##..", "...##..."),
    "grave": shape("..##....", "...##..."),
    "circumflex": shape("..###...", ".##.##.."),
    "diaeresis": shape(".##.##..", "........"),
    "capital diaeresis": shape(".#...#.."),
    "narrow diaeresis": shape("..#.#..."),
    "tilde": shape(".###.##.", "##.###.."),
}

# Accented letters: (base glyph, mark). The base must leave the mark's rows clear.
COMPOSED = {
    "\u00fc": ("u", "diaeresis"), "\u00e9": ("e", "acute"), "\u00e2": ("a", "circumflex"),
    "\u00e4": ("a", "diaeresis"), "\u00e0": ("a", "grave"), "\u00ea": ("e", "circumflex"),
    "\u00eb": ("e", "diaeresis"), "\u00e8": ("e", "grave"), "\u00ef": ("\u0131", "diaeresis"),
    "\u00ee": ("\u0131", "circumflex"), "\u00ec": ("\u0131", "grave"),
    "\u00c4": ("A.6", "capital diaeresis"),
    "\u00c9": ("E.5", "acute"), "\u00f4": ("o", "circumflex"), "\u00f6": ("o", "diaeresis"),
    "\u00f2": ("o", "grave"), "\u00fb": ("u", "circumflex"), "\u00f9": ("u", "grave"),
    "\u00ff": ("y", "diaeresis"), "\u00d6": ("O.6", "capital diaeresis"),
    "\u00dc": ("U.6", "narrow diaeresis"),
    "\u00e1": ("a", "acute"), "\u00ed": ("\u0131", "acute"), "\u00f3": ("o", "acute"),
    "\u00fa": ("u", "acute"), "\u00f1": ("n", "tilde"), "\u00d1": ("N.5", "tilde"),
}

# Box drawing: the weight of the arm up, down, left and right (0 none, 1 single, 2 double).
BOX = {
    "\u2502": "1100", "\u2524": "1110", "\u2561": "1120", "\u2562": "2210", "\u2556": "0210",
    "\u2555": "0120", "\u2563": "2220", "\u2551": "2200", "\u2557": "0220", "\u255d": "2020",
    "\u255c": "2010", "\u255b": "1020", "\u2510": "0110", "\u2514": "1001", "\u2534": "1011",
    "\u252c": "0111", "\u251c": "1101", "\u2500": "0011", "\u253c": "1111", "\u255e": "1102",
    "\u255f": "2201", "\u255a": "2002", "\u2554": "0202", "\u2569": "2022", "\u2566": "0222",
    "\u2560": "2202", "\u2550": "0022", "\u256c": "2222", "\u2567": "1022", "\u2568": "2011",
    "\u2564": "0122", "\u2565": "0211", "\u2559": "2001", "\u2558": "1002", "\u2552": "0102",
    "\u2553": "0201", "\u256b": "2211", "\u256a": "1122", "\u2518": "1010", "\u250c": "0101",
}

# Single lines run through row and column 3, double ones through 2 and 4.
SINGLE, DOUBLE = 3, (2, 4)


def grid_to_bits(grid):
    return [sum(1 << (7 - c) for c in range(8) if grid[r][c]) for r in range(8)]


def transpose(grid):
    return [[grid[c][r] for c in range(8)] for r in range(8)]


def box_single(up, down, left, right):
    g = [[False] * 8 for _ in range(8)]
    for r in range(8):
        if (up and r <= SINGLE) or (down and r >= SINGLE):
            g[r][SINGLE] = True
    for c in range(8):
        if (left and c <= SINGLE) or (right and c >= SINGLE):
            g[SINGLE][c] = True
    return g


def box_double(up, down, left, right):
    """Each arm as a band three pixels wide with its middle line taken out: the outlines meet
    in corners without crossing."""
    lo, hi = DOUBLE
    band = [[False] * 8 for _ in range(8)]
    core = [[False] * 8 for _ in range(8)]
    for r in range(8):
        for c in range(8):
            vertical = lo <= c <= hi and ((up and r <= hi) or (down and r >= lo))
            horizontal = lo <= r <= hi and ((left and c <= hi) or (right and c >= lo))
            band[r][c] = vertical or horizontal
            core[r][c] = (c == SINGLE and ((up and r <= SINGLE) or (down and r >= SINGLE))) or \
                         (r == SINGLE and ((left and c <= SINGLE) or (right and c >= SINGLE)))
    return [[band[r][c] and not core[r][c] for c in range(8)] for r in range(8)]


def box_double_vertical(up, down, left, right):
    """Double vertical lines with a single horizontal one."""
    lo, hi = DOUBLE
    g = [[False] * 8 for _ in range(8)]
    through = up and down
    for r in range(8):
        if through or (up and r <= SINGLE) or (down and r >= SINGLE):
            g[r][lo] = g[r][hi] = True
    for c in range(8):
        if left and right:
            g[SINGLE][c] = True
        elif left and c <= (lo if through else hi):
            g[SINGLE][c] = True
        elif right and c >= (hi if through else lo):
            g[SINGLE][c] = True
    return g


def box_glyph(weights):
    up, down, left, right = (int(w) for w in weights)
    vertical = max(up, down)
    horizontal = max(left, right)
    if vertical == 2 and horizontal == 2 or (vertical == 2 and horizontal == 0) or \
            (vertical == 0 and horizontal == 2):
        grid = box_double(up, down, left, right)
    elif vertical == 2:
        grid = box_double_vertical(up, down, left, right)
    elif horizontal == 2:
        grid = transpose(box_double_vertical(left, right, up, down))
    else:
        grid = box_single(up, down, left, right)
    return grid_to_bits(grid)


def rule_glyphs():
    glyphs = {}
    for char, weights in BOX.items():
        glyphs[char] = box_glyph(weights)
    light = [0b10001000, 0b00100010] * 4
    glyphs["\u2591"] = light
    glyphs["\u2592"] = [0b10101010, 0b01010101] * 4
    glyphs["\u2593"] = [0xFF ^ b for b in light]
    glyphs["\u2588"] = [0xFF] * 8
    glyphs["\u2584"] = [0] * 4 + [0xFF] * 4
    glyphs["\u258c"] = [0xF0] * 8
    glyphs["\u2590"] = [0x0F] * 8
    glyphs["\u2580"] = [0xFF] * 4 + [0] * 4
    return glyphs


def compose(base, mark, name):
    for row in range(8):
        if base[row] & mark[row]:
            sys.exit(f"{name}: the mark overlaps its base letter in row {row}")
    return [b | m for b, m in zip(base, mark)]


def build_font():
    drawn = read_glyphs(os.path.join(HERE, "glyphs.txt"))
    glyphs = dict(drawn)
    glyphs.update(rule_glyphs())
    for char, (base, mark) in COMPOSED.items():
        glyphs[char] = compose(drawn[base], MARKS[mark], char)
    glyphs["\u25d8"] = [0xFF ^ b for b in drawn["\u2022"]]   # inverse bullet
    glyphs["\u25d9"] = [0xFF ^ b for b in drawn["\u25cb"]]   # inverse circle
    for blank in ("\u0000", " ", "\u00a0"):
        glyphs[blank] = EMPTY
    font = []
    missing = []
    for code in range(256):
        char = cp437_char(code)
        if char not in glyphs:
            missing.append(f"0x{code:02X} {char}")
            font.append(EMPTY)
        else:
            font.append(glyphs[char])
    if missing:
        sys.exit("no glyph for: " + ", ".join(missing))
    return font


def describe(code):
    char = cp437_char(code)
    if code in (0, 32, 255):
        return {0: "leer", 32: "Leerzeichen", 255: "gesch\u00fctztes Leerzeichen"}[code]
    return char


def driver_text(font):
    out = ["KLECKSO.DRV Grafiktreiber: Palette und 8x8-Zeichensatz der Codepage 437",
           "; Erzeugt von tools/font/make_font.py aus tools/font/glyphs.txt.",
           "; Kommentare beginnen mit ';' und reichen bis zum Zeilenende.",
           ";",
           "; Die 16 Farben: Farbe <Nummer 0..15> <RRGGBB>",
           ]
    for index, (rgb, name) in enumerate(PALETTE):
        out.append(f"Farbe {index:<2} {rgb}   ; {name}")
    out += ["",
            "; Die 256 Zeichen: Zeichen <Code>, dann acht Pixelzeilen von oben nach unten,",
            "; je acht Punkte: # gesetzt, . frei; der linke Punkt ist Bit 7.",
            ]
    for code, rows in enumerate(font):
        out.append("")
        out.append(f"Zeichen 0x{code:02X}   ; {describe(code)}")
        for bits in rows:
            out.append(format(bits, "08b").replace("1", "#").replace("0", "."))
    return "\n".join(out) + "\n"


def write_png(path, width, height, pixels, palette):
    """An 8-bit palette PNG; pixels is a list of rows of palette indices."""
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return (struct.pack(">I", len(data)) + body
                + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes.fromhex(rgb) for rgb in palette))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def preview(path, font, samples, scale=3, table=True):
    """The 16x16 table of all glyphs (each on a grey cell), then the sample lines set solid,
    8 pixels a line, as the program sets text: white on black."""
    columns = max([32 if table else 0] + [len(s) for s in samples])
    table_h = 16 * 10 + 8 if table else 0
    width = columns * 9 + 8
    height = table_h + len(samples) * 8 + 8
    pixels = [[0] * width for _ in range(height)]

    def draw(x0, y0, code, background):
        for r, bits in enumerate(font[code]):
            for c in range(8):
                if bits & (0x80 >> c):
                    pixels[y0 + r][x0 + c] = 2
                elif background:
                    pixels[y0 + r][x0 + c] = 1

    if table:
        for code in range(256):
            draw(4 + (code % 16) * 18, 4 + (code // 16) * 10, code, True)
    for row, text in enumerate(samples):
        for i, code in enumerate(text):
            draw(4 + i * 8, table_h + 4 + row * 8, code, False)
    scaled = []
    for row in pixels:
        wide = [p for p in row for _ in range(scale)]
        scaled += [wide] * scale
    write_png(path, width * scale, height * scale, scaled, ["000000", "404040", "FFFFFF"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "data", "KLECKSO.DRV"))
    parser.add_argument("--preview", help="also write a PNG of every glyph and the samples")
    parser.add_argument("--sample", action="append", default=[],
                        help="a line of text for the preview (UTF-8)")
    parser.add_argument("--scale", type=int, default=3, help="preview pixels per font pixel")
    parser.add_argument("--no-table", action="store_true", help="preview only the samples")
    args = parser.parse_args()
    font = build_font()
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write(driver_text(font))
    if args.preview:
        table = {cp437_char(code): code for code in range(256)}
        samples = [bytes(table[ch] for ch in s) for s in args.sample]
        preview(args.preview, font, samples, args.scale, not args.no_table)


if __name__ == "__main__":
    main()
