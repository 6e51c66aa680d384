#!/usr/bin/python3
"""Figures of the web page, served from 127.0.0.1 and run in a real headless Chromium:

  transfer size   page, script and wasm as a server sends them gzipped
  start-up        navigation to the greeting on the canvas (median of several loads)
  idle CPU        the browser's processes with the page idle, against an empty tab and against
                  a static page that only shows a canvas (what any page costs the browser)
  ink latency     pointer event to the frame that shows its stroke, while drawing (median, p99)
  held still      the browser's processes while the left button is held without moving
  recording       idle CPU, the program's wake-ups and the writes to the browser's storage
                  while idle, ink latency and held still, without and with aufnahme=

web_bench.py [PAGE_FOLDER]   (default build-web, made by scripts/build-web.sh)
"""

import gzip
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))
from browser import Browser, Server, wait_for  # noqa: E402

PAGE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build-web"))
LOADS = 5
IDLE_SECONDS = 10
# A fresh browser is busy for a while after it starts or loads a page.
SETTLE_SECONDS = 5
STROKES = 20

# Runs before the page's own script: notes when the greeting's panel is on the canvas.
WATCH_GREETING = """
(() => {
  const look = () => {
    const canvas = document.getElementById('screen');
    if (canvas) {
      const cy = (canvas.height - 1) >> 1;
      const d = canvas.getContext('2d').getImageData(305, cy - 7, 1, 1).data;
      if (d[0] === 0xAA && d[1] === 0xAA && d[2] === 0xAA) {
        window.greetingAt = performance.now();
        return;
      }
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
})();
"""


# Runs before the page's own script: counts the program's sleeps (each ends in a wake-up) and
# the transactions on the browser's storage, where the picture folder and a recording go.
COUNT_WAKE_UPS = """
(() => {
  window.benchWaits = 0;
  window.benchStorage = 0;
  const transaction = IDBDatabase.prototype.transaction;
  IDBDatabase.prototype.transaction = function (...args) {
    ++window.benchStorage;
    return transaction.apply(this, args);
  };
  const watch = setInterval(() => {
    const page = window.klecksoPage;
    if (!page) return;
    clearInterval(watch);
    const wait = page.waitForInput;
    page.waitForInput = function (...args) {
      ++window.benchWaits;
      return wait.apply(this, args);
    };
  }, 1);
})();
"""


STATIC_PAGE = """<!doctype html><title>canvas</title>
<canvas width="640" height="480" style="width: 640px; height: 480px"></canvas>
<script>document.querySelector('canvas').getContext('2d').fillRect(0, 0, 10, 10);</script>
"""


def transfer_size():
    total = 0
    for name in ("index.html", "page.js", "kleckso.js", "kleckso.wasm"):
        with open(os.path.join(PAGE, name), "rb") as f:
            total += len(gzip.compress(f.read(), 9))
    return total


def start_up(browser, url):
    browser.page("Page.addScriptToEvaluateOnNewDocument", source=WATCH_GREETING)
    times = []
    for _ in range(LOADS):
        browser.open(url)
        times.append(wait_for(lambda: browser.evaluate("window.greetingAt"), "the greeting"))
    return statistics.median(times)


def tree_cpu_seconds(root_pid):
    """utime + stime of a process and all its descendants."""
    ticks = os.sysconf("SC_CLK_TCK")
    children, seconds = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        pid, parent = int(entry), int(fields[1])
        children.setdefault(parent, []).append(pid)
        seconds[pid] = (int(fields[11]) + int(fields[12])) / ticks
    total, todo = 0.0, [root_pid]
    while todo:
        pid = todo.pop()
        total += seconds.get(pid, 0.0)
        todo.extend(children.get(pid, []))
    return total


def idle_counts(browser):
    """(% of one core, the program's sleeps, storage transactions) over the idle time."""
    before = browser.evaluate("[window.benchWaits, window.benchStorage]")
    cpu = idle_cpu(browser)
    after = browser.evaluate("[window.benchWaits, window.benchStorage]")
    return cpu, after[0] - before[0], after[1] - before[1]


def press_enter(browser):
    browser.page("Input.dispatchKeyEvent", type="keyDown", key="Enter", code="Enter",
                 windowsVirtualKeyCode=13, text="\r")
    browser.page("Input.dispatchKeyEvent", type="keyUp", key="Enter", code="Enter",
                 windowsVirtualKeyCode=13)


def session_figures(browser, url):
    """Idle figures, ink latency and held-still CPU of a session at url, past the greeting."""
    browser.open(url)
    wait_for(lambda: browser.evaluate("window.greetingAt"), "the greeting")
    press_enter(browser)
    time.sleep(SETTLE_SECONDS)
    idle = idle_counts(browser)
    ink = ink_latency(browser)
    return idle, ink, held_still_cpu(browser)


def idle_cpu(browser):
    before = tree_cpu_seconds(browser.process.pid)
    start = time.monotonic()
    # Waiting here is the measurement itself, not a check of the page.
    time.sleep(IDLE_SECONDS)
    used = tree_cpu_seconds(browser.process.pid) - before
    return 100.0 * used / (time.monotonic() - start)


def canvas_point(browser, x, y):
    left, top, width = browser.evaluate(
        "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
        " return [r.left, r.top, r.width]; })()")
    scale = width / 640
    return left + (x + 0.5) * scale, top + (y + 0.5) * scale


def ink_latency(browser):
    browser.evaluate("window.klecksoPage.latencies.length = 0;"
                     " window.klecksoPage.handledLatencies.length = 0")
    for stroke in range(STROKES):
        y = 40 + stroke * 20
        x0, y0 = canvas_point(browser, 40, y)
        browser.page("Input.dispatchMouseEvent", type="mousePressed", x=x0, y=y0, button="left",
                     buttons=1, clickCount=1)
        for step in range(1, 30):
            x, _ = canvas_point(browser, 40 + step * 18, y)
            browser.page("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y0,
                         button="left", buttons=1)
            # One motion a frame, as a hand gives them.
            wait_for(lambda: browser.evaluate(
                "new Promise((r) => requestAnimationFrame(() => r(true)))", await_promise=True),
                "a frame")
        browser.page("Input.dispatchMouseEvent", type="mouseReleased", x=x, y=y0,
                     button="left", buttons=0, clickCount=1)
    samples = sorted(browser.evaluate("window.klecksoPage.latencies"))
    handled = sorted(browser.evaluate("window.klecksoPage.handledLatencies"))
    return median_p99(samples) + (len(samples),) + median_p99(handled)


def median_p99(samples):
    return statistics.median(samples), samples[min(len(samples) - 1, int(len(samples) * 0.99))]


def held_still_cpu(browser):
    x, y = canvas_point(browser, 300, 300)
    browser.page("Input.dispatchMouseEvent", type="mousePressed", x=x, y=y, button="left",
                 buttons=1, clickCount=1)
    browser.page("Input.dispatchMouseEvent", type="mouseMoved", x=x + 20, y=y, button="left",
                 buttons=1)
    time.sleep(1)
    cpu = idle_cpu(browser)
    browser.page("Input.dispatchMouseEvent", type="mouseReleased", x=x + 20, y=y,
                 button="left", buttons=0, clickCount=1)
    return cpu


def main():
    server = Server(PAGE)
    try:
        print("KLECKSO web page (%s)" % PAGE)
        print("  transfer size, gzipped (page + script + wasm): %.1f KB" % (transfer_size() / 1024))

        browser = Browser()
        try:
            browser.open("about:blank")
            time.sleep(SETTLE_SECONDS)
            blank_cpu = idle_cpu(browser)
            static_folder = tempfile.mkdtemp(prefix="kleckso-static-")
            with open(os.path.join(static_folder, "canvas.html"), "w") as f:
                f.write(STATIC_PAGE)
            static_server = Server(static_folder)
            try:
                browser.open(static_server.url + "canvas.html")
                time.sleep(SETTLE_SECONDS)
                static_cpu = idle_cpu(browser)
            finally:
                static_server.close()
                shutil.rmtree(static_folder, ignore_errors=True)
            url = server.url + "index.html"
            print("  navigation to greeting (median of %d): %.0f ms" % (LOADS, start_up(browser, url)))
            browser.page("Page.addScriptToEvaluateOnNewDocument", source=COUNT_WAKE_UPS)
            plain = session_figures(browser, url)
            recorded = session_figures(browser, url + "?aufnahme=bench-aufnahme")
            page_cpu = plain[0][0]
            print("  idle CPU of the browser's processes, %d s, %% of one core: page %.2f,"
                  " empty tab %.2f, static canvas page %.2f (page above empty %+.2f,"
                  " above static %+.2f)" % (IDLE_SECONDS, page_cpu, blank_cpu, static_cpu,
                                            page_cpu - blank_cpu, page_cpu - static_cpu))
            median, p99, count, handed_median, handed_p99 = plain[1]
            print("  pointer event to the frame with its ink (%d events): median %.1f ms, p99 %.1f ms"
                  % (count, median, p99))
            # Chromium holds input back until the next frame begins; from there on it is the page's.
            print("  the same from the moment the page is handed the event: median %.1f ms,"
                  " p99 %.1f ms" % (handed_median, handed_p99))
            print("  CPU with the left button held still, %d s: %.2f %% of one core"
                  % (IDLE_SECONDS, plain[2]))
            print("  recording (aufnahme=), against the same page without it:")
            for label, figures in (("without", plain), ("with", recorded)):
                (cpu, waits, storage), (median, p99, *_), held = figures
                print("    %-7s idle %.2f %% of one core, %d wake-ups and %d storage transactions"
                      " in %d s; ink median %.1f ms, p99 %.1f ms; held still %.2f %%"
                      % (label, cpu, waits, storage, IDLE_SECONDS, median, p99, held))
        finally:
            browser.close()
    finally:
        server.close()


if __name__ == "__main__":
    main()
