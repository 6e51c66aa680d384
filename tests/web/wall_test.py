#!/usr/bin/python3
"""The teacher's wall page in a real headless Chromium, reading a real nats-server. Seats are
the program's pupils where a case is about what a pupil shows, and messages made here where a
case is about what the wall makes of any seat's messages, hostile ones included.

wall_test.py PAGE_FOLDER CASE
"""

import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    from browser import Browser, Server, wait_for  # noqa: E402
except ImportError as error:  # python3-websocket, which scripts/setup.sh installs
    print("skipped: " + str(error))
    sys.exit(77)
import class_server  # noqa: E402
import page_test  # noqa: E402
from page_test import AXE, COLOUR_OF, picture_file, png_pixels, missing_for_the_page  # noqa: E402

PAGE = None
# The desktop program, for the headless pupils.
PROGRAM = os.environ.get("KLECKSO_BINARY")
KLASSE = "1b"
# The palette's colours as the canvas gives them, to palette indices.
COLOURS = str({"%d,%d,%d" % rgb: index for rgb, index in COLOUR_OF.items()}).replace("'", '"')


# ---- Messages as a seat sends them

def head(kind, session, sequence, rows=480, pointer=(0, 0, 0)):
    return b"KW" + bytes([1, kind]) + struct.pack("<QIHHHBB", session, sequence, rows,
                                                  pointer[0], pointer[1], pointer[2], 0)


def packed_rows(pixels, rows):
    """The screen's rows at 4 bits a pixel, PackBits coded in literal stretches."""
    out = bytearray()
    for y in range(rows):
        row = bytes((pixels[y * 640 + 2 * i] << 4) | pixels[y * 640 + 2 * i + 1]
                    for i in range(320))
        for at in range(0, 320, 128):
            chunk = row[at:at + 128]
            out.append(len(chunk) - 1)
            out += chunk
    return bytes(out)


def whole(session, sequence, pixels, rows=480):
    return head(2, session, sequence, rows) + packed_rows(pixels, rows)


def spans(session, sequence, items, rows=480):
    """items: (row, x, colours)."""
    body = struct.pack("<H", len(items))
    for row, x, colours in items:
        body += struct.pack("<HHH", row, x, len(colours))
        c = list(colours) + ([0] if len(colours) % 2 else [])
        body += bytes((c[i] << 4) | c[i + 1] for i in range(0, len(c), 2))
    return head(1, session, sequence, rows) + body


class Seat:
    """A seat of the class speaking the wire format itself, with its own credentials."""

    def __init__(self, server, name, session=0x1111):
        self.name, self.session, self.sequence = name, session, 0
        self.client = server.client(name)
        self.rows = 480
        self.pixels = [0] * (640 * 480)

    def subject(self, what):
        return "kleckso.%s.%s.%s" % (KLASSE, self.name, what)

    def send(self, data, bucket=False):
        self.client.publish(self.subject("frame"), data,
                            headers={"Nats-Msg-Id": "%016x-%d" % (self.session, self.sequence)})
        if bucket:
            self.client.publish("$KV.KLECKSO_%s.%s" % (KLASSE, self.name), data)

    def whole(self, rows=None):
        if rows:
            self.rows = rows
        self.sequence += 1
        self.send(whole(self.session, self.sequence, self.pixels, self.rows), bucket=True)

    def paint(self, items):
        for row, x, colours in items:
            for i, c in enumerate(colours):
                self.pixels[row * 640 + x + i] = c
        self.sequence += 1
        self.send(spans(self.session, self.sequence, items, self.rows))

    def here(self):
        self.client.publish(self.subject("here"), head(3, self.session, self.sequence))

    def gone(self):
        self.client.publish(self.subject("here"), head(4, self.session, self.sequence))

    def screen(self):
        return self.pixels[:640 * self.rows]


class WallCase(unittest.TestCase):
    seats = ("A", "B")

    def setUp(self):
        self.nats = class_server.ClassServer(KLASSE, self.seats, PAGE)
        self.addCleanup(self.nats.close)
        # The page without the class's settings beside it.
        self.server = Server(PAGE)
        self.addCleanup(self.server.close)
        self.browser = Browser()
        self.addCleanup(self.browser.close)
        self.addCleanup(self.check_console)

    def check_console(self):
        if not self.browser.socket:
            return
        self.browser.evaluate("0")
        self.assertEqual(self.browser.console_errors(), [])

    def wall_url(self, access=None):
        """The teacher's link as the class's server gave it, or with other credentials."""
        if not access:
            return self.nats.links["Wand"]
        return self.nats.page_url() + "wand.html?" + urllib.parse.urlencode({"zugang": access})

    def open_wall(self, access=None):
        self.browser.open(self.wall_url(access))

    def message(self):
        return self.browser.evaluate("document.getElementById('message').textContent")

    def tile(self, name):
        """The seat's canvas as palette indices (-1 for another colour), or None."""
        return self.browser.evaluate("""(() => {
            const c = document.querySelector('canvas[data-platz="%s"]');
            if (!c) return null;
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const colours = %s;
            const out = new Array(c.width * c.height);
            for (let i = 0; i < out.length; ++i) {
              const key = d[4 * i] + ',' + d[4 * i + 1] + ',' + d[4 * i + 2];
              out[i] = key in colours ? colours[key] : -1;
            }
            return out; })()""" % (name, COLOURS))

    def wait_tile(self, name, pixels, what):
        wait_for(lambda: self.tile(name) == pixels, what)

    def seats_shown(self):
        return self.browser.evaluate("window.klecksoWall ? window.klecksoWall.seats() : []")


class Lesson(WallCase):
    def test_a_late_wall_is_exact_from_the_bucket_and_the_stream_then_live(self):
        a, b = Seat(self.nats, "A", 0xA1), Seat(self.nats, "B", 0xB1)
        # An earlier session of A, whose screen the bucket no longer holds, must not show.
        a.pixels[5 * 640 + 5] = 9
        a.whole()
        a.paint([(6, 0, [9] * 100)])
        a.session, a.sequence, a.pixels = 0xA2, 0, [0] * (640 * 480)
        a.paint([(1, 1, [1])])  # spans of a session whose whole screen the wall never had
        a.pixels[:640] = [14] * 640
        a.whole()
        a.paint([(100, 300, [12] * 40), (101, 0, [2] * 640)])
        a.paint([(479, 639, [15])])
        b.whole(rows=350)
        b.paint([(349, 0, [10] * 3)])
        a.here()
        self.open_wall()
        self.wait_tile("A", a.screen(), "A's screen from the bucket and the stream")
        self.wait_tile("B", b.screen(), "B's screen of 350 rows")
        self.assertEqual(self.browser.evaluate(
            "document.querySelector('canvas[data-platz=\"B\"]').height"), 350)

        # Live: spans, a mode change, and a new start of the program.
        a.paint([(200, 10, [4, 5, 6])])
        b.whole(rows=480)
        b.paint([(479, 0, [3] * 640)])
        self.wait_tile("A", a.screen(), "A's live stroke")
        self.wait_tile("B", b.screen(), "B after its change of mode")
        a.session, a.sequence, a.pixels = 0xA3, 0, [7] * (640 * 480)
        a.whole()
        self.wait_tile("A", a.screen(), "A's new session")

        # A repeated or older message changes nothing; a gap asks the seat for a whole screen.
        ask = a.client
        ask.subscribe(a.subject("ask"))
        a.send(spans(a.session, a.sequence, [(0, 0, [1] * 10)]))
        a.send(spans(a.session, a.sequence - 1, [(0, 0, [1] * 10)]))
        a.sequence += 2
        a.send(spans(a.session, a.sequence, [(0, 0, [1] * 10)]))
        while True:
            got = ask.message()
            self.assertIsNotNone(got, "the wall asks A for a whole screen")
            if got[2] == b"whole":
                break
        a.whole()
        self.wait_tile("A", a.screen(), "A whole again")

    def test_which_seats_are_there(self):
        a, b = Seat(self.nats, "A"), Seat(self.nats, "B")
        a.whole()
        b.whole()
        self.open_wall()
        wait_for(lambda: len(self.seats_shown()) == 2, "both seats")
        a.here()
        wait_for(lambda: {s["name"]: s["here"] for s in self.seats_shown()} ==
                 {"A": True, "B": False}, "A there, B not")
        caption = self.browser.evaluate(
            "document.querySelector('canvas[data-platz=\"A\"]').parentElement.textContent")
        self.assertIn("verbunden", caption)
        a.gone()
        wait_for(lambda: not any(s["here"] for s in self.seats_shown()), "A gone")
        caption = self.browser.evaluate(
            "document.querySelector('canvas[data-platz=\"A\"]').parentElement.textContent")
        self.assertIn("nicht verbunden", caption)


class Hostile(WallCase):
    def test_malformed_and_flooding_messages_change_nothing_but_their_own_tile(self):
        a, b = Seat(self.nats, "A", 0xA1), Seat(self.nats, "B", 0xB1)
        a.pixels[10 * 640:11 * 640] = [12] * 640
        b.pixels[20 * 640:21 * 640] = [10] * 640
        a.whole()
        b.whole()
        self.open_wall()
        self.wait_tile("A", a.screen(), "A's screen")
        self.wait_tile("B", b.screen(), "B's screen")
        before_b = b.screen()
        good = spans(a.session, a.sequence + 1, [(0, 0, [1])])
        count = struct.pack("<H", 1)
        bad = [
            b"",
            b"XX" + good[2:],
            good[:2] + b"\x02" + good[3:],                       # version
            good[:3] + b"\x09" + good[4:],                       # kind
            good[:16] + struct.pack("<H", 300) + good[18:],      # rows
            good[:18] + struct.pack("<H", 640) + good[20:],      # pointer outside
            good[:-1],                                           # cut short
            good + b"\x00",                                      # trailing byte
            head(1, a.session, a.sequence + 1) + count + struct.pack("<HHH", 480, 0, 1) + b"\x10",
            head(1, a.session, a.sequence + 1) + count + struct.pack("<HHH", 0, 639, 2) + b"\x11",
            head(1, a.session, a.sequence + 1) + count + struct.pack("<HHH", 0, 0, 0),
            head(1, a.session, a.sequence + 1) + struct.pack("<H", 65535),
            # A whole screen that unpacks short, one that unpacks long, a run past its end.
            head(2, a.session, a.sequence + 1) + packed_rows(a.pixels, 479),
            head(2, a.session, a.sequence + 1) + packed_rows(a.pixels, 480) + b"\x00\x00",
            head(2, a.session, a.sequence + 1) + b"\x81",
            # Past the most a message may be.
            head(1, a.session, a.sequence + 1) + bytes(512 * 1024),
        ]
        for data in bad:
            a.send(data)
        # A flood of well-formed messages of its whole screen: the wall keeps up or drops A's
        # backlog, and B stays live meanwhile.
        flood = whole(a.session, 0, [5] * (640 * 480))
        for i in range(100):
            a.send(head(2, a.session, a.sequence + 1 + i) + flood[24:])
        b.paint([(30, 0, [14] * 640)])
        self.wait_tile("B", b.screen(), "B live beside the flood")
        self.assertNotEqual(before_b, b.screen())
        # Whatever A's flood left, a message of its own makes A exact again.
        a.sequence += 100
        a.pixels = [5] * (640 * 480)
        a.whole()
        self.wait_tile("A", a.screen(), "A after its flood")
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('canvas').length"), 2)


class Showing(WallCase):
    def test_beamer_by_click_and_enter_and_back_with_esc(self):
        a, b = Seat(self.nats, "A"), Seat(self.nats, "B")
        a.whole(rows=200)
        b.whole()
        self.open_wall()
        wait_for(lambda: len(self.seats_shown()) == 2, "both tiles")
        rect = "(() => { const r = document.querySelector('canvas[data-platz=\"%s\"]')" \
               ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()"
        left, top, width, height = self.browser.evaluate(rect % "A")
        self.assertAlmostEqual(width * 3 / 4, height, delta=1, msg="a 4:3 frame of 200 rows")

        def shown():
            return self.browser.evaluate(
                "document.body.classList.contains('beamer') &&"
                " document.querySelector('.seat.shown canvas').dataset.platz")

        cx, cy = left + width / 2, top + height / 2
        for kind in ("mousePressed", "mouseReleased"):
            self.browser.page("Input.dispatchMouseEvent", type=kind, x=cx, y=cy, button="left",
                              clickCount=1)
        wait_for(lambda: shown() == "A", "A for the projector")
        big = self.browser.evaluate(rect % "A")
        self.assertAlmostEqual(big[2], 1000, delta=1)
        self.assertAlmostEqual(big[3], 750, delta=1)
        self.assertEqual(self.browser.evaluate(
            "document.querySelector('canvas[data-platz=\"B\"]').getBoundingClientRect().width"), 0)
        self.key("Escape")
        wait_for(lambda: shown() is False, "the wall again")
        self.assertEqual(self.browser.evaluate(rect % "A"), [left, top, width, height])

        self.browser.evaluate("document.querySelector('canvas[data-platz=\"B\"]').focus()")
        self.key("Enter")
        wait_for(lambda: shown() == "B", "B by Enter")
        self.key("Escape")
        wait_for(lambda: shown() is False, "the wall after B")

    def key(self, name):
        codes = {"Enter": 13, "Escape": 27}
        for kind in ("keyDown", "keyUp"):
            self.browser.page("Input.dispatchKeyEvent", type=kind, key=name, code=name,
                              windowsVirtualKeyCode=codes[name])

    def test_einsammeln_gives_every_seats_picture_file_and_png(self):
        downloads = tempfile.mkdtemp(prefix="kleckso-downloads-")
        self.addCleanup(shutil.rmtree, downloads, True)
        self.browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        a, b = Seat(self.nats, "A"), Seat(self.nats, "B")
        for i in range(640 * 200):
            a.pixels[i] = (i // 640 + i % 640) % 16
        a.whole(rows=200)
        b.pixels[479 * 640 + 639] = 15
        b.whole()
        self.open_wall()
        self.wait_tile("A", a.screen(), "A")
        self.wait_tile("B", b.screen(), "B")
        self.browser.evaluate("[...document.querySelectorAll('button')]"
                              ".find((b) => b.textContent === 'Einsammeln').click()")
        name = wait_for(lambda: next((n for n in os.listdir(downloads) if n.endswith(".zip")),
                                     None), "the collection")
        self.assertRegex(name, r"^Klasse-1b-\d{8}-\d{4}\.zip$")
        path = os.path.join(downloads, name)
        with open(path, "rb") as f:
            archive = zipfile.ZipFile(io.BytesIO(f.read()))
        self.assertIsNone(archive.testzip())
        names = sorted(archive.namelist())
        self.assertEqual(len(names), 4)
        for seat in (a, b):
            picture = next(n for n in names if n.startswith(seat.name + "-") and n.endswith(".KL!"))
            png = next(n for n in names if n.startswith(seat.name + "-") and n.endswith(".png"))
            self.assertEqual(picture[:-4], png[:-4])
            self.assertEqual(picture_pixels(archive.read(picture)), (seat.rows, seat.screen()))
            width, height, rows = png_pixels(archive.read(png))
            self.assertEqual((width, height), (640, seat.rows))
            self.assertEqual([COLOUR_OF.get(p, -1) for row in rows for p in row], seat.screen())


def picture_pixels(data):
    """(rows, pixels) of a picture file: its header's mode, its records laid on black."""
    driver, mode, marker = struct.unpack("<HHB", data[:5])
    assert marker == 255, "a picture file's header"
    rows = (200, 350, 480)[mode]
    pixels = [0] * (640 * rows)
    for at in range(5, len(data), 5):
        x, y, colour = struct.unpack("<HHB", data[at:at + 5])
        pixels[y * 640 + x] = colour
    return rows, pixels


class Credentials(WallCase):
    def test_the_access_leaves_the_address_and_is_stored_nowhere(self):
        a = Seat(self.nats, "A")
        a.whole()
        self.open_wall()
        wait_for(lambda: len(self.seats_shown()) == 1, "A's tile")
        user, password = self.nats.access["wand"].split(":")
        href = self.browser.evaluate("location.href")
        self.assertNotIn("zugang", href)
        self.assertNotIn(password, href)
        stored = self.browser.evaluate("""(async () => {
            const found = [JSON.stringify(localStorage), JSON.stringify(sessionStorage),
                           document.cookie, JSON.stringify(history.state)];
            for (const db of await indexedDB.databases()) found.push(db.name);
            for (const name of await caches.keys()) found.push(name);
            return found.join(' '); })()""", await_promise=True)
        self.assertNotIn(password, stored)
        self.assertNotIn(user, stored)

    def test_wrong_or_missing_access_or_settings_say_so_in_german(self):
        user = self.nats.access["wand"].split(":")[0]
        for access, words in ((user + ":falsch", "Zugang"),
                              (self.nats.access["A"], "nicht der Zugang der Lehrkraft")):
            self.open_wall(access)
            wait_for(lambda: words in self.message(), "the message: " + words)
        for query, words in (("klasse=1b&zugang=a:b", "Adresse des Servers"),
                             ("wand=http://x&klasse=1b&zugang=a:b", "Adresse des Servers"),
                             ("wand=ws://127.0.0.1:1&klasse=1%20b&zugang=a:b", "die Klasse"),
                             ("wand=ws://127.0.0.1:1&klasse=1b", "keinen Zugang")):
            self.browser.open(self.server.url + "wand.html?" + query)
            wait_for(lambda: words in self.message(), "the message: " + words)
        self.browser.open(self.server.url + "wand.html?wand=ws://127.0.0.1:%d&klasse=1b&zugang=a:b"
                          % class_server.free_port())
        wait_for(lambda: "nicht erreichbar" in self.message(), "an unreachable server")

    def test_axe_finds_nothing_on_the_wall_and_in_the_beamer(self):
        if not os.path.exists(AXE):
            self.skipTest("axe-core is not installed (scripts/setup.sh installs it with npm)")
        with open(AXE, encoding="utf-8") as f:
            checker = f.read()
        Seat(self.nats, "A").whole()
        Seat(self.nats, "B").whole()
        self.open_wall()
        wait_for(lambda: len(self.seats_shown()) == 2, "both tiles")
        for state in ("the wall", "the beamer"):
            self.browser.evaluate(checker)
            found = self.browser.evaluate("""axe.run(document, { runOnly: { type: 'tag',
                values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] } })
                .then((result) => result.violations.map((v) => v.id + ': '
                    + v.nodes.map((n) => n.target.join(' ')).join(', ')))""", await_promise=True)
            self.assertEqual(found, [], state)
            self.browser.evaluate("document.querySelector('canvas[data-platz=\"A\"]').click()")


# ---- The program's pupils: headless ones driven by scripts, and the page in a browser

def stroke(y, x=40):
    return ("move %d %d\npress L\nmove %d %d\nmove %d %d\nrelease\nidle\n"
            % (x, y, x + 150, y + 40, x + 300, y))


START = "key Enter\nidle\n"


class HeadlessPupil:
    """The desktop program at a seat, headless, driven by a script that ends in the shot
    end.png; its screen streams to the class's server as the program's settings say."""

    def __init__(self, server, seat, script, folder, adapter=None):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "lesson.script")
        with open(path, "w") as f:
            f.write(script + "shot end.png\n")
        access = os.path.join(folder, "zugang")
        with open(access, "w") as f:
            f.write(server.access[seat] + "\n")
        os.chmod(access, 0o600)
        env = {k: v for k, v in os.environ.items() if not k.startswith("KLECKSO_")}
        env.update({"XDG_CONFIG_HOME": os.path.join(folder, ".config"), "KLECKSO_SCRIPT": path,
                    "KLECKSO_DISPLAY": "headless", "KLECKSO_WAND": server.url(),
                    "KLECKSO_KLASSE": KLASSE, "KLECKSO_PLATZ": seat,
                    "KLECKSO_WANDZUGANG": access})
        if adapter:
            env["KLECKSO_ADAPTER"] = adapter
        self.process = subprocess.Popen([PROGRAM], cwd=folder, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)

    def finish(self):
        out, err = self.process.communicate(timeout=60)
        return self.process.returncode, err

    def shot(self):
        with open(os.path.join(self.folder, "end.png"), "rb") as f:
            width, height, rows = png_pixels(f.read())
        return [COLOUR_OF.get(p, -1) for row in rows for p in row]


class PagePupil(page_test.PageCase):
    """The page at a seat, in a browser of its own, driven as a person drives it."""

    def __init__(self, browser):
        super().__init__("check_console")
        self.browser = browser

    def open(self, url):
        self.browser.open(url)
        self.helpers()
        self.wait_greeting()

    def shot(self):
        """The screen as the page's own PNG has it: without the pointer."""
        return self.browser.evaluate("""(() => {
            const program = KlecksoPage.program;
            const at = program._malloc(4);
            const rgba = program._kleckso_screen_rgba(at);
            const height = program.HEAP32[at >> 2];
            program._free(at);
            const d = program.HEAPU8.subarray(rgba, rgba + 640 * height * 4);
            const colours = %s;
            const out = new Array(640 * height);
            for (let i = 0; i < out.length; ++i) {
              const key = d[4 * i] + ',' + d[4 * i + 1] + ',' + d[4 * i + 2];
              out[i] = key in colours ? colours[key] : -1;
            }
            return out; })()""" % COLOURS)


class Pupils(WallCase):
    seats = ("01", "02", "03", "04", "S")

    def setUp(self):
        if not PROGRAM or not os.path.exists(PROGRAM):
            self.skipTest("no desktop program (KLECKSO_BINARY)")
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="kleckso-pupils-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def wait_exact(self, name, shot, what):
        try:
            self.wait_tile(name, shot, what)
        except AssertionError:
            tile = self.tile(name) or []
            wrong = [i for i, (a, b) in enumerate(zip(tile, shot)) if a != b]
            raise AssertionError("%s: %d rows against %d, %d pixels differ, first at %s"
                                 % (what, len(tile) // 640, len(shot) // 640, len(wrong),
                                    [(i % 640, i // 640) for i in wrong[:3]]))

    def test_each_tile_is_its_pupils_screen_live_and_for_a_wall_opened_after(self):
        self.open_wall()
        # The picture seat 03 loads.
        load = os.path.join(self.folder, "03")
        os.makedirs(load)
        with open(os.path.join(load, "HAUS.KL!"), "wb") as f:
            f.write(picture_file([(x, 340, 14) for x in range(100, 300)]))
        pupils = {
            "01": HeadlessPupil(self.nats, "01", START + stroke(50) + stroke(120) +
                                stroke(400, 300), os.path.join(self.folder, "01")),
            "02": HeadlessPupil(self.nats, "02", START + stroke(80) + "key h\nidle\n",
                                os.path.join(self.folder, "02")),
            "03": HeadlessPupil(self.nats, "03", START + stroke(60) +
                                "key l\nidle\nkey Enter\nidle\n", load),
            "04": HeadlessPupil(self.nats, "04", START + stroke(30),
                                os.path.join(self.folder, "04"), adapter="ega"),
        }
        # The page pupil, meanwhile: strokes, the help box, a load and a start in another mode.
        browser = Browser()
        self.addCleanup(browser.close)
        page = PagePupil(browser)
        page.open(self.nats.links["Platz S"])
        self.assertNotIn("zugang", browser.evaluate("location.href"))
        page.acknowledge_greeting()
        page.stroke([(100, 100), (300, 140), (500, 100)])
        self.wait_exact("S", page.shot(), "the page pupil's strokes")
        page.bar("Hilfe")
        page.wait_state("help", box="help")
        self.wait_exact("S", page.shot(), "the page pupil's help box")
        page.bar("Esc")
        page.wait_state("help closed", box="")
        page.upload(self.folder, "wolke.kl!", picture_file([(x, 200, 12) for x in range(0, 640)]))
        wait_for(lambda: "WOLKE.KL!" in browser.evaluate(
            "document.getElementById('message').textContent"), "the upload")
        page.load_first()
        page.wait_pixels([(0, 200), (639, 200)], 12, "the loaded picture")
        self.wait_exact("S", page.shot(), "the page pupil's loaded picture")
        page.open(self.nats.links["Platz S"].replace("?", "?/E&"))
        page.acknowledge_greeting()
        page.stroke([(50, 300), (600, 320)])
        self.assertEqual(len(page.shot()), 640 * 350)
        self.wait_exact("S", page.shot(), "the page pupil in 640x350")
        for seat, pupil in pupils.items():
            code, err = pupil.finish()
            self.assertEqual((code, err), (124, "script ended\n"), seat)
            self.wait_exact(seat, pupil.shot(), "seat " + seat)
        self.assertEqual(pupils["03"].shot()[340 * 640 + 150], 14, "the load showed the picture")
        self.assertEqual(len(pupils["04"].shot()), 640 * 350)
        shots = {seat: pupil.shot() for seat, pupil in pupils.items()}
        shots["S"] = page.shot()
        wait_for(lambda: {s["name"]: s["here"] for s in self.seats_shown()}.get("01") is False,
                 "a pupil whose program ended is not connected")

        # After the lesson, a new wall: every seat exact at once.
        browser.close()
        self.browser.close()
        self.browser = Browser()
        self.open_wall()
        for seat, shot in shots.items():
            self.wait_exact(seat, shot, "seat %s on a wall opened after the lesson" % seat)


class PageSeat(WallCase):
    """The page as a seat: its credentials, its messages when the wall cannot be reached, and
    nothing of the wall without its settings."""
    seats = ("01", "02")

    def pupil(self, url):
        page = PagePupil(self.browser)
        page.open(url)
        return page

    def message(self):
        return self.browser.evaluate("document.getElementById('message').textContent")

    def test_the_seats_access_leaves_the_address_and_is_stored_and_recorded_nowhere(self):
        page = self.pupil(self.nats.links["Platz 01"])
        password = self.nats.access["01"].split(":", 1)[1]
        self.assertEqual(self.browser.evaluate("location.search"), "?platz=01")
        page.acknowledge_greeting()
        page.stroke([(100, 100), (300, 100)])
        page.save_as("HAUS")
        wait_for(lambda: "HAUS" in " ".join(page.stored_names()), "the save")
        # Everything the page keeps: its storage, its database, its recording, its settings.
        kept = self.browser.evaluate("""(async () => {
            const found = [JSON.stringify(localStorage), JSON.stringify(sessionStorage),
                           document.cookie, JSON.stringify(history.state)];
            for (const info of await indexedDB.databases()) {
              const db = await new Promise((ok, no) => {
                const r = indexedDB.open(info.name); r.onsuccess = () => ok(r.result);
                r.onerror = no; });
              for (const name of db.objectStoreNames) {
                const all = await new Promise((ok) => {
                  const r = db.transaction(name).objectStore(name).getAll();
                  r.onsuccess = () => ok(r.result); });
                for (const v of all) {
                  found.push(v instanceof Uint8Array || ArrayBuffer.isView(v)
                    ? new TextDecoder('latin1').decode(v) : JSON.stringify(v, (k, x) =>
                      ArrayBuffer.isView(x) ? new TextDecoder('latin1').decode(x) : x));
                }
              }
              db.close();
            }
            const FS = KlecksoPage.FS;
            const walk = (path) => {
              for (const name of FS.readdir(path)) {
                const full = path + name;
                if (name === '.' || name === '..' || full === '/dev' || full === '/proc') continue;
                const mode = FS.stat(full).mode;
                if (FS.isDir(mode)) walk(full + '/');
                else if (FS.isFile(mode)) {
                  found.push(new TextDecoder('latin1').decode(FS.readFile(full)));
                }
              }
            };
            walk('/');
            return found.join('\\n'); })()""", await_promise=True)
        # (Truth tests, so that a failure does not print the whole driver file.)
        self.assertTrue("move 100 100" in kept, "the recording was read")
        self.assertTrue("platz = 01" in kept, "the settings were read")
        self.assertTrue(password not in kept, "the password is kept somewhere")
        self.assertTrue("zugang" not in kept.lower(), "the access is kept somewhere")

    def test_wrong_access_or_no_server_is_told_once_and_painting_goes_on(self):
        link = self.nats.links["Platz 01"]
        cases = (
            (link.replace("zugang=", "zugang=x"), "abgewiesen"),
            (link.replace("zugang=" + urllib.parse.quote(self.nats.access["01"], safe=""),
                          "zugang=" + urllib.parse.quote(self.nats.access["02"], safe="")),
             "anderen Platz"),
            (self.server.url + "index.html?wand=ws://127.0.0.1:%d&klasse=1b&platz=01&zugang=a:b"
             % class_server.free_port(), "nicht erreichbar"),
        )
        for url, words in cases:
            page = self.pupil(url)
            wait_for(lambda: words in self.message(), "the message: " + words)
            page.acknowledge_greeting()
            page.stroke([(100, 100), (300, 100)])
            page.wait_pixels([(200, 100)], 15, "the stroke")
        # The page with the other seat's access published nothing as seat 02 or 01.
        self.open_wall()
        self.assertEqual(self.seats_shown(), [])

    def test_without_a_wall_the_page_loads_no_client_and_opens_no_socket(self):
        page = self.pupil(self.server.url + "index.html")
        page.acknowledge_greeting()
        page.stroke([(100, 100), (300, 100)])
        self.browser.evaluate("0")
        urls = [e["params"].get("request", {}).get("url", e["params"].get("url", ""))
                for e in self.browser.events
                if e.get("method") in ("Network.requestWillBeSent", "Network.webSocketCreated")]
        self.assertTrue(any(u.endswith("index.html") for u in urls))
        self.assertFalse([u for u in urls if "nats" in u or u.startswith("ws")], urls)


CASES = {"lesson": Lesson, "hostile": Hostile, "showing": Showing, "credentials": Credentials,
         "pupils": Pupils, "seat": PageSeat}
SKIPPED = 77

if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[2] not in CASES:
        sys.exit("usage: wall_test.py PAGE_FOLDER {%s}" % "|".join(CASES))
    PAGE = os.path.abspath(sys.argv[1])
    reason = missing_for_the_page(PAGE)
    if not reason and not os.path.exists(os.path.join(PAGE, "wand.html")):
        reason = "no wall page in %s (scripts/build-web.sh builds it)" % PAGE
    if not reason and not os.path.exists(class_server.NATS_SERVER):
        reason = "nats-server is not installed (scripts/setup.sh installs it)"
    if reason:
        print("skipped: " + reason)
        sys.exit(SKIPPED)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(CASES[sys.argv[2]])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
