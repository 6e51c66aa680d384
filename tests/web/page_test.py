#!/usr/bin/python3
"""The web page in a real headless Chromium, driven with real input events over the DevTools
protocol; the canvas is read back. What the headless tests already check of the program itself
(the dialogs' own logic, the file formats) is checked here only as far as the page brings it:
its input, its canvas, its storage, its files in and out, its offline start and its end.

page_test.py PAGE_FOLDER CASE [SCREENSHOT]
"""

import base64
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
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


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
    def setUp(self):
        self.server = Server(PAGE)
        self.browser = Browser()
        self.addCleanup(self.server.close)
        self.addCleanup(self.browser.close)

    # --- the page ---

    def start(self, query=""):
        self.browser.open(self.server.url + "index.html" + query)
        self.helpers()
        self.wait_greeting()

    def helpers(self):
        wait_for(lambda: self.browser.evaluate("typeof window.klecksoPage") == "object",
                 "the page's script")
        self.browser.evaluate(PAGE_HELPERS)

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
        """The viewport point in the middle of screen pixel (x, y)."""
        rect = self.browser.evaluate(
            "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
            " const c = document.getElementById('screen');"
            " return [r.left, r.top, r.width, r.height, c.width, c.height]; })()")
        left, top, width, height, columns, rows = rect
        return left + (x + 0.5) * width / columns, top + (y + 0.5) * height / rows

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
    }

    def key(self, name):
        key, code, virtual, text = self.KEYS[name]
        self.browser.page("Input.dispatchKeyEvent", type="keyDown" if text else "rawKeyDown",
                          key=key, code=code, windowsVirtualKeyCode=virtual, text=text)
        self.browser.page("Input.dispatchKeyEvent", type="keyUp", key=key, code=code,
                          windowsVirtualKeyCode=virtual)

    def type_text(self, text):
        for ch in text:
            code = "Key" + ch.upper() if ch.isascii() and ch.isalpha() else ""
            self.browser.page("Input.dispatchKeyEvent", type="keyDown", key=ch, code=code,
                              text=ch, unmodifiedText=ch)
            self.browser.page("Input.dispatchKeyEvent", type="keyUp", key=ch, code=code)

    def bar(self, text):
        """Clicks the page's button with this visible text, as a person would."""
        box = self.browser.evaluate(
            "(() => { const b = [...document.querySelectorAll('button')].find("
            "(b) => b.textContent === %r && b.offsetParent !== null);"
            " if (!b) return null; const r = b.getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % text)
        self.assertIsNotNone(box, "no visible button " + text)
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
                let text = '';
                for (const b of get.result.contents) text += String.fromCharCode(b);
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

    def error_box_shown(self):
        return self.count(LIGHT_RED, 35, 31, 140, 39) > 20


class Drawing(PageCase):
    def test_screen_pointer_mouse_touch_chord_and_keys(self):
        self.start()
        browser = self.browser
        self.assertEqual(browser.evaluate("document.title"), "KLECKSO!")
        self.assertEqual(browser.evaluate("document.querySelectorAll('canvas').length"), 1)
        # The 4:3 frame, by a whole multiple, never blurred; the host pointer hidden over it.
        width, height, rendering, cursor = browser.evaluate(
            "(() => { const c = document.getElementById('screen'); const s = getComputedStyle(c);"
            " return [c.getBoundingClientRect().width, c.getBoundingClientRect().height,"
            " s.imageRendering, s.cursor]; })()")
        self.assertEqual((width * 3, width % 640), (height * 4, 0))
        self.assertEqual((rendering, cursor), ("pixelated", "none"))
        # The program's own arrow pointer at the centre: its white inside, its black outline.
        self.assertEqual(self.pixels([(320, 241), (322, 243)]), [WHITE, WHITE])
        self.acknowledge_greeting()

        # A mouse stroke, every reported position joined in white.
        self.stroke([(100, 300), (140, 300), (140, 340), (180, 380)])
        self.wait_pixels([(120, 300), (140, 320), (160, 360), (170, 370)], WHITE,
                         "the mouse stroke")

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


class Pictures(PageCase):
    def test_name_with_umlauts_survives_a_reload_and_loads_again(self):
        self.start()
        self.acknowledge_greeting()
        self.stroke([(300, 300), (360, 300)])
        self.wait_pixels([(330, 300)], WHITE, "the stroke")
        self.save_as("Bär")
        self.assertIn("B\u00c4R.KL!", self.stored_names())

        # A reload starts afresh with a black screen; the load browser finds the picture.
        self.browser.open(self.server.url + "index.html")
        self.helpers()
        self.wait_greeting()
        self.acknowledge_greeting()
        self.assertEqual(self.pixels([(330, 300)]), [0])
        self.load_first()
        self.wait_pixels([(330, 300), (300, 300), (360, 300)], WHITE, "the loaded picture")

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

    def test_uploads_and_downloads(self):
        downloads = tempfile.mkdtemp(prefix="kleckso-downloads-")
        self.addCleanup(shutil.rmtree, downloads, True)
        self.browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        self.start()
        self.acknowledge_greeting()
        uploads = tempfile.mkdtemp(prefix="kleckso-uploads-")
        self.addCleanup(shutil.rmtree, uploads, True)

        def upload(name, data):
            path = os.path.join(uploads, name)
            with open(path, "wb") as f:
                f.write(data)
            document = self.browser.page("DOM.getDocument")["root"]["nodeId"]
            node = self.browser.page("DOM.querySelector", nodeId=document,
                                     selector="input[type=file]")["nodeId"]
            self.browser.page("DOM.setFileInputFiles", nodeId=node, files=[path])

        def message():
            return self.browser.evaluate("document.getElementById('message').textContent")

        # A picture file goes into the folder as it is; the load browser finds it.
        picture = picture_file([(x, 100, 14) for x in range(50, 90)])
        upload("haus.kl!", picture)
        wait_for(lambda: "HAUS.KL!" in message(), "the upload's notice")
        self.assertIn("HAUS.KL!", self.stored_names())
        self.load_first()
        self.wait_pixels([(50, 100), (89, 100)], 14, "the uploaded picture")
        self.key("Enter")

        # A PNG is converted: the nearest of the sixteen colours.
        upload("Garten.png", png_rgb(640, 200, lambda x, y: (250, 80, 80) if 10 <= x < 20 else (0, 0, 0)))
        wait_for(lambda: "GARTEN.KL!" in message(), "the PNG upload's notice")
        self.assertIn("GARTEN.KL!", self.stored_names())

        # Bad files give the program's file error box, and nothing reaches the storage.
        before = sorted(self.stored_names())
        bad = [("kaputt.kl!", b"\x01\x02\x03\x04\x05"),          # no header
               ("kurz.kl!", picture_file([(1, 1, 15)]) + b"\x01"),  # a record cut short
               ("falsch.png", png_rgb(20, 10, lambda x, y: (255, 255, 255))),  # not a screen
               ("kein.png", b"\x89PNG\r\n\x1a\nnonsense")]
        for name, data in bad:
            upload(name, data)
            wait_for(self.error_box_shown, "the file error box for " + name)
            self.key("Enter")
            wait_for(lambda: not self.error_box_shown(), "the error box to close")
        self.assertEqual(sorted(self.stored_names()), before)

        # Download: the last saved picture file and the screen as PNG.
        self.stroke([(300, 400), (340, 400)])
        self.wait_pixels([(320, 400)], WHITE, "the stroke")
        self.save_as("wolke")
        self.key("Enter")
        self.bar("Herunterladen")
        wanted = {"WOLKE.KL!", "WOLKE.png"}
        wait_for(lambda: wanted <= set(os.listdir(downloads)), "the downloads")
        with open(os.path.join(downloads, "WOLKE.KL!"), "rb") as f:
            saved = f.read()
        self.assertEqual(saved[:5], struct.pack("<HHB", 9, 2, 255))
        self.assertIn(struct.pack("<HHB", 320, 400, 15), saved)
        width, height, rows = wait_for(
            lambda: self.png_if_complete(os.path.join(downloads, "WOLKE.png")), "the PNG")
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
        self.start()
        self.acknowledge_greeting()
        self.stroke([(100, 100), (150, 100)])
        self.wait_pixels([(125, 100)], WHITE, "the stroke")
        self.save_as("See")
        self.key("Enter")
        earlier = self.stored_file("SEE.KL!")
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
        for name in ("See", "Neu"):
            self.save_as(name)
            wait_for(self.error_box_shown, "the save's error box for " + name)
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
            File.prototype.arrayBuffer = () => Promise.reject(new DOMException('gone', 'NotReadableError'));""")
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
        canvas = self.pixels([(120, 300), (150, 420), (50, 50)])
        self.assertEqual(canvas, [WHITE, LIGHT_RED, 0])
        self.assertEqual([page_rows[300][120], page_rows[420][150], page_rows[50][50]],
                         [PALETTE[WHITE], PALETTE[LIGHT_RED], PALETTE[0]])

        # "Herunterladen" offers the recording too.
        self.bar("Herunterladen")
        downloaded = wait_for(lambda: self.file_if_ends(os.path.join(downloads, "sitzung.script"),
                                                        b"\n"), "the recording's download")
        self.assertTrue(downloaded.startswith(stored) or stored.startswith(downloaded))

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
    def test_a_page_that_cannot_start_says_why_in_german(self):
        cases = [
            ("no WebAssembly", "delete window.WebAssembly;", "", "WebAssembly"),
            ("storage refused",
             "IDBFactory.prototype.open = () => { throw new DOMException('no', 'SecurityError'); };",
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


CASES = {"drawing": Drawing, "keyboardless": Keyboardless, "pictures": Pictures, "offline": Offline, "ending": Ending,
         "refusal": Refusal, "recording": Recording}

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
