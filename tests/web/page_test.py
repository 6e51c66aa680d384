#!/usr/bin/python3
"""The web page in a real headless Chromium, driven with real input events over the DevTools
protocol; the canvas is read back. What the headless tests already check of the program itself
(the dialogs' own logic, the file formats) is checked here only as far as the page brings it:
its input, its canvas, its storage, its files in and out, its offline start and its end.

page_test.py PAGE_FOLDER CASE [SCREENSHOT]
"""

import base64
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    from browser import Browser, Server, Timeout, wait_for  # noqa: E402
except ImportError as error:  # python3-websocket, which scripts/setup.sh installs
    print("skipped: " + str(error))
    sys.exit(77)

PAGE = None
SCREENSHOT = None
DRIVER_FILE = os.path.join(os.path.dirname(__file__), "..", "..", "data", "KLECKSO.DRV")
# The desktop program, which replays what the page recorded.
PROGRAM = os.environ.get("KLECKSO_BINARY")
# The converter, whose pictures the page's uploads must equal.
CONVERTER = os.environ.get("KLECKSO_CONVERT")
# The desktop time-lapse program, whose films the page's must equal.
TIMELAPSE = os.environ.get("KLECKSO_TIMELAPSE_BINARY")


def read_palette():
    palette = {}
    with open(DRIVER_FILE, encoding="utf-8") as f:
        for line in f:
            match = re.match(r"Farbe\s+(\d+)\s+([0-9A-Fa-f]{6})", line)
            if match:
                rgb = match.group(2)
                palette[int(match.group(1))] = tuple(int(rgb[i:i + 2], 16) for i in (0, 2, 4))
    return palette


PALETTE = read_palette()
COLOUR_OF = {rgb: index for index, rgb in PALETTE.items()}
WHITE, GREY, SHADOW, LIGHT_RED = 15, 7, 8, 12

# Reads screen pixels (canvas pixels are screen pixels) as palette indices; -1 for another colour.
PAGE_HELPERS = """
window.testColours = %s;
window.testPixels = (points) => {
  const canvas = document.getElementById('screen');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  return points.map(([x, y]) => {
    const i = (y * canvas.width + x) * 4;
    const key = data[i] + ',' + data[i + 1] + ',' + data[i + 2];
    return key in window.testColours ? window.testColours[key] : -1;
  });
};
// The viewport of the latest resize event, heard after the page's own listener has laid it out.
window.testResized = null;
window.addEventListener('resize', () => {
  window.testResized = [innerWidth, innerHeight, devicePixelRatio];
});
window.testCount = (colour, x1, y1, x2, y2) => {
  const points = [];
  for (let y = y1; y <= y2; ++y) for (let x = x1; x <= x2; ++x) points.push([x, y]);
  return window.testPixels(points).filter((c) => c === colour).length;
};
""" % str({"%d,%d,%d" % rgb: index for rgb, index in COLOUR_OF.items()}).replace("'", '"')


def picture_file(records, header=(9, 2)):
    """A picture file: the header record, then (x, y, colour) records."""
    data = struct.pack("<HHB", header[0], header[1], 255)
    for x, y, colour in records:
        data += struct.pack("<HHB", x, y, colour)
    return data


def png_rgb(width, height, pixel):
    """An RGB PNG of pixel(x, y) -> (r, g, b)."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def png_declaring(width, height):
    """A PNG whose header declares the size, with no image data: a few dozen bytes that a
    decoder would first make room for."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IEND", b"")


def png_file(width, height, pixel, depth=8, interlaced=False, before=()):
    """An RGB PNG of pixel(x, y) -> (r, g, b) in samples of the bit depth (8 or 16), Adam7
    interlaced or not, with the chunks before (type, body) ahead of its image data."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    form = ">HHH" if depth == 16 else ">BBB"
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)] if interlaced else [(0, 0, 1, 1)]
    raw = b""
    for x0, y0, dx, dy in passes:
        if x0 < width:
            for y in range(y0, height, dy):
                raw += b"\0" + b"".join(struct.pack(form, *pixel(x, y))
                                        for x in range(x0, width, dx))
    header = struct.pack(">IIBBBBB", width, height, depth, 2, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + b"".join(chunk(kind, body) for kind, body in before)
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def png_pixels(data):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG as a canvas encodes it, or
    of an 8-bit palette PNG as the program writes its shots."""
    at, width, height, kind, idat, palette = 8, 0, 0, 0, b"", b""
    while at < len(data):
        length, name = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if name == b"IHDR":
            width, height, _, kind = struct.unpack(">IIBB", body[:10])
        elif name == b"PLTE":
            palette = body
        elif name == b"IDAT":
            idat += body
        at += 12 + length
    size = {6: 4, 3: 1}.get(kind, 3)
    raw, stride, rows, previous = zlib.decompress(idat), width * size, [], bytearray(width * size)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        method, row = line[0], bytearray(line[1:])
        for i in range(stride):
            left = row[i - size] if i >= size else 0
            up = previous[i]
            corner = previous[i - size] if i >= size else 0
            if method == 1:
                row[i] = (row[i] + left) & 0xFF
            elif method == 2:
                row[i] = (row[i] + up) & 0xFF
            elif method == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif method == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                row[i] = (row[i] + pred) & 0xFF
        if kind == 3:
            rows.append([tuple(palette[3 * i:3 * i + 3]) for i in row])
        else:
            rows.append([tuple(row[x * size:x * size + 3]) for x in range(width)])
        previous = row
    return width, height, rows


class PageCase(unittest.TestCase):
    # A page whose start is broken on purpose may say so in the console.
    console_may_complain = False

    def setUp(self):
        self.server = Server(PAGE)
        self.browser = Browser()
        self.addCleanup(self.server.close)
        self.addCleanup(self.browser.close)
        self.addCleanup(self.check_console)

    def check_console(self):
        """Every case fails on an error in the page's console, the program's end included."""
        if self.console_may_complain or not self.browser.socket:
            return
        self.browser.evaluate("0")  # takes in the events that came meanwhile
        self.assertEqual(self.browser.console_errors(), [])

    # --- the page ---

    def start(self, query=""):
        self.browser.open(self.server.url + "index.html" + query)
        self.helpers()
        self.wait_greeting()

    def helpers(self):
        wait_for(lambda: self.browser.evaluate("typeof window.klecksoPage") == "object",
                 "the page's script")
        self.browser.evaluate(PAGE_HELPERS)

    def upload(self, folder, name, data):
        """The file written into the folder and handed to the page's file input, as a person
        picks it."""
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        document = self.browser.page("DOM.getDocument")["root"]["nodeId"]
        node = self.browser.page("DOM.querySelector", nodeId=document,
                                 selector="input[type=file]")["nodeId"]
        self.browser.page("DOM.setFileInputFiles", nodeId=node, files=[path])
        return path

    def pixels(self, points):
        return self.browser.evaluate("window.testPixels(%s)" % [list(p) for p in points])

    def count(self, colour, x1, y1, x2, y2):
        return self.browser.evaluate("window.testCount(%d,%d,%d,%d,%d)" % (colour, x1, y1, x2, y2))

    def wait_pixels(self, points, colour, what):
        wait_for(lambda: all(c == colour for c in self.pixels(points)), what)

    def greeting_box(self):
        """The greeting's panel around the centre of the screen (its text varies)."""
        height = self.browser.evaluate("document.getElementById('screen').height")
        cy = (height - 1) // 2
        return [(305, cy - 7), (305, cy + 7)]

    def wait_greeting(self):
        wait_for(lambda: all(c == GREY for c in self.pixels(self.greeting_box())), "the greeting")

    def acknowledge_greeting(self):
        self.key("Enter")
        wait_for(lambda: all(c == 0 for c in self.pixels(self.greeting_box())),
                 "the greeting to close")

    def page_point(self, x, y):
        """The viewport point in the middle of screen pixel (x, y): of the device pixels that
        show it, where a frame that is no whole multiple gives some pixels a wider block."""
        rect = self.browser.evaluate(
            "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
            " const c = document.getElementById('screen');"
            " return [r.left, r.top, r.width, r.height, c.width, c.height,"
            " window.devicePixelRatio]; })()")
        left, top, width, height, columns, rows, ratio = rect

        def middle(pixel, size, count):
            device = round(size * ratio)
            start = -(-pixel * device // count)
            end = -(-(pixel + 1) * device // count)
            return (start + end) / 2 / ratio

        return left + middle(x, width, columns), top + middle(y, height, rows)

    # --- input ---

    def mouse(self, kind, x, y, button="none", buttons=0):
        px, py = self.page_point(x, y)
        self.browser.page("Input.dispatchMouseEvent", type=kind, x=px, y=py, button=button,
                          buttons=buttons, clickCount=1 if kind != "mouseMoved" else 0,
                          pointerType="mouse")

    def click(self, x, y, button="left"):
        bit = {"left": 1, "right": 2, "middle": 4}[button]
        self.mouse("mouseMoved", x, y)
        self.mouse("mousePressed", x, y, button, bit)
        self.mouse("mouseReleased", x, y, button, 0)

    def stroke(self, points):
        self.mouse("mouseMoved", *points[0])
        self.mouse("mousePressed", *points[0], "left", 1)
        for point in points[1:]:
            self.mouse("mouseMoved", *point, "left", 1)
        self.mouse("mouseReleased", *points[-1], "left", 0)

    def touch_stroke(self, points):
        def touch(kind, point):
            px, py = self.page_point(*point) if point else (0, 0)
            self.browser.page("Input.dispatchTouchEvent", type=kind,
                              touchPoints=[{"x": px, "y": py, "id": 1}] if point else [])
        touch("touchStart", points[0])
        for point in points[1:]:
            touch("touchMove", point)
        touch("touchEnd", None)

    KEYS = {
        "Enter": ("Enter", "Enter", 13, "\r"), "Escape": ("Escape", "Escape", 27, ""),
        "F1": ("F1", "F1", 112, ""), "Backspace": ("Backspace", "Backspace", 8, ""),
        "ArrowLeft": ("ArrowLeft", "ArrowLeft", 37, ""), "Home": ("Home", "Home", 36, ""),
        "F12": ("F12", "F12", 123, ""),
        "Tab": ("Tab", "Tab", 9, ""), "Space": (" ", "Space", 32, " "),
    }

    def key(self, name, shift=False):
        key, code, virtual, text = self.KEYS[name]
        modifiers = 8 if shift else 0
        self.browser.page("Input.dispatchKeyEvent", type="keyDown" if text else "rawKeyDown",
                          key=key, code=code, windowsVirtualKeyCode=virtual, text=text,
                          modifiers=modifiers)
        self.browser.page("Input.dispatchKeyEvent", type="keyUp", key=key, code=code,
                          windowsVirtualKeyCode=virtual, modifiers=modifiers)

    def type_text(self, text):
        for ch in text:
            code = "Key" + ch.upper() if ch.isascii() and ch.isalpha() else ""
            self.browser.page("Input.dispatchKeyEvent", type="keyDown", key=ch, code=code,
                              text=ch, unmodifiedText=ch)
            self.browser.page("Input.dispatchKeyEvent", type="keyUp", key=ch, code=code)

    def button_centre(self, text):
        """The centre of the shown button with this visible text (or accessible name, for a colour
        of the strip)."""
        box = self.browser.evaluate(
            "(() => { const b = [...document.querySelectorAll('button')].find("
            "(b) => (b.textContent === %r || b.ariaLabel === %r) && b.offsetParent !== null"
            " && getComputedStyle(b).visibility === 'visible');"
            " if (!b) return null; const r = b.getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % (text, text))
        self.assertIsNotNone(box, "no visible button " + text)
        return box

    def bar(self, text):
        """Clicks the page's button with this visible text (or accessible name, for a colour of
        the strip), as a person would."""
        box = self.button_centre(text)
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.browser.page("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1],
                              button="left" if kind != "mouseMoved" else "none",
                              buttons=1 if kind == "mousePressed" else 0, clickCount=1)

    # --- storage ---

    def stored_names(self):
        return self.browser.evaluate("""new Promise((resolve) => {
            const open = indexedDB.open('/bilder');
            open.onsuccess = () => {
              const db = open.result;
              if (!db.objectStoreNames.contains('FILE_DATA')) { resolve([]); return; }
              const keys = db.transaction('FILE_DATA').objectStore('FILE_DATA').getAllKeys();
              keys.onsuccess = () => resolve(keys.result.map((k) => k.split('/').pop())
                                                     .filter((n) => n !== 'bilder'));
            };
            open.onerror = () => resolve(null);
        })""", await_promise=True)

    def stored_file(self, name):
        """The bytes the browser's storage holds for a file of the picture folder, or None."""
        text = self.browser.evaluate("""new Promise((resolve) => {
            const open = indexedDB.open('/bilder');
            open.onsuccess = () => {
              const db = open.result;
              if (!db.objectStoreNames.contains('FILE_DATA')) { resolve(null); return; }
              const get = db.transaction('FILE_DATA').objectStore('FILE_DATA').get('/bilder/' + %r);
              get.onsuccess = () => {
                if (!get.result || !get.result.contents) { resolve(null); return; }
                // Written by the program's own writes, the contents are signed bytes.
                const contents = get.result.contents;
                let text = '';
                for (const b of new Uint8Array(contents.buffer, contents.byteOffset,
                                               contents.byteLength)) text += String.fromCharCode(b);
                resolve(btoa(text));
              };
            };
            open.onerror = () => resolve(null);
        })""" % name, await_promise=True)
        return None if text is None else base64.b64decode(text)

    def save_as(self, name):
        self.bar("Speichern")
        self.wait_pixels([(30, 22), (260, 38)], GREY, "the name field")
        self.wait_pixels([(265, 30)], SHADOW, "the name field")
        self.type_text(name)
        self.key("Enter")
        wait_for(lambda: self.pixels([(267, 30)]) == [SHADOW] or self.error_box_shown(),
                 "the save's answer")

    def load_first(self):
        self.bar("Laden")
        self.wait_pixels([(30, 22), (270, 38)], GREY, "the load browser")
        self.wait_pixels([(276, 30)], SHADOW, "the load browser")
        self.key("Enter")

    def stroke_in_a_picked_colour(self):
        """The right button opens the colour picker; a click on a swatch picks light red, and a
        stroke is drawn in it."""
        self.click(300, 200, "right")
        wait_for(lambda: self.pixels([(217, 27), (262, 27)]) == [LIGHT_RED, WHITE],
                 "the colour picker")
        self.click(217, 33)
        wait_for(lambda: self.pixels([(217, 27)]) == [0], "the colour picker to close")
        self.stroke([(100, 420), (200, 420)])
        self.wait_pixels([(150, 420)], LIGHT_RED, "a stroke in the picked colour")

    def stroke_saved(self, name, stored):
        """A fresh start, a stroke saved under name; the bytes the storage then holds as stored."""
        self.start()
        self.acknowledge_greeting()
        self.stroke([(100, 100), (150, 100)])
        self.wait_pixels([(125, 100)], WHITE, "the stroke")
        self.save_as(name)
        self.key("Enter")
        return wait_for(lambda: self.stored_file(stored), "the picture in the storage")

    def error_box_shown(self):
        return self.count(LIGHT_RED, 35, 31, 140, 39) > 20

    # --- the page's layout and its touch screen ---

    def layout(self):
        """The canvas, its bezel and every shown control, in CSS px of the viewport."""
        return self.browser.evaluate("""(() => {
            const box = (e) => { const r = e.getBoundingClientRect();
                                 return [r.left, r.top, r.width, r.height]; };
            // A key the moment does not need may keep its place in the bar, unseen.
            const shown = [...document.querySelectorAll('button')].filter(
              (b) => b.offsetParent && getComputedStyle(b).visibility === 'visible');
            return {
              viewport: [innerWidth, innerHeight], ratio: devicePixelRatio,
              canvas: box(document.getElementById('screen')),
              bezel: box(document.getElementById('bezel')),
              controls: box(document.getElementById('controls')),
              buttons: shown.map((b) => ({ text: b.textContent, name: b.ariaLabel || b.textContent,
                                           box: box(b) })),
              classes: document.body.className,
            };
        })()""")

    def tap(self, x, y):
        """One finger down and up at a viewport point."""
        for kind, points in (("touchStart", [{"x": x, "y": y, "id": 7}]), ("touchEnd", [])):
            self.browser.page("Input.dispatchTouchEvent", type=kind, touchPoints=points)

    def tap_control(self, name):
        """Taps the shown control of this visible text or accessible name."""
        button = next((b for b in self.layout()["buttons"] if name in (b["text"], b["name"])), None)
        self.assertIsNotNone(button, "no shown control " + name)
        left, top, width, height = button["box"]
        self.tap(left + width / 2, top + height / 2)

    def screen_edge(self, layout):
        """Screenshot pixels across the middle of the canvas's left edge, 3 CSS px either side."""
        left, top, _, height = layout["canvas"]
        y = top + height / 2
        data = self.browser.page("Page.captureScreenshot", format="png", clip={
            "x": left - 3, "y": y, "width": 6, "height": 1, "scale": 1})["data"]
        _, _, rows = png_pixels(base64.b64decode(data))
        return rows[0]

    def status(self):
        return self.browser.evaluate("document.getElementById('message').textContent")

    def wait_state(self, what, **wanted):
        """Until the program has told the page this of its state (box, colour, unsaved)."""
        wait_for(lambda: all(v == wanted[k] for k, v in self.browser.evaluate(
            "window.klecksoPage.programState").items() if k in wanted), what)


class Drawing(PageCase):
    def test_screen_pointer_mouse_touch_chord_and_keys(self):
        self.start()
        browser = self.browser
        self.assertEqual(browser.evaluate("document.title"), "KLECKSO!")
        self.assertEqual(browser.evaluate("document.querySelectorAll('canvas').length"), 1)
        # The 4:3 frame, on a desktop no smaller than the screen, never blurred; the host pointer
        # hidden over it.
        width, height, rendering, cursor = browser.evaluate(
            "(() => { const c = document.getElementById('screen'); const s = getComputedStyle(c);"
            " return [c.getBoundingClientRect().width, c.getBoundingClientRect().height,"
            " s.imageRendering, s.cursor]; })()")
        self.assertEqual(width * 3, height * 4)
        self.assertGreaterEqual(width, 640)
        self.assertEqual((rendering, cursor), ("pixelated", "none"))
        # The program's own arrow pointer at the centre: its white inside, its black outline.
        self.assertEqual(self.pixels([(320, 241), (322, 243)]), [WHITE, WHITE])
        self.acknowledge_greeting()

        # A mouse stroke, every reported position joined in white.
        self.stroke([(100, 300), (140, 300), (140, 340), (180, 380)])
        self.wait_pixels([(120, 300), (140, 320), (160, 360), (170, 370)], WHITE,
                         "the mouse stroke")

        # The pointer moved with no button down: the rows it left are shown anew, empty.
        self.mouse("mouseMoved", 500, 100)
        self.wait_pixels([(501, 103), (502, 104)], WHITE, "the pointer at its new place")
        self.mouse("mouseMoved", 500, 200)
        self.wait_pixels([(501, 103), (502, 104)], 0, "the pointer gone from its old place")

        # One finger is the left button.
        self.touch_stroke([(400, 300), (450, 300), (450, 350)])
        self.wait_pixels([(425, 300), (450, 325)], WHITE, "the touch stroke")

        self.stroke_in_a_picked_colour()

        # F1 is the program's (help), and the browser's own meaning of its keys is suppressed.
        browser.evaluate("window.testPrevented = {}; window.addEventListener('keydown',"
                         " (e) => { window.testPrevented[e.key] = e.defaultPrevented; });")
        self.key("F1")
        self.wait_pixels([(319 - 95, 239 - 75), (319 + 95, 239 + 75)], GREY, "the help box")
        if SCREENSHOT:
            browser.screenshot(SCREENSHOT)
        self.key("Escape")
        wait_for(lambda: self.pixels([(319 - 95, 239 - 75)]) == [0], "the help box to close")
        for name in ("Backspace", "ArrowLeft", "Home"):
            self.key(name)
        prevented = browser.evaluate("window.testPrevented")
        for name in ("F1", "Escape", "Backspace", "ArrowLeft", "Home"):
            self.assertTrue(prevented.get(name), name + " kept its browser meaning")

    def test_a_quick_zigzag_keeps_every_corner(self):
        # Moves sent quicker than the page's frames come to it coalesced into few pointermove
        # events; each position still reaches the program, one per poll.
        self.start()
        self.acknowledge_greeting()
        corners = [(40 + 40 * i, 100 if i % 2 == 0 else 220) for i in range(14)]
        self.mouse("mouseMoved", *corners[0])
        self.mouse("mousePressed", *corners[0], "left", 1)
        moves = []
        for corner in corners[1:]:
            x, y = self.page_point(*corner)
            moves.append({"type": "mouseMoved", "x": x, "y": y, "button": "left", "buttons": 1,
                          "pointerType": "mouse"})
        self.browser.page_burst("Input.dispatchMouseEvent", moves)
        self.mouse("mouseReleased", *corners[-1], "left", 0)
        # The program's pointer, out of the way of the last corner.
        self.mouse("mouseMoved", 600, 400)
        self.wait_pixels(corners, WHITE, "every corner of the zigzag")


# The buttons that tests outside the project find by their visible text.
LISTED = ["Farbe", "Hilfe", "Neu", "Speichern", "Laden", "Quit", "J", "N", "Enter", "Esc",
          "\u2190", "\u2192", "\u2191", "\u2193", "Pos1", "Ende", "R\u00fcckschritt", "Tastatur",
          "Vollbild", "Hochladen", "Herunterladen"]
PAGE_BACKGROUND = (0x18, 0x18, 0x18)


class Layout(PageCase):
    # Devices one after the other on one page, which reflows without a reload: (what, CSS
    # width, height, pixel ratio, phone or tablet, least canvas width and height in CSS px).
    DEVICES = [
        ("desktop, the least that shows every control", 1000, 700, 1, False, 640, 480),
        ("phone in portrait", 390, 844, 3, True, 380, 285),
        ("the phone turned to landscape", 844, 390, 3, True, 400, 300),
        ("tablet", 768, 1024, 2, True, 740, 555),
        ("a window made smaller", 700, 500, 1, False, 480, 360),
        ("a large desktop: twice the screen", 1400, 1200, 1, False, 1280, 960),
    ]

    def test_the_canvas_fills_every_screen_in_its_frame_with_targets_for_fingers(self):
        self.start()
        self.acknowledge_greeting()
        for what, width, height, ratio, mobile, least_width, least_height in self.DEVICES:
            self.browser.emulate(width, height, ratio, mobile, touch=mobile)
            # The viewport is new at once, the page's layout only at the resize event that
            # follows: until then a layout of the old one may well fit in the new.
            wait_for(lambda: self.browser.evaluate("window.testResized") == [width, height, ratio],
                     what + ": the page's layout of the new viewport")

            def settled(layout):
                bl, bt, bw, bh = layout["bezel"]
                return (layout["viewport"] == [width, height] and layout["canvas"][2] >= least_width
                        and bl >= 0 and bt >= 0 and bl + bw <= width and bt + bh <= height)
            layout = wait_for(lambda: (lambda seen: seen if settled(seen) else None)(self.layout()),
                              what + ": the canvas at its size, its bezel inside the viewport")
            left, top, w, h = layout["canvas"]
            # In device pixels (the browser's layout keeps 1/64 CSS px): 4:3, and centred on
            # whole device pixels, so that each screen pixel is a block of whole pixels.
            device = [x * ratio for x in (left, top, w, h)]
            for value in device:
                self.assertAlmostEqual(value, round(value), delta=0.05, msg=what)
            self.assertEqual(round(device[2]) * 3, round(device[3]) * 4, what)
            self.assertGreaterEqual(h, least_height, what)
            if what.startswith("a large desktop"):
                self.assertEqual((w, h), (1280, 960), what)

            # The bezel lies around the canvas and shows where the screen ends: lighter than the
            # page just outside the canvas, black just inside.
            bl, bt, bw, bh = layout["bezel"]
            self.assertTrue(bl < left and bt < top and bl + bw > left + w and bt + bh > top + h,
                            what)
            # A screenshot may come before the frame of the new size is painted: the edge is
            # waited for, and the last one seen is what a failure shows.
            seen = []

            def edge_shows():
                row = self.screen_edge(layout)
                seen[:] = [row[len(row) // 6], row[len(row) * 5 // 6]]
                return seen[0] not in [(0, 0, 0), PAGE_BACKGROUND] and seen[1] == (0, 0, 0)
            try:
                wait_for(edge_shows, what + ": the bezel outside the canvas, black inside")
            except Timeout:
                self.fail("%s: outside %s, inside %s" % (what, seen[0], seen[1]))

            # Every control shown is a target for a finger, apart from the canvas.
            for button in layout["buttons"]:
                x, y, bw, bh = button["box"]
                self.assertGreaterEqual(min(bw, bh), 44, "%s: %s" % (what, button["name"]))
                self.assertTrue(x + bw <= left or x >= left + w or y + bh <= top or y >= top + h,
                                "%s: %s over the canvas" % (what, button["name"]))
            shown = [b["text"] for b in layout["buttons"] if self.inside(b["box"], layout)]
            if width >= 1000 and height >= 700:
                self.assertEqual([t for t in LISTED if t not in shown], [], what)
            else:
                # A small screen shows what the moment needs; "Mehr" brings the rest.
                self.assertIn("Mehr", shown, what)
                self.assertIn("Farbe", shown, what)
                self.assertNotIn("Pos1", shown, what)

        # The pointer ranges are the screen's in the last frame too: a stroke lands where it is
        # drawn, corner to corner.
        self.stroke([(0, 0), (639, 479)])
        self.mouse("mouseMoved", 320, 100)
        self.wait_pixels([(0, 0), (320, 240), (639, 479)], WHITE, "the stroke across the screen")

    @staticmethod
    def inside(box, layout):
        x, y, w, h = box
        return (x >= 0 and y >= 0 and x + w <= layout["viewport"][0]
                and y + h <= layout["viewport"][1])

    def test_a_small_screen_shows_the_keys_of_the_moment_and_the_rest_on_request(self):
        self.browser.emulate(390, 844, 3, True, touch=True)
        self.start()

        def shown():
            return {b["text"] for b in self.layout()["buttons"]}
        # The greeting wants a key; the name field its editing keys; a question J and N.
        wait_for(lambda: {"Enter", "Esc"} <= shown() and "Farbe" not in shown(),
                 "the greeting's keys")
        self.tap_control("Enter")
        wait_for(lambda: "Farbe" in shown() and "Enter" not in shown(), "the commands")
        self.tap_control("Speichern")
        wait_for(lambda: {"Tastatur", "R\u00fcckschritt", "Pos1", "Enter", "Esc"} <= shown() and
                 "Farbe" not in shown(), "the name field's keys")
        self.tap_control("Esc")
        wait_for(lambda: "Farbe" in shown(), "the commands again")
        self.tap_control("Neu")
        wait_for(lambda: {"J", "N"} <= shown() and "Pos1" not in shown(), "the question's keys")
        self.tap_control("N")
        wait_for(lambda: "Farbe" in shown() and "J" not in shown(), "the commands again")
        # "Mehr" shows every key at once, and, saying so, folds them again.
        self.tap_control("Mehr")
        wait_for(lambda: set(LISTED) <= shown(), "every key")
        self.assertEqual(self.browser.evaluate(
            "document.getElementById('more').getAttribute('aria-expanded')"), "true")
        self.assertIn("Weniger", shown())
        self.assertNotIn("Mehr", shown())
        self.tap_control("Weniger")
        wait_for(lambda: "Pos1" not in shown() and "Mehr" in shown(), "the keys folded")
        if SCREENSHOT:
            # The README's phone: a stroke in a colour of the strip.
            self.tap_control("Farbe gelb")
            wait_for(lambda: self.browser.evaluate(
                "document.querySelector('[aria-pressed=true]').ariaLabel") == "Farbe gelb",
                "yellow marked")
            self.touch_stroke([(80, 300), (200, 180), (320, 300), (440, 180), (560, 300)])
            self.wait_pixels([(200, 180), (440, 180)], 14, "the yellow stroke")
            # At half the phone's pixels, which a page of text shows well enough.
            data = self.browser.page("Page.captureScreenshot", format="png", clip={
                "x": 0, "y": 0, "width": 390, "height": 844, "scale": 1.5})["data"]
            with open(SCREENSHOT, "wb") as f:
                f.write(base64.b64decode(data))

    # Every layout shift the browser measures from here on, with or without input just before.
    WATCH_SHIFTS = """window.testShifts = [];
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) {
            window.testShifts.push({ value: entry.value,
              nodes: entry.sources.map((s) => s.node ? s.node.id || s.node.nodeName : '') });
          }
        }).observe({ type: 'layout-shift', buffered: false });"""

    def test_the_canvas_keeps_its_place_while_the_bar_changes(self):
        for what, width, height, ratio in (("phone", 390, 844, 3), ("tablet", 768, 1024, 2)):
            with self.subTest(what):
                self.browser.emulate(width, height, ratio, True, touch=True)
                self.start()
                self.browser.evaluate(self.WATCH_SHIFTS)
                canvas = "(() => { const r = document.getElementById('screen')" \
                         ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()"
                place = self.browser.evaluate(canvas)
                places = {"the greeting": place}

                def moment(name, done):
                    wait_for(done, what + ": " + name)
                    places[name] = self.browser.evaluate(canvas)

                def shown():
                    return {b["text"] for b in self.layout()["buttons"]}
                self.tap_control("Enter")
                moment("the commands", lambda: "Farbe" in shown())
                self.touch_stroke([(100, 100), (300, 120)])
                moment("a stroke", lambda: self.pixels([(200, 110)]) == [WHITE])
                self.tap_control("Speichern")
                moment("the name field", lambda: "Tastatur" in shown())
                self.type_text("FEST")
                self.tap_control("Enter")
                moment("saved", lambda: self.browser.evaluate(
                    "window.klecksoPage.programState.unsaved") is False)
                self.tap_control("Enter")
                self.wait_state(what + ": the success box closed", box="")
                self.tap_control("Neu")
                moment("the question", lambda: {"J", "N"} <= shown())
                self.tap_control("N")
                moment("answered", lambda: "Farbe" in shown() and "J" not in shown())
                self.browser.evaluate("document.getElementById('message').textContent = "
                                      "'Ein Bericht, der l\u00e4nger ist als zwei Zeilen es "
                                      "sind, ' .repeat(4)")
                self.tap_control("Mehr")
                moment("every key", lambda: "Pos1" in shown())
                self.tap_control("Weniger")
                moment("folded", lambda: "Pos1" not in shown())
                for name, seen in places.items():
                    self.assertEqual(seen, place, what + ": " + name)
                # The frames are painted, and what moved in them measured.
                self.browser.evaluate("new Promise((r) => requestAnimationFrame(() => "
                                      "requestAnimationFrame(r)))", await_promise=True)
                self.assertEqual(self.browser.evaluate("window.testShifts"), [], what)


class Touch(PageCase):
    """A phone: one finger, and the page's controls as its only keys."""

    def setUp(self):
        super().setUp()
        self.browser.emulate(390, 844, 3, True, touch=True)

    def start_drawing(self):
        self.start()
        self.tap_control("Enter")
        wait_for(lambda: all(c == 0 for c in self.pixels(self.greeting_box())),
                 "the greeting to close")

    def marked(self):
        return self.browser.evaluate(
            "[...document.querySelectorAll('[aria-pressed=true]')].map((b) => b.ariaLabel)")

    def test_a_colour_of_the_strip_is_one_tap_and_the_finger_strokes_in_it(self):
        self.start_drawing()
        self.assertEqual(self.marked(), ["Farbe wei\u00df"])
        # Near either end of the strip, and the colour the picker starts on.
        for name, colour, y in (("Farbe hellrot", LIGHT_RED, 300), ("Farbe blau", 1, 330),
                                ("Farbe blau", 1, 360), ("Farbe schwarz", 0, 300)):
            self.tap_control(name)
            wait_for(lambda: self.marked() == [name], name + " marked")
            self.touch_stroke([(100, y), (200, y)])
            self.wait_pixels([(110, y), (190, y)], colour, "a stroke in " + name)
        # While a box is open the strip takes no tap: its keys would answer the box.
        self.tap_control("Hilfe")
        self.wait_pixels([(319 - 95, 239 - 75)], GREY, "the help box")
        self.assertTrue(self.browser.evaluate(
            "[...document.querySelectorAll('.colours button')].every((b) => b.disabled)"))

    def test_the_tap_that_answers_the_farewell_leads_to_the_end_page(self):
        self.start_drawing()
        self.tap_control("Quit")
        self.tap_control("J")
        wait_for(lambda: self.count(GREY, 250, 229, 390, 249) > 100, "the farewell")
        self.browser.evaluate("window.testSamePage = true")
        x, y = self.page_point(319, 239)
        self.tap(x, y)
        wait_for(lambda: self.browser.evaluate("document.body.classList.contains('ended')"),
                 "the end page")
        restart = next(b for b in self.layout()["buttons"] if b["text"] == "Neu starten")
        left, top, width, height = restart["box"]
        self.assertFalse(left <= x <= left + width and top <= y <= top + height,
                         "Neu starten under the finger")
        # Whatever the tap's own click did, the end page stays until a tap of its own.
        self.browser.evaluate("new Promise((resolve) => requestAnimationFrame(() => "
                              "requestAnimationFrame(resolve)))", await_promise=True)
        self.assertTrue(self.browser.evaluate("window.testSamePage === true"))
        self.tap_control("Neu starten")
        wait_for(lambda: self.browser.evaluate(
            "document.readyState === 'complete' && window.testSamePage === undefined"
            " && typeof window.klecksoPage === 'object'"), "a new start")
        self.helpers()
        self.wait_greeting()

    def test_a_tap_acts_once_whatever_the_bar_then_puts_under_the_finger(self):
        # On its side the phone has its keys beside the canvas: the Esc that closes the name
        # field lies where the colour strip comes back.
        self.browser.emulate(844, 390, 3, True, touch=True)
        self.start_drawing()
        for _ in range(3):
            self.tap_control("Speichern")
            self.wait_state("the name field", box="name")
            self.tap_control("Esc")
            self.wait_state("drawing again", box="")
        self.stroke([(100, 300), (200, 300)])
        self.wait_pixels([(110, 300), (190, 300)], WHITE, "a stroke in white still")
        self.assertEqual(self.marked(), ["Farbe wei\u00df"])

    def test_gestures_on_the_canvas_neither_zoom_scroll_select_nor_open_a_menu(self):
        self.start_drawing()
        self.browser.evaluate("window.testMenus = 0; document.addEventListener('contextmenu',"
                              " (e) => { if (!e.defaultPrevented) ++window.testMenus; });")
        x, y = self.page_point(320, 200)
        touch = lambda kind, *points: self.browser.page(  # noqa: E731
            "Input.dispatchTouchEvent", type=kind,
            touchPoints=[{"x": px, "y": py, "id": i} for i, (px, py) in enumerate(points)])
        # A long press (held as a person holds it), a double tap, two fingers spread apart.
        touch("touchStart", (x, y))
        self.browser.evaluate("new Promise((resolve) => setTimeout(resolve, 900))",
                              await_promise=True)
        touch("touchEnd")
        for _ in range(2):
            self.tap(x, y)
        touch("touchStart", (x - 10, y), (x + 10, y))
        for step in range(1, 6):
            touch("touchMove", (x - 10 - 20 * step, y), (x + 10 + 20 * step, y))
        touch("touchEnd")
        self.assertEqual(self.browser.evaluate(
            "[visualViewport.scale, scrollX, scrollY, getSelection().toString(),"
            " window.testMenus]"),
            [1, 0, 0, "", 0])
        self.assertEqual(self.browser.evaluate(
            "getComputedStyle(document.getElementById('screen')).touchAction"), "none")
        # Outside the canvas the page may be zoomed.
        viewport = self.browser.evaluate("document.querySelector('meta[name=viewport]').content")
        self.assertNotIn("user-scalable", viewport)
        self.assertNotIn("maximum-scale", viewport)


class Keyboard(PageCase):
    FOCUSED = """(() => {
        const e = document.activeElement;
        if (!e || e === document.body) return null;
        const s = getComputedStyle(e.id === 'screen' ? document.getElementById('bezel') : e);
        return { name: e.ariaLabel || e.textContent, id: e.id,
                 ring: e.id === 'screen' ? s.borderTopColor
                                         : s.outlineStyle + ' ' + s.outlineWidth };
    })()"""

    def focused(self):
        return self.browser.evaluate(self.FOCUSED)

    def tab_to(self, name):
        for _ in range(60):
            self.key("Tab")
            now = self.focused()
            if now and now["name"] == name:
                return
        self.fail("Tab never reached " + name)

    def test_tab_walks_the_canvas_and_every_control_each_working_from_the_keyboard(self):
        self.start()
        role, label, lang = self.browser.evaluate(
            "(() => { const c = document.getElementById('screen');"
            " return [c.getAttribute('role'), c.ariaLabel, document.documentElement.lang]; })()")
        self.assertEqual((role, lang), ("application", "de"))
        self.assertTrue(label.startswith("Bildschirm von KLECKSO!"), label)
        # The canvas comes first and takes the program's keys.
        self.key("Tab")
        canvas = self.focused()
        self.assertEqual(canvas["id"], "screen")
        self.assertEqual(canvas["ring"], "rgb(255, 210, 77)")
        self.key("Enter")
        wait_for(lambda: all(c == 0 for c in self.pixels(self.greeting_box())),
                 "the greeting closed by the canvas's Enter")

        # Tab walks every shown control, each with a visible focus, and comes back round.
        shown = {b["name"] for b in self.layout()["buttons"]}
        walk = []
        for _ in range(80):
            self.key("Tab")
            now = self.focused()
            if now is None or now["id"] == "screen":
                break
            self.assertRegex(now["ring"], r"^solid [2-9]", now["name"])
            walk.append(now["name"])
        self.assertEqual(shown - set(walk), set())
        for name in ("Pfeil nach links", "Pfeil nach rechts", "Pfeil nach oben", "Pfeil nach unten",
                     "Farbe hellrot"):
            self.assertIn(name, walk)
        # Shift+Tab goes back.
        self.tab_to("Farbe schwarz")
        self.key("Tab", shift=True)
        self.assertEqual(self.focused()["id"], "screen")

        # A command by Enter on its button: the program sees the button's key, not the Enter
        # (which would close the help box at once); Space on Esc closes it.
        self.tab_to("Hilfe")
        self.key("Enter")
        self.wait_pixels([(319 - 95, 239 - 75), (319 + 95, 239 + 75)], GREY, "the help box")
        self.tab_to("Esc")
        self.key("Space")
        wait_for(lambda: self.pixels([(319 - 95, 239 - 75)]) == [0], "the help box to close")
        # A colour of the strip by Enter.
        self.tab_to("Farbe hellrot")
        self.key("Enter")
        wait_for(lambda: self.browser.evaluate(
            "document.querySelector('[aria-pressed=true]').ariaLabel") == "Farbe hellrot",
            "light red marked")


AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node_modules", "axe-core",
                   "axe.min.js")


class Access(PageCase):
    def violations(self):
        """axe-core's findings of WCAG 2.1 A and AA and its best practices, of any impact."""
        return self.browser.evaluate("""axe.run(document, { runOnly: { type: 'tag',
            values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] } })
            .then((result) => result.violations.map((v) =>
                v.id + ' (' + v.impact + '): '
                    + v.nodes.map((n) => n.target.join(' ')).join(', ')))""",
                                     await_promise=True)

    def test_axe_finds_nothing_in_any_state_of_the_page(self):
        if not os.path.exists(AXE):
            self.skipTest("axe-core is not installed (scripts/setup.sh installs it with npm)")
        with open(AXE, encoding="utf-8") as f:
            checker = f.read()

        def check(state):
            self.browser.evaluate(checker)
            self.assertEqual(self.violations(), [], state)

        for device in ((1000, 800, 1, False), (390, 844, 3, True)):
            self.browser.emulate(*device, touch=device[3])
            self.start()
            check("the greeting")
            self.acknowledge_greeting()
            check("drawing")
            for command, box in (("Neu", "question"), ("Speichern", "name"), ("Laden", "browser"),
                                 ("Hilfe", "help")):
                self.bar(command)
                self.wait_state(box, box=box)
                check(box)
                self.bar("Esc")
                self.wait_state(box + " closed", box="")
            if device[3]:
                self.bar("Mehr")
                check("every key")
            self.bar("Quit")
            self.bar("J")
            self.key("Enter")
            wait_for(lambda: self.browser.evaluate("document.body.classList.contains('ended')"),
                     "the end page")
            check("the end page")


class Leaving(PageCase):
    def load_and_acknowledge(self):
        # A key while the picture is read and drawn would stop the load: the notice first.
        self.load_first()
        self.wait_state("the load's notice", box="notice")
        self.key("Enter")

    def reload(self):
        self.browser.open(self.server.url + "index.html")
        self.helpers()
        self.wait_greeting()
        self.acknowledge_greeting()

    def test_leaving_asks_only_while_the_screen_differs_from_the_picture_kept(self):
        self.start()
        self.acknowledge_greeting()
        cases = [
            ("an empty screen", lambda: None, 0),
            ("a stroke", lambda: self.stroke([(100, 100), (200, 100)]), 1),
            ("a stroke saved", lambda: (self.stroke([(100, 100), (200, 100)]),
                                        self.save_as("Baum"), self.key("Enter")), 0),
            ("the picture loaded", self.load_and_acknowledge, 0),
            ("the picture loaded and drawn on", lambda: (
                self.load_and_acknowledge(), self.stroke([(100, 200), (200, 200)])), 1),
        ]
        for what, action, questions in cases:
            action()
            self.wait_state(what, box="", unsaved=questions == 1)
            before = self.browser.leave_questions
            self.reload()
            self.assertEqual(self.browser.leave_questions - before, questions, what)


class Keyboardless(PageCase):
    def test_full_screen_and_the_bar_with_the_device_keyboard(self):
        self.start()
        self.acknowledge_greeting()
        full = "document.fullscreenElement !== null"
        self.bar("Vollbild")
        wait_for(lambda: self.browser.evaluate(full), "full screen")
        # Alt+Enter is the page's: it turns full screen off again and the program never sees it.
        for kind in ("keyDown", "keyUp"):
            self.browser.page("Input.dispatchKeyEvent", type=kind, key="Enter", code="Enter",
                              windowsVirtualKeyCode=13, modifiers=1)
        wait_for(lambda: not self.browser.evaluate(full), "the window again")

        # A name typed on the device's keyboard, then the bar's Enter: no key of a keyboard.
        self.bar("Speichern")
        self.wait_pixels([(265, 30)], SHADOW, "the name field")
        self.bar("Tastatur")
        self.assertEqual(self.browser.evaluate("document.activeElement.id"), "typing")
        self.browser.page("Input.insertText", text="Öl")
        self.bar("Enter")
        wait_for(lambda: "ÖL.KL!" in self.stored_names(), "the picture saved by the bar")


# Runs before the page's script: the names of the stored files come from the database only when
# the test calls window.releaseNames().
HOLD_STORED_NAMES = """
(() => {
  const getAllKeys = IDBObjectStore.prototype.getAllKeys;
  IDBObjectStore.prototype.getAllKeys = function (...args) {
    window.namesAsked = true;
    const job = getAllKeys.apply(this, args);
    const held = {};
    let answered = false;
    let released = false;
    const answer = () => {
      if (!answered || !released) return;
      held.result = job.result;
      held.onsuccess();
    };
    window.releaseNames = () => { released = true; answer(); };
    job.onsuccess = () => { answered = true; answer(); };
    job.onerror = () => held.onerror();
    return held;
  };
})();
"""


class Pictures(PageCase):
    STROKE = [(300, 300), (330, 300), (360, 300)]

    def save_a_stroke(self, name, stored):
        """A fresh start, a stroke saved under name; the storage holds it as stored."""
        self.start()
        self.acknowledge_greeting()
        self.stroke([self.STROKE[0], self.STROKE[-1]])
        # Its end is under the pointer until the pointer moves.
        self.wait_pixels(self.STROKE[1:2], WHITE, "the stroke")
        self.save_as(name)
        self.assertIn(stored, self.stored_names())

    def test_name_with_umlauts_survives_a_reload_and_loads_again(self):
        self.save_a_stroke("Bär", "B\u00c4R.KL!")

        # A reload starts afresh with a black screen; the load browser finds the picture.
        self.browser.open(self.server.url + "index.html")
        self.helpers()
        self.wait_greeting()
        self.acknowledge_greeting()
        self.assertEqual(self.pixels([(330, 300)]), [0])
        self.load_first()
        self.wait_pixels(self.STROKE, WHITE, "the loaded picture")

        # And it is there after the browser itself is restarted, named on the address.
        self.browser.restart()
        self.browser.open(self.server.url + "index.html?/E&bild=B%C3%84R")
        self.helpers()
        wait_for(lambda: self.browser.evaluate("document.getElementById('screen').height") == 350,
                 "the mode named on the address")
        # A picture of another mode: the program's notice first.
        wait_for(self.error_box_shown, "the notice of the picture's mode")
        self.key("Enter")
        wait_for(lambda: self.pixels([(330, 300)]) == [WHITE], "the picture named on the address")

    def test_the_start_does_not_wait_for_the_stored_names_and_a_look_into_the_folder_does(self):
        self.save_a_stroke("Erst", "ERST.KL!")

        # The database's list of names is held back until the test lets it go.
        self.browser.page("Page.addScriptToEvaluateOnNewDocument", source=HOLD_STORED_NAMES)
        self.start()
        self.assertTrue(self.browser.evaluate("window.namesAsked"))
        self.acknowledge_greeting()
        self.browser.evaluate(
            "(() => { const page = window.klecksoPage; const wait = page.awaitFolder;"
            " page.awaitFolder = (...a) => { window.folderAwaited = true;"
            " return wait.apply(page, a); }; })()")
        self.bar("Laden")
        wait_for(lambda: self.browser.evaluate("window.folderAwaited"), "the wait for the names")
        self.browser.evaluate("window.releaseNames()")
        self.wait_pixels([(30, 22), (270, 38)], GREY, "the load browser")
        self.wait_pixels([(276, 30)], SHADOW, "the load browser")
        self.key("Enter")
        self.wait_pixels(self.STROKE, WHITE, "the stored picture")

    # Counts the program's sleeps that ran to their safety wake-up, the whole timeout without
    # input: a file handed in must not wait for one.
    WATCH_SAFETY_WAKES = """(() => {
        const page = window.klecksoPage; const wait = page.waitForInput;
        window.testSafetyWakes = 0;
        page.waitForInput = function (timeoutMs) {
          const began = performance.now();
          return wait.call(page, timeoutMs).then(() => {
            if (performance.now() - began >= timeoutMs - 1) ++window.testSafetyWakes;
          });
        };
    })()"""

    def test_uploads_are_taken_as_they_come_and_none_replaces_another(self):
        uploads = tempfile.mkdtemp(prefix="kleckso-uploads-")
        self.addCleanup(shutil.rmtree, uploads, True)
        self.start()
        self.browser.evaluate(self.WATCH_SAFETY_WAKES)
        # The greeting is a box: it keeps the file until it closes, and then the file is taken
        # with no further input.
        self.upload(uploads, "haus.kl!", picture_file([(10, 10, 4)]))
        self.assertEqual(self.status(), "")
        self.browser.evaluate("window.testSafetyWakes = 0")
        self.key("Enter")
        wait_for(lambda: "HAUS.KL! hochgeladen" in self.status(), "the upload kept at the greeting")
        self.assertEqual(self.browser.evaluate("window.testSafetyWakes"), 0)
        self.assertIn("HAUS.KL!", self.stored_names())
        # Two at once: each is taken, none replaces the other, and the status line, which still
        # tells of the first, names them all.
        self.browser.evaluate("window.testSafetyWakes = 0")
        self.upload(uploads, "baum.kl!", picture_file([(20, 20, 2)]))
        self.upload(uploads, "haus.kl!", picture_file([(30, 30, 1)]))
        wait_for(lambda: "HAUS1.KL!" in self.status(), "both uploads")
        self.assertEqual(self.status(), "HAUS.KL!, BAUM.KL! und HAUS1.KL! hochgeladen \u2013 mit "
                         "\u201eLaden\u201c \u00f6ffnen.")
        self.assertEqual(self.browser.evaluate("window.testSafetyWakes"), 0)
        self.assertTrue({"HAUS.KL!", "HAUS1.KL!", "BAUM.KL!"} <= set(self.stored_names()))
        self.assertEqual(self.stored_file("HAUS1.KL!"), picture_file([(30, 30, 1)]))
        # Any other report starts the list afresh.
        self.browser.evaluate("window.klecksoPage.status('Etwas anderes.')")
        self.upload(uploads, "see.kl!", picture_file([(40, 40, 3)]))
        wait_for(lambda: self.status().startswith("SEE.KL! hochgeladen"), "the next upload alone")

    def test_a_file_given_before_the_program_runs_is_taken_once_it_does(self):
        uploads = tempfile.mkdtemp(prefix="kleckso-uploads-")
        self.addCleanup(shutil.rmtree, uploads, True)
        # The program's wasm held back on its way, so that the page is there and the program not.
        self.browser.page("Fetch.enable", patterns=[{"urlPattern": "*.wasm"}])
        self.browser.page("Page.navigate", url=self.server.url + "index.html")

        def held():
            self.browser.evaluate("0")  # takes in the events that came meanwhile
            return [e["params"]["requestId"] for e in self.browser.events
                    if e.get("method") == "Fetch.requestPaused"]
        wait_for(held, "the wasm on its way")
        wait_for(lambda: self.browser.evaluate(
            "document.readyState !== 'loading' && !!window.KlecksoPage"
            " && window.KlecksoPage.program === null"), "the page without its program")
        self.upload(uploads, "vorher.kl!", picture_file([(10, 10, 4)]))
        for request in held():
            self.browser.page("Fetch.continueRequest", requestId=request)
        self.browser.page("Fetch.disable")
        self.helpers()
        self.wait_greeting()
        self.acknowledge_greeting()
        wait_for(lambda: self.status().startswith("VORHER.KL! hochgeladen"), "the early upload")
        self.assertIn("VORHER.KL!", self.stored_names())

    def test_uploads_and_downloads(self):
        downloads = tempfile.mkdtemp(prefix="kleckso-downloads-")
        self.addCleanup(shutil.rmtree, downloads, True)
        self.browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        self.start()
        self.acknowledge_greeting()
        uploads = tempfile.mkdtemp(prefix="kleckso-uploads-")
        self.addCleanup(shutil.rmtree, uploads, True)

        def upload(name, data):
            self.upload(uploads, name, data)

        def message():
            return self.browser.evaluate("document.getElementById('message').textContent")

        # A picture file goes into the folder as it is; the load browser finds it.
        picture = picture_file([(x, 100, 14) for x in range(50, 90)])
        upload("haus.kl!", picture)
        wait_for(lambda: "HAUS.KL!" in message(), "the upload's notice")
        self.assertIn("HAUS.KL!", self.stored_names())
        self.load_first()
        self.wait_pixels([(50, 100), (89, 100)], 14, "the uploaded picture")
        wait_for(lambda: message() == "HAUS.KL! geladen.", "the load's notice")
        self.key("Enter")

        # A PNG is converted: the nearest of the sixteen colours.
        upload("Garten.png",
               png_rgb(640, 200, lambda x, y: (250, 80, 80) if 10 <= x < 20 else (0, 0, 0)))
        wait_for(lambda: "GARTEN.KL!" in message(), "the PNG upload's notice")
        self.assertIn("GARTEN.KL!", self.stored_names())

        # A photo of any other size is fitted to the screen's 4:3 frame, centred on black: 3:2
        # fills the width and 427 of the 480 rows.
        upload("Foto.png", png_rgb(960, 640, lambda x, y: (250, 80, 80) if x < 480
                                   else (80, 80, 250)))
        wait_for(lambda: "FOTO.KL!" in message(), "the photo's notice")
        photo = self.stored_file("FOTO.KL!")
        self.assertEqual(photo[:5], struct.pack("<HHB", 9, 2, 255))
        inked = {}
        for at in range(5, len(photo) - 4, 5):
            x, y, colour = struct.unpack("<HHB", photo[at:at + 5])
            inked[x, y] = colour
        self.assertEqual((min(y for _, y in inked), max(y for _, y in inked)), (26, 452))
        self.assertEqual((inked[0, 26], inked[319, 240], inked[320, 240], inked[639, 452]),
                         (LIGHT_RED, LIGHT_RED, 9, 9))  # 9: light blue

        # An upload of a name that is taken keeps the earlier picture and says the name it took.
        upload("Haus.kl!", picture_file([(5, 5, 12)]))
        wait_for(lambda: "HAUS1.KL!" in message(), "the notice of the name the upload took")
        self.assertTrue({"HAUS.KL!", "HAUS1.KL!"} <= set(self.stored_names()))

        # Bad files give the program's file error box, and nothing reaches the storage; the
        # status line says why in place of the last upload's notice.
        before = sorted(self.stored_names())
        bad = [("kaputt.kl!", b"\x01\x02\x03\x04\x05", "kaputt.kl!: Kein Bild."),  # no header
               ("kurz.kl!", picture_file([(1, 1, 15)]) + b"\x01",
                "kurz.kl!: Die Datei endet mitten in einem Eintrag."),
               ("riesig.png", png_declaring(20000, 10000),
                "riesig.png: 20000x10000 Bildpunkte sind zu viele; KLECKSO macht Bilder aus "
                "h\u00f6chstens 100 Millionen Bildpunkten."),
               ("kein.png", b"\x89PNG\r\n\x1a\nnonsense", "kein.png: Kein Bild.")]
        for name, data, words in bad:
            upload(name, data)
            wait_for(self.error_box_shown, "the file error box for " + name)
            self.assertEqual(message(), words)
            self.key("Enter")
            wait_for(lambda: not self.error_box_shown(), "the error box to close")
        self.assertEqual(sorted(self.stored_names()), before)

        # Download: the last saved picture file and the screen as PNG.
        self.stroke([(300, 400), (340, 400)])
        self.wait_pixels([(320, 400)], WHITE, "the stroke")
        self.save_as("wolke")
        self.assertEqual(message(), "WOLKE.KL! gespeichert.")
        self.key("Enter")
        # The screen's PNG is named for the picture it shows and the moment; the status line
        # names what was given.
        self.bar("Herunterladen")
        shot = re.compile(r"WOLKE-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.png$")
        names = wait_for(lambda: (lambda n: n if "WOLKE.KL!" in n and any(map(shot.match, n))
                                  else None)(os.listdir(downloads)), "the downloads")
        png = next(name for name in names if shot.match(name))
        wait_for(lambda: "Heruntergeladen: WOLKE.KL!" in message() and png in message(),
                 "the download's notice")
        with open(os.path.join(downloads, "WOLKE.KL!"), "rb") as f:
            saved = f.read()
        self.assertEqual(saved[:5], struct.pack("<HHB", 9, 2, 255))
        self.assertIn(struct.pack("<HHB", 320, 400, 15), saved)
        width, height, rows = wait_for(
            lambda: self.png_if_complete(os.path.join(downloads, png)), "the PNG")
        self.assertEqual((width, height), (640, 480))
        self.assertEqual(rows[400][320], PALETTE[WHITE])
        self.assertEqual(rows[100][50], PALETTE[14])

        # After a reload the newest stored picture, not the last by name.
        self.save_as("Abend")
        self.key("Enter")
        self.start()
        self.bar("Herunterladen")
        wait_for(lambda: "ABEND.KL!" in os.listdir(downloads), "the newest stored picture")
        with open(os.path.join(downloads, "ABEND.KL!"), "rb") as f:
            self.assertEqual(f.read(), saved)

    @staticmethod
    def png_if_complete(path):
        try:
            with open(path, "rb") as f:
                data = f.read()
            return png_pixels(data) if data.endswith(b"IEND\xaeB`\x82") else None
        except (OSError, zlib.error, struct.error):
            return None

    def test_a_refused_storage_write_keeps_the_earlier_picture(self):
        earlier = self.stroke_saved("See", "SEE.KL!")
        # The browser's database refuses the writes (as when its quota is used up: the
        # transaction ends without committing): the save's own error box, for a picture saved
        # over and for a new one.
        self.browser.evaluate("""(() => {
            const open = window.testTransaction = IDBDatabase.prototype.transaction;
            IDBDatabase.prototype.transaction = function (...args) {
              const transaction = open.apply(this, args);
              if (args[1] === 'readwrite') queueMicrotask(() => transaction.abort());
              return transaction;
            };
        })()""")
        self.stroke([(100, 300), (400, 300)])
        for name, words in (("See", "SEE.KL!: Kein Platz mehr."),
                            ("Neu", "NEU.KL!: Kein Platz mehr.")):
            self.save_as(name)
            wait_for(self.error_box_shown, "the save's error box for " + name)
            self.assertEqual(self.status(), words)
            self.key("Enter")
        # The next write the database takes carries neither refused picture with it.
        self.browser.evaluate("IDBDatabase.prototype.transaction = window.testTransaction")
        self.save_as("Tal")
        self.key("Enter")
        wait_for(lambda: "TAL.KL!" in self.stored_names(), "the accepted save")
        self.assertNotIn("NEU.KL!", self.stored_names())
        self.assertEqual(self.stored_file("SEE.KL!"), earlier)
        self.browser.open(self.server.url + "index.html")
        self.helpers()
        self.wait_greeting()
        self.acknowledge_greeting()
        self.load_first()
        self.wait_pixels([(125, 100)], WHITE, "the earlier picture")
        self.assertEqual(self.pixels([(250, 300)]), [0])

    def test_a_start_reads_no_picture_until_one_is_opened(self):
        self.start()
        self.acknowledge_greeting()
        self.stroke([(100, 100), (150, 100)])
        self.wait_pixels([(125, 100)], WHITE, "the stroke")
        for name in ("Eins", "Zwei"):
            self.save_as(name)
            self.key("Enter")
        # Every request of the database that gives a file's contents, counted from the start.
        script = self.browser.page("Page.addScriptToEvaluateOnNewDocument", source="""
            window.testReads = 0;
            for (const kind of [IDBObjectStore, IDBIndex]) {
              for (const name of ['get', 'getAll', 'openCursor']) {
                const read = kind.prototype[name];
                kind.prototype[name] = function (...args) {
                  ++window.testReads;
                  return read.apply(this, args);
                };
              }
            }""")["identifier"]
        self.addCleanup(lambda: self.browser.page("Page.removeScriptToEvaluateOnNewDocument",
                                                  identifier=script))
        self.start()
        self.acknowledge_greeting()
        self.assertEqual(self.browser.evaluate("window.testReads"), 0)
        self.load_first()
        self.wait_pixels([(125, 100)], WHITE, "the picture opened")
        self.assertEqual(self.browser.evaluate("window.testReads"), 1)

    def test_an_upload_that_cannot_be_read_says_so(self):
        self.start()
        self.acknowledge_greeting()
        self.browser.evaluate("""window.testRejections = 0;
            window.addEventListener('unhandledrejection', () => ++window.testRejections);
            File.prototype.arrayBuffer = () =>
                Promise.reject(new DOMException('gone', 'NotReadableError'));""")
        folder = tempfile.mkdtemp(prefix="kleckso-uploads-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "weg.kl!")
        with open(path, "wb") as f:
            f.write(picture_file([(1, 1, 15)]))
        document = self.browser.page("DOM.getDocument")["root"]["nodeId"]
        node = self.browser.page("DOM.querySelector", nodeId=document,
                                 selector="input[type=file]")["nodeId"]
        self.browser.page("DOM.setFileInputFiles", nodeId=node, files=[path])
        text = wait_for(lambda: (lambda t: t if "weg.kl!" in t else None)(self.browser.evaluate(
            "document.getElementById('message').textContent")), "the upload's message")
        self.assertIn("nicht gelesen", text)
        self.assertEqual(self.browser.evaluate("window.testRejections"), 0)
        self.assertNotIn("WEG.KL!", self.stored_names())


class Recording(PageCase):
    def test_a_session_recorded_on_the_page_replays_to_the_same_screen(self):
        if not PROGRAM or not os.access(PROGRAM, os.X_OK):
            self.skipTest("no desktop program to replay with (KLECKSO_BINARY)")
        downloads = tempfile.mkdtemp(prefix="kleckso-downloads-")
        self.addCleanup(shutil.rmtree, downloads, True)
        self.browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        self.start("?aufnahme=sitzung")
        self.acknowledge_greeting()
        self.stroke([(100, 300), (140, 300), (140, 340), (180, 380)])
        self.wait_pixels([(120, 300), (160, 360)], WHITE, "the stroke")
        self.stroke_in_a_picked_colour()
        # A colour of the page's strip reaches the recording as the picker's own keys.
        self.bar("Farbe gelb")
        self.wait_state("yellow picked", box="", colour=14)
        self.stroke([(100, 440), (200, 440)])
        self.wait_pixels([(150, 440)], 14, "a stroke in the strip's yellow")

        # F12 is the recording's shot key, not the browser's developer tools.
        self.browser.evaluate("window.testPrevented = {}; window.addEventListener('keydown',"
                              " (e) => { window.testPrevented[e.key] = e.defaultPrevented; });")
        self.key("F12")
        # The shot and the script that names it reach the browser's storage while the program
        # waits, without a save.
        shot = wait_for(lambda: self.stored_file("sitzung-1.png"), "the shot in the storage")
        stored = wait_for(lambda: (lambda s: s if s and b"shot sitzung-1.png\n" in s else None)(
            self.stored_file("sitzung.script")), "the recording in the storage")
        self.assertTrue(self.browser.evaluate("window.testPrevented")["F12"])
        self.assertTrue(stored.startswith(b"seed "), stored[:40])

        width, height, page_rows = png_pixels(shot)
        self.assertEqual((width, height), (640, 480))
        canvas = self.pixels([(120, 300), (150, 420), (150, 440), (50, 50)])
        self.assertEqual(canvas, [WHITE, LIGHT_RED, 14, 0])
        self.assertEqual([page_rows[300][120], page_rows[420][150], page_rows[440][150],
                          page_rows[50][50]],
                         [PALETTE[WHITE], PALETTE[LIGHT_RED], PALETTE[14], PALETTE[0]])

        # "Herunterladen" offers the recording too, and its shot.
        self.bar("Herunterladen")
        downloaded = wait_for(lambda: self.file_if_ends(os.path.join(downloads, "sitzung.script"),
                                                        b"\n"), "the recording's download")
        self.assertTrue(downloaded.startswith(stored) or stored.startswith(downloaded))
        shot_path = os.path.join(downloads, "sitzung-1.png")
        self.assertEqual(wait_for(lambda: self.file_if_ends(shot_path, b"IEND\xaeB`\x82"),
                                  "the shot's download"),
                         shot)

        # A tab closed in the middle of the session leaves the recording in the storage; the page
        # opened again without aufnahme= gives it with "Herunterladen", and the desktop program
        # replays it headless to the same screen at the shot.
        self.browser.restart()
        later = tempfile.mkdtemp(prefix="kleckso-downloads-")
        self.addCleanup(shutil.rmtree, later, True)
        self.browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=later)
        self.start()
        kept = self.stored_file("sitzung.script")
        self.assertTrue(kept.startswith(stored), kept[-80:])
        self.bar("Herunterladen")
        script = os.path.join(later, "sitzung.script")
        self.assertEqual(wait_for(lambda: self.file_if_ends(script, b"\n"),
                                  "the closed tab's recording"), kept)
        replay = tempfile.mkdtemp(prefix="kleckso-replay-")
        self.addCleanup(shutil.rmtree, replay, True)
        environment = dict(os.environ, KLECKSO_DISPLAY="headless", KLECKSO_SCRIPT=script)
        environment.pop("KLECKSO_RECORD", None)
        subprocess.run([PROGRAM], cwd=replay, env=environment, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        with open(os.path.join(replay, "sitzung-1.png"), "rb") as f:
            self.assertEqual(png_pixels(f.read()), (width, height, page_rows))

    @staticmethod
    def file_if_ends(path, ending):
        try:
            with open(path, "rb") as f:
                data = f.read()
            return data if data.endswith(ending) else None
        except OSError:
            return None


class Outside(PageCase):
    """Files and names from outside the page: the page takes a PNG as the converter takes it, and
    a session never records over an earlier one."""

    def message(self):
        return self.browser.evaluate("document.getElementById('message').textContent")

    def test_a_png_becomes_the_picture_the_converter_makes_of_it(self):
        if not CONVERTER or not os.access(CONVERTER, os.X_OK):
            self.skipTest("no converter to compare with (KLECKSO_CONVERT)")
        self.start()
        self.acknowledge_greeting()
        folder = tempfile.mkdtemp(prefix="kleckso-uploads-")
        self.addCleanup(shutil.rmtree, folder, True)

        def stripes(x, y):  # a row that differs from its neighbours shows rows out of place
            v = (x // 40 % 16 if y % 50 != 7 else (x + y) % 16) * 17
            return (v, 255 - v, v // 2)

        def ramp(x, y):
            return (x * 255 // 639,) * 3

        cases = [
            ("Zeilen.png", "16-bit and interlaced",
             png_file(640, 350, lambda x, y: [v * 257 for v in stripes(x, y)], 16, True)),
            ("Gamma.png", "with a gamma chunk",
             png_file(640, 200, ramp, before=[(b"gAMA", struct.pack(">I", 100000))])),
            ("Notiz.png", "with a text chunk of 200 KB",
             png_file(640, 200, ramp, before=[(b"tEXt", b"parameters\0" + b"x" * 200000),
                                              (b"tEXt", b"KLECKSO header\x004 0")])),
        ]
        for name, what, data in cases:
            with self.subTest(what):
                path = self.upload(folder, name, data)
                stored = name[:-4].upper() + ".KL!"
                wait_for(lambda: stored in self.message(), "the upload's notice")
                converted = os.path.join(folder, stored)
                subprocess.run([CONVERTER, path, converted], check=True, timeout=60)
                with open(converted, "rb") as f:
                    self.assertTrue(self.stored_file(stored) == f.read(),
                                    "not the converter's picture")

    def test_a_new_session_never_records_over_an_earlier_one(self):
        self.start("?aufnahme=sitzung")
        self.acknowledge_greeting()
        self.stroke([(100, 300), (200, 300)])
        self.wait_pixels([(150, 300)], WHITE, "the stroke")
        earlier = wait_for(lambda: (lambda s: s if s and b"press" in s else None)(
            self.stored_file("sitzung.script")), "the recording in the storage")
        for start_again in ("reload", "Neu starten"):
            with self.subTest(start_again):
                if start_again == "reload":
                    self.start("?aufnahme=sitzung")
                else:
                    self.bar("Quit")
                    self.bar("J")
                    wait_for(lambda: self.count(GREY, 250, 229, 390, 249) > 100, "the farewell")
                    self.key("Enter")
                    wait_for(lambda: self.browser.evaluate(
                        "document.body.classList.contains('ended')"), "the end page")
                    self.bar("Neu starten")
                    wait_for(lambda: self.browser.evaluate(
                        "document.readyState === 'complete' && typeof window.klecksoPage"
                        " === 'object' && !document.body.classList.contains('ended')"),
                        "a new start")
                    self.helpers()
                    self.wait_greeting()
                free = "sitzung-2.script" if start_again == "reload" else "sitzung-3.script"
                self.assertIn(free, self.message())
                self.acknowledge_greeting()
                wait_for(lambda: self.stored_file(free), "the new session's recording")
                self.assertTrue(self.stored_file("sitzung.script").startswith(earlier))


class Timelapse(PageCase):
    def test_the_film_of_the_session_is_the_desktop_programs_and_leaves_the_screen_alone(self):
        if not TIMELAPSE or not os.access(TIMELAPSE, os.X_OK):
            self.skipTest("no desktop kleckso-timelapse to compare with (KLECKSO_TIMELAPSE_BINARY)")
        downloads = tempfile.mkdtemp(prefix="kleckso-downloads-")
        self.addCleanup(shutil.rmtree, downloads, True)
        self.browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        # Without aufnahme= the session is recorded in memory, for its film.
        self.start()
        self.acknowledge_greeting()
        self.stroke([(100, 300), (140, 300), (140, 340), (180, 380)])
        self.wait_pixels([(120, 300), (160, 360)], WHITE, "the stroke")
        self.stroke_in_a_picked_colour()
        # The controls are the page's: a pointer over them is not the program's, so once the
        # program waits, the recording is what the film worker will get.
        read = ("(() => { const s = window.klecksoPage.session();"
                " const b = s.FS.readFile(s.recording);"
                " return btoa(String.fromCharCode(...b)); })()")
        recording = base64.b64decode(wait_for(
            lambda: (lambda r: r if base64.b64decode(r).endswith(b"idle\n") else None)(
                self.browser.evaluate(read)), "the recording up to the program's wait"))
        self.browser.evaluate("window.testMessages = []; new MutationObserver(() =>"
                              " window.testMessages.push(document.getElementById('message')"
                              ".textContent)).observe(document.getElementById('message'),"
                              " { childList: true, characterData: true, subtree: true });")
        before = self.pixels([(120, 300), (150, 420), (50, 50), (400, 100)])
        self.bar("Zeitraffer")

        def films():
            return [n for n in os.listdir(downloads) if n.endswith(".gif")
                    and not n.endswith(".crdownload")]
        try:
            name = wait_for(lambda: (films() or [None])[0], "the film's download")
        except Timeout:
            self.fail("no film; the page said %r" % self.browser.evaluate("window.testMessages"))
        self.assertRegex(name, r"^KLECKSO-\d{8}-\d{4}\.gif$")
        path = os.path.join(downloads, name)
        film = wait_for(lambda: self.file_if_ends(path, b";"), "the whole film")
        messages = self.browser.evaluate("window.testMessages")
        self.assertTrue(any(re.fullmatch(r"Zeitraffer: \d+ %", m) for m in messages), messages)
        # Then the status line offers the film: a link that downloads the same film again.
        offered = wait_for(lambda: self.browser.evaluate(
            "(() => { const a = document.querySelector('#message a[download]');"
            " return a && { name: a.download, text: document.getElementById('message')"
            ".textContent, href: a.href }; })()"), "the film offered in the status line")
        self.assertEqual(offered["name"], name)
        self.assertEqual(offered["text"], "Zeitraffer fertig: " + name)
        again = self.browser.evaluate(
            "fetch(%s).then((r) => r.arrayBuffer()).then((b) =>"
            " btoa(String.fromCharCode(...new Uint8Array(b))))" % json.dumps(offered["href"]),
            await_promise=True)
        self.assertTrue(base64.b64decode(again) == film, "the offered film is the downloaded one")
        # The program's screen is as it was, and the program goes on. The recording as the film
        # was made of it may have gained a clock comment since it was read above.
        self.assertEqual(self.pixels([(120, 300), (150, 420), (50, 50), (400, 100)]), before)
        recording = base64.b64decode(self.browser.evaluate(read))
        self.stroke([(300, 100), (400, 100)])
        self.wait_pixels([(350, 100)], LIGHT_RED, "a stroke after the film")

        work = tempfile.mkdtemp(prefix="kleckso-film-")
        self.addCleanup(shutil.rmtree, work, True)
        with open(os.path.join(work, "sitzung.script"), "wb") as f:
            f.write(recording)
        subprocess.run([TIMELAPSE, "sitzung.script", "film.gif"], cwd=work, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(os.path.join(work, "film.gif"), "rb") as f:
            self.assertTrue(f.read() == film, "the page's film differs from the program's")

    file_if_ends = staticmethod(Recording.file_if_ends)


class Offline(PageCase):
    def test_the_page_opens_without_a_network_after_one_visit(self):
        self.start()
        wait_for(lambda: self.browser.evaluate(
            "navigator.serviceWorker.controller !== null"), "the service worker")
        manifest = self.browser.evaluate(
            "fetch('manifest.webmanifest').then((r) => r.json())", await_promise=True)
        self.assertEqual(manifest["name"], "KLECKSO!")
        self.assertTrue(any(icon["sizes"] == "192x192" for icon in manifest["icons"]))
        self.server.close()
        self.browser.page("Network.emulateNetworkConditions", offline=True, latency=0,
                          downloadThroughput=-1, uploadThroughput=-1)
        self.browser.open(self.server.url + "index.html")
        self.helpers()
        self.wait_greeting()
        self.server = Server(PAGE)  # for the cleanup


class Refusal(PageCase):
    console_may_complain = True

    def test_a_page_that_cannot_start_says_why_in_german(self):
        cases = [
            ("no WebAssembly", "delete window.WebAssembly;", "", "WebAssembly"),
            ("storage refused",
             "IDBFactory.prototype.open = () => {"
             " throw new DOMException('no', 'SecurityError'); };",
             "", "Speicher"),
            # A recording's name from the address stays a file of the picture folder.
            ("a recording in another folder", "", "?aufnahme=..%2Fsitzung", "kein Dateiname"),
            ("a recording named as the folder above", "", "?aufnahme=..", "kein Dateiname"),
            ("a recording without a name", "", "?aufnahme=", "kein Dateiname"),
        ]
        for what, breakage, query, word in cases:
            script = self.browser.page("Page.addScriptToEvaluateOnNewDocument",
                                       source=breakage)["identifier"]
            self.browser.open(self.server.url + "index.html" + query)
            text = wait_for(lambda: self.browser.evaluate(
                "document.getElementById('message').textContent"), what + ": a message")
            self.assertIn("kann hier nicht starten", text, what)
            self.assertIn(word, text, what)
            self.browser.page("Page.removeScriptToEvaluateOnNewDocument", identifier=script)

    def test_a_script_of_another_build_does_not_start(self):
        folder = tempfile.mkdtemp(prefix="kleckso-page-")
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copytree(PAGE, folder, dirs_exist_ok=True)
        path = os.path.join(folder, "kleckso.js")
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(re.sub(r'KlecksoProgram\.version="\w+"', 'KlecksoProgram.version="0"', text))
        other = Server(folder)
        self.addCleanup(other.close)
        self.browser.open(other.url + "index.html")
        text = wait_for(lambda: self.browser.evaluate(
            "document.getElementById('message').textContent"), "a message")
        self.assertIn("kann hier nicht starten", text)
        self.assertIn("Versionen", text)


class Ending(PageCase):
    def test_the_end_page_and_a_new_start(self):
        self.start()
        self.acknowledge_greeting()
        self.bar("Quit")
        self.bar("J")
        wait_for(lambda: self.count(GREY, 250, 229, 390, 249) > 100, "the farewell")
        self.key("Enter")
        wait_for(lambda: self.browser.evaluate("document.body.classList.contains('ended')"),
                 "the end page")
        restart = self.browser.evaluate(
            "(() => { const b = [...document.querySelectorAll('button')].find("
            "(b) => b.textContent === 'Neu starten'); return b && b.offsetParent !== null; })()")
        self.assertTrue(restart)
        self.assertIn("brightness", self.browser.evaluate(
            "getComputedStyle(document.getElementById('screen')).filter"))
        self.bar("Neu starten")
        wait_for(lambda: self.browser.evaluate(
            "document.readyState === 'complete' && !document.body.classList.contains('ended')"
            " && typeof window.klecksoPage === 'object'"), "a new start")
        self.helpers()
        self.wait_greeting()


class Classroom(PageCase):
    """The classroom settings from the address and from a kleckso.conf beside the page."""

    def visible(self, text):
        return self.browser.evaluate(
            "(() => { const b = [...document.querySelectorAll('button')].find("
            "(b) => b.textContent === %r); return !!b && b.offsetParent !== null; })()" % text)

    def test_undo_and_print_controls_and_the_settings_file(self):
        # Without settings the page has neither control.
        self.start()
        self.assertFalse(self.visible("R\u00fcckg\u00e4ngig"))
        self.assertFalse(self.visible("Drucken"))

        self.start("?r%C3%BCckg%C3%A4ngig=ja&drucken=ja")
        self.assertTrue(self.visible("Drucken"))
        self.acknowledge_greeting()
        self.stroke([(100, 100), (200, 100)])
        self.wait_pixels([(150, 100)], WHITE, "the stroke")
        self.bar("R\u00fcckg\u00e4ngig")
        self.wait_pixels([(150, 100)], 0, "the stroke undone")
        # The print style holds the canvas alone.
        self.browser.page("Emulation.setEmulatedMedia", media="print")
        shown = self.browser.evaluate(
            "['controls', 'screen', 'message'].map((id) => getComputedStyle("
            "document.getElementById(id)).display)")
        self.browser.page("Emulation.setEmulatedMedia", media="")
        self.assertEqual(shown, ["none", "block", "none"])

        # "Drucken" asks the program: the browser prints the canvas on the paper's ground (the
        # screen's black white, a stroke's white black) under the picture's name, the screen
        # comes back, and the pause refuses the next print with its seconds left.
        self.stroke([(100, 140), (200, 140)])
        self.wait_pixels([(150, 140)], WHITE, "a stroke to print")
        self.browser.evaluate(
            "window.printed = []; window.print = () => window.printed.push("
            "[document.title, window.testPixels([[10, 10], [150, 140]])])")
        self.bar("Drucken")
        printed = wait_for(lambda: self.browser.evaluate("window.printed[0]"), "a print")
        self.assertRegex(printed[0], r"^KLECKSO ohne Namen +\d\d\.\d\d\.\d{4}$")
        self.assertEqual(printed[1], [WHITE, 0])
        self.wait_pixels([(150, 140)], WHITE, "the screen again")
        self.assertEqual(self.pixels([(10, 10)]), [0])
        message = "document.getElementById('message').textContent"
        wait_for(lambda: self.browser.evaluate(message) == "Zum Drucken gegeben: ohne Namen",
                 "the print told")
        self.bar("Drucken")
        told = wait_for(lambda: re.fullmatch(
            "Nicht gedruckt: Der n\u00e4chste Druck geht erst in (59|60) s",
            self.browser.evaluate(message)), "the pause told")
        self.assertTrue(told)
        self.assertEqual(self.browser.evaluate("window.printed.length"), 1)

        # The school's file beside the page, and the address over it: one step of undo, and
        # Quit without its question.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        page = os.path.join(folder, "page")
        shutil.copytree(PAGE, page)
        with open(os.path.join(page, "kleckso.conf"), "w", encoding="utf-8") as conf:
            conf.write("# Klasse 1b\nr\u00fcckg\u00e4ngig = ja\nschritte = 3\nende = nein\n")
        self.server.close()
        self.server = Server(page)
        self.start("?schritte=1")
        self.acknowledge_greeting()
        self.stroke([(100, 100), (200, 100)])
        self.wait_pixels([(150, 100)], WHITE, "the first stroke")
        self.stroke([(100, 200), (200, 200)])
        self.wait_pixels([(150, 200)], WHITE, "the second stroke")
        self.bar("R\u00fcckg\u00e4ngig")
        self.wait_pixels([(150, 200)], 0, "the second stroke undone")
        self.bar("R\u00fcckg\u00e4ngig")
        self.bar("Quit")
        self.stroke([(100, 300), (200, 300)])
        self.wait_pixels([(150, 300)], WHITE, "a stroke after Quit: no question")
        self.assertEqual(self.pixels([(150, 100)]), [WHITE], "only one step back")

        # A setting the program does not know stops the page with the reason.
        self.browser.open(self.server.url + "index.html?farbe=rot")
        text = wait_for(lambda: self.browser.evaluate(
            "document.getElementById('message').textContent"), "a message")
        self.assertIn('unbekannte Einstellung "farbe"', text)
        # A bad value is told in German, its sharp s whole on the page.
        self.browser.open(self.server.url + "index.html?druckgrund=grau")
        text = wait_for(lambda: self.browser.evaluate(
            "document.getElementById('message').textContent"), "a message")
        self.assertIn('druckgrund: "grau" ist weder wei\u00df noch schwarz', text)

    def test_what_the_school_locks_the_address_cannot_change(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        page = os.path.join(folder, "page")
        shutil.copytree(PAGE, page)
        with open(os.path.join(page, "kleckso.conf"), "w", encoding="utf-8") as conf:
            conf.write("sperren = ende, drucken\ndrucken = ja\nende = nein\n"
                       "r\u00fcckg\u00e4ngig = ja\n")
        self.server.close()
        self.server = Server(page)
        # Locked: print stays on and Quit asks nothing; not locked: the address turns undo off.
        self.start("?drucken=nein&ende=ja&rueckgaengig=nein")
        self.assertTrue(self.visible("Drucken"))
        self.assertFalse(self.visible("R\u00fcckg\u00e4ngig"))
        self.acknowledge_greeting()
        self.bar("Quit")
        self.stroke([(100, 300), (200, 300)])
        self.wait_pixels([(150, 300)], WHITE, "a stroke after Quit: no question")


class Storage(PageCase):
    """The browser's storage shared with another tab of the profile, and storage that vanishes
    under the running page."""

    def test_two_tabs_of_one_recording_name_record_apart(self):
        # The first tab has read the stored names, while there were none, and is held there.
        first = self.browser.session
        self.browser.page("Page.addScriptToEvaluateOnNewDocument", source=HOLD_STORED_NAMES)
        self.browser.open(self.server.url + "index.html?aufnahme=kurs")
        wait_for(lambda: self.browser.evaluate("window.namesAsked === true"), "the names asked")
        # The second starts meanwhile and records under the name.
        self.browser.new_tab()
        self.start("?aufnahme=kurs")
        self.acknowledge_greeting()
        self.stroke([(100, 300), (200, 300)])
        self.wait_pixels([(150, 300)], WHITE, "the second tab's stroke")
        other = wait_for(lambda: (lambda s: s if s and b"press" in s else None)(
            self.stored_file("kurs.script")), "the second tab's recording")
        # The first goes on with names that know nothing of it: the storage does.
        self.browser.switch_to(first)
        self.browser.evaluate("window.releaseNames()")
        self.helpers()
        self.wait_greeting()
        self.assertIn("kurs-2.script", self.status())
        self.acknowledge_greeting()
        self.stroke([(100, 100), (200, 100)])
        self.wait_pixels([(150, 100)], WHITE, "the first tab's stroke")
        wait_for(lambda: b"press" in (self.stored_file("kurs-2.script") or b""),
                 "the first tab's recording")
        self.assertTrue(self.stored_file("kurs.script").startswith(other))
        self.assertNotIn(b"100 100", self.stored_file("kurs.script"))

    def saved_in_another_tab(self, name, stored):
        """This tab started, then a picture saved in another, which stored names it; back in
        this tab, the bytes the other stored."""
        first = self.browser.session
        self.start()
        self.acknowledge_greeting()
        self.browser.new_tab()
        saved = self.stroke_saved(name, stored)
        self.browser.switch_to(first)
        return saved

    def test_an_upload_in_one_tab_keeps_the_picture_another_saved(self):
        uploads = tempfile.mkdtemp(prefix="kleckso-uploads-")
        self.addCleanup(shutil.rmtree, uploads, True)
        saved = self.saved_in_another_tab("Haus", "HAUS.KL!")
        # The first tab's folder has no HAUS.KL!; the storage has, and the upload takes the
        # next name.
        upload = picture_file([(10, 10, 4)])
        self.upload(uploads, "haus.kl!", upload)
        wait_for(lambda: "hochgeladen" in self.status(), "the upload")
        self.assertTrue(self.status().startswith("HAUS1.KL! hochgeladen"), self.status())
        self.assertEqual(self.stored_file("HAUS.KL!"), saved)
        self.assertEqual(self.stored_file("HAUS1.KL!"), upload)

    def test_a_save_under_a_name_another_tab_took_meanwhile_keeps_the_other_picture(self):
        other = self.saved_in_another_tab("Berg", "BERG.KL!")
        self.stroke([(100, 300), (400, 300)])
        self.wait_pixels([(250, 300)], WHITE, "the first tab's stroke")
        self.save_as("Berg")
        wait_for(self.error_box_shown, "the save's error box")
        self.assertEqual(self.status(), "BERG.KL!: Den Namen hat inzwischen eine andere Datei.")
        self.key("Enter")
        self.wait_state("the box closed", box="", unsaved=True)
        self.assertEqual(self.stored_file("BERG.KL!"), other)

    def test_a_picture_whose_bytes_vanished_is_missing_and_the_drawing_stays_unsaved(self):
        self.stroke_saved("See", "SEE.KL!")
        # Listed at the next start, then its entry removed (another tab, eviction).
        self.start()
        self.acknowledge_greeting()
        self.bar("Laden")
        self.wait_pixels([(30, 22), (270, 38)], GREY, "the load browser")
        self.browser.evaluate("""new Promise((resolve) => {
            const open = indexedDB.open('/bilder');
            open.onsuccess = () => {
              const remove = open.result.transaction('FILE_DATA', 'readwrite')
                .objectStore('FILE_DATA').delete('/bilder/SEE.KL!');
              remove.onsuccess = () => { open.result.close(); resolve(); };
            };
        })""", await_promise=True)
        self.key("Escape")
        self.wait_state("the load browser closed", box="")
        self.stroke([(100, 300), (400, 300)])
        self.wait_state("the drawing unsaved", unsaved=True)
        self.load_first()
        wait_for(self.error_box_shown, "the file error box")
        self.assertEqual(self.status(), "SEE.KL!: Nicht gefunden.")
        self.key("Enter")
        self.wait_state("the box closed", box="")
        self.assertTrue(self.browser.evaluate("window.klecksoPage.programState.unsaved"))
        self.assertEqual(self.pixels([(250, 300)]), [WHITE])

    def test_storage_cleared_while_the_page_runs(self):
        self.start()
        self.acknowledge_greeting()
        self.stroke([(100, 100), (150, 100)])
        self.wait_pixels([(125, 100)], WHITE, "the stroke")
        origin = self.server.url.rstrip("/")
        # The site's storage cleared: the page opens its database again, and the save is kept.
        self.browser.page("Storage.clearDataForOrigin", origin=origin, storageTypes="indexeddb")
        self.save_as("Nach")
        self.key("Enter")
        self.assertEqual(self.status(), "NACH.KL! gespeichert.")
        self.assertIn("NACH.KL!", self.stored_names())
        # Cleared where the browser then gives no storage at all: the page says so, and a save
        # says why it failed.
        self.browser.evaluate(
            "indexedDB.open = () => { throw new DOMException('no', 'UnknownError'); }")
        self.browser.page("Storage.clearDataForOrigin", origin=origin, storageTypes="indexeddb")
        wait_for(lambda: "nicht mehr da" in self.status(), "the storage gone")
        self.assertTrue(self.status().startswith("Der Speicher des Browsers f\u00fcr Bilder"))
        self.save_as("Weg")
        wait_for(self.error_box_shown, "the save's error box")
        self.assertEqual(self.status(), "WEG.KL!: Der Speicher ist nicht mehr da.")
        self.key("Enter")


CASES = {"drawing": Drawing, "keyboardless": Keyboardless, "pictures": Pictures,
         "offline": Offline, "ending": Ending, "refusal": Refusal, "recording": Recording,
         "outside": Outside, "layout": Layout, "touch": Touch, "keyboard": Keyboard,
         "access": Access, "leaving": Leaving, "timelapse": Timelapse,
         "classroom": Classroom, "storage": Storage}

# CTest's code for a test that could not run here.
SKIPPED = 77


def missing_for_the_page(page):
    if not shutil.which("chromium"):
        return "chromium is not installed (scripts/setup.sh installs it)"
    if not os.path.exists(os.path.join(page, "index.html")):
        return "no page in %s (scripts/build-web.sh builds it; emscripten must be there)" % page
    return None


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[2] not in CASES:
        sys.exit("usage: page_test.py PAGE_FOLDER {%s} [SCREENSHOT]" % "|".join(CASES))
    PAGE = os.path.abspath(sys.argv[1])
    reason = missing_for_the_page(PAGE)
    if reason:
        print("skipped: " + reason)
        sys.exit(SKIPPED)
    SCREENSHOT = sys.argv[3] if len(sys.argv) > 3 else None
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(CASES[sys.argv[2]])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
