#!/usr/bin/python3
"""Figures of the teacher's wall page with a class of 30 seats drawing at once, on a real
nats-server made by scripts/serve-class.sh, in a real headless Chromium:

  latency   a seat's message published to its tile painted on the wall (median, p99), beside
            the same messages to a plain subscriber of the server (what the server and the
            network take); with every seat drawing, thirty messages a second each
  stroke    a person's mouse motion on a page pupil (the first seat, in a browser of its own)
            to the tile that shows it, meanwhile
  CPU       the browser's processes, % of one core: the wall with its 30 tiles drawn on,
            the same wall while every seat stands still, and an empty tab
  memory    the wall's renderer's private memory beside an empty tab's

The seats speak the wire format from here, as a pupil's program would at its fastest: a stroke
of a few pixels a message. wall_bench.py [PAGE_FOLDER] (default build-web).
"""

import os
import random
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))
from browser import Browser, wait_for  # noqa: E402
import class_server  # noqa: E402
from wall_test import PagePupil, spans, whole, head  # noqa: E402
from web_bench import median_p99, renderer_private_mib, tree_cpu_seconds  # noqa: E402

PAGE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build-web"))
SEATS = ["P%02d" % i for i in range(1, 31)]
KLASSE = "bench"
RATE = 30  # messages a second a seat, the most a pupil sends
SECONDS = 10
PROBES = 200
STROKES = 10
SETTLE_SECONDS = 5

# Runs before the wall's script: notes when the probe's pixel of a seat is painted in its colour.
WATCH_PROBES = """
(() => {
  window.benchSeen = {};
  window.benchProbe = null;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, dx, dy, ...rest) {
    put.call(this, image, dx, dy, ...rest);
    const probe = window.benchProbe;
    if (!probe || this.canvas.dataset.platz !== probe.seat || probe.id in window.benchSeen) return;
    if (probe.y < dy || probe.y >= dy + image.height) return;
    const i = ((probe.y - dy) * image.width + probe.x) * 4;
    if (image.data[i] === probe.rgb[0] && image.data[i + 1] === probe.rgb[1]
        && image.data[i + 2] === probe.rgb[2]) {
      window.benchSeen[probe.id] = performance.timeOrigin + performance.now();
    }
  };
})();
"""


def set_probe(browser, seat, x, y, rgb, probe_id):
    browser.evaluate("window.benchProbe = {seat: %r, x: %d, y: %d, rgb: %s, id: %d}"
                     % (seat, x, y, list(rgb), probe_id))


def seen(browser, probe_id, seconds=5):
    return wait_for(lambda: browser.evaluate("window.benchSeen[%d]" % probe_id), "probe painted",
                    seconds)


class Drawing:
    """Every seat but the first draws short strokes at RATE messages a second, in a thread."""

    def __init__(self, server):
        self.clients = {seat: server.client(seat) for seat in SEATS}
        self.sequence = {seat: 0 for seat in SEATS}
        self.session = {seat: random.getrandbits(63) for seat in SEATS}
        self.lock = threading.Lock()
        self.running = False
        self.thread = None

    def send(self, seat, data):
        with self.lock:
            self.clients[seat].publish("kleckso.%s.%s.frame" % (KLASSE, seat), data,
                                       headers={"Nats-Msg-Id": "%016x-%d" % (
                                           self.session[seat], self.sequence[seat])})

    def whole_screens(self):
        for seat in SEATS:
            self.sequence[seat] += 1
            data = whole(self.session[seat], self.sequence[seat], [0] * (640 * 480))
            self.send(seat, data)
            with self.lock:
                self.clients[seat].publish("$KV.KLECKSO_%s.%s" % (KLASSE, seat), data)
                self.clients[seat].publish("kleckso.%s.%s.here" % (KLASSE, seat),
                                           head(3, self.session[seat], self.sequence[seat]))

    def stroke(self, seat, step):
        self.sequence[seat] += 1
        y, x = 20 + (step // 60) % 440, (step * 10) % 630
        self.send(seat, spans(self.session[seat], self.sequence[seat],
                              [(y, x, [1 + step % 15] * 10), (y + 1, x, [1 + step % 15] * 10)]))

    def run(self):
        step = 0
        start = time.monotonic()
        while self.running:
            for seat in SEATS[1:]:
                self.stroke(seat, step)
            step += 1
            delay = start + step / RATE - time.monotonic()
            if delay > 0:
                time.sleep(delay)

    def start(self):
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def stop(self):
        self.running = False
        self.thread.join()

    def close(self):
        for client in self.clients.values():
            client.close()


def probe_latencies(browser, drawing, server):
    """Publish to painted, and publish to a plain subscriber's receipt, for PROBES messages."""
    seat = SEATS[0]
    listener = server.client("wand")
    listener.subscribe("kleckso.%s.%s.frame" % (KLASSE, seat))
    colours = [(0xFF, 0xFF, 0xFF), (0xFF, 0x55, 0x55)]
    wall, plain = [], []
    for i in range(PROBES):
        row = 20 + i
        colour = 15 if i % 2 == 0 else 12
        set_probe(browser, seat, 0, row, colours[i % 2], i)
        drawing.sequence[seat] += 1
        data = spans(drawing.session[seat], drawing.sequence[seat], [(row, 0, [colour] * 40)])
        sent = time.time() * 1000
        drawing.send(seat, data)
        while True:
            got = listener.message()
            if got is None:
                raise AssertionError("the plain subscriber got no probe")
            if got[2] == data:
                plain.append(time.time() * 1000 - sent)
                break
        wall.append(seen(browser, i) - sent)
        time.sleep(1 / RATE)
    listener.close()
    return sorted(wall), sorted(plain)


def stroke_latencies(browser, server):
    """A person's stroke on the page at the first seat: each motion of the mouse to the tile
    that shows the stroke's new end, through the pupil's page, the server and the wall."""
    pupil_browser = Browser()
    try:
        pupil = PagePupil(pupil_browser)
        pupil.open(server.links["Platz " + SEATS[0]])
        pupil.acknowledge_greeting()
        latencies = []
        probe = 10000
        for stroke in range(STROKES):
            y = 40 + stroke * 20
            pupil.mouse("mouseMoved", 40, y)
            pupil.mouse("mousePressed", 40, y, "left", 1)
            for step in range(1, 30):
                x = 40 + step * 18
                probe += 1
                set_probe(browser, SEATS[0], x, y, (0xFF, 0xFF, 0xFF), probe)
                sent = time.time() * 1000
                pupil.mouse("mouseMoved", x, y, "left", 1)
                latencies.append(seen(browser, probe) - sent)
                # About one motion a frame, as a hand gives them.
                time.sleep(1 / 60)
            pupil.mouse("mouseReleased", x, y, "left", 0)
        return sorted(latencies)
    finally:
        pupil_browser.close()


def cpu_percent(browser, seconds=SECONDS):
    before = tree_cpu_seconds(browser.process.pid)
    start = time.monotonic()
    time.sleep(seconds)  # the measurement itself
    return 100.0 * (tree_cpu_seconds(browser.process.pid) - before) / (time.monotonic() - start)


def main():
    server = class_server.ClassServer(KLASSE, SEATS, PAGE)
    drawing = Drawing(server)
    browser = Browser()
    blank = Browser()
    try:
        drawing.whole_screens()
        browser.page("Page.addScriptToEvaluateOnNewDocument", source=WATCH_PROBES)
        browser.open(server.links["Wand"])
        wait_for(lambda: browser.evaluate(
            "window.klecksoWall && window.klecksoWall.seats().filter((s) => s.known).length")
            == len(SEATS), "all tiles")
        time.sleep(SETTLE_SECONDS)
        still = cpu_percent(browser)
        drawing.start()
        time.sleep(1)
        busy = cpu_percent(browser)
        memory = renderer_private_mib(browser)
        wall, plain = probe_latencies(browser, drawing, server)
        strokes = stroke_latencies(browser, server)
        drawing.stop()
        blank.open("about:blank")
        time.sleep(SETTLE_SECONDS)
        empty = cpu_percent(blank)
        empty_memory = renderer_private_mib(blank)
        waiting = browser.evaluate("window.klecksoWall.seats().reduce((n, s) => n + s.waiting, 0)")
    finally:
        browser.close()
        blank.close()
        drawing.close()
        server.close()

    print("Wall page, %d seats, %d of them drawing %d messages a second each" %
          (len(SEATS), len(SEATS) - 1, RATE))
    print("  latency, publish to tile painted, ms: median %.1f, p99 %.1f (%d probes);"
          " to a plain subscriber: median %.1f, p99 %.1f"
          % (median_p99(wall) + (len(wall),) + median_p99(plain)))
    print("  stroke on a page pupil to its tile, ms: median %.1f, p99 %.1f (%d motions)"
          % (median_p99(strokes) + (len(strokes),)))
    print("  CPU of the browser's processes, %% of one core: drawing %.1f, standing still %.1f,"
          " empty tab %.1f" % (busy, still, empty))
    print("  renderer's private memory, MiB: wall %.1f, empty tab %.1f" % (memory, empty_memory))
    print("  messages still waiting on the wall at the end: %d" % waiting)


if __name__ == "__main__":
    main()
