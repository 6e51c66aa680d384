#!/usr/bin/python3
"""Figures of the web page, served from 127.0.0.1 and run in a real headless Chromium:

  transfer size   page, script and wasm as a server sends them gzipped
  start-up        navigation to the greeting on the canvas (median of several loads)
  ready           the same beside a floor page (one canvas that paints on pointer moves), each
                  cold in a fresh browser context and warm on its second visit there
  stored pictures start-up and the renderer's private memory with 0, 1,000 and 10,000 small
                  pictures and 100 full-screen ones in the browser's storage; the load browser's
                  listing of 1,000 beside the desktop program's for the same directory
  idle CPU        the browser's processes with the page idle, against an empty tab and against
                  a static page that only shows a canvas (what any page costs the browser)
  ink latency     pointer event to the frame that shows its stroke, while drawing (median, p99)
  held still      the browser's processes while the left button is held without moving
  recording       idle CPU, the program's wake-ups and the writes to the browser's storage
                  while idle, ink latency and held still, without and with aufnahme=

web_bench.py [--start] [PAGE_FOLDER [PROGRAM]]   (default build-web, made by scripts/build-web.sh,
and build/kleckso); --start: the transfer size, start-up and stored-picture figures only
"""

import gzip
import os
import re
import subprocess
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))
from browser import Browser, Server, Timeout, wait_for  # noqa: E402
import x_server  # noqa: E402

START_ONLY = "--start" in sys.argv[1:]
ARGUMENTS = [argument for argument in sys.argv[1:] if argument != "--start"]
PAGE = os.path.abspath(ARGUMENTS[0] if ARGUMENTS else os.path.join(HERE, "..", "build-web"))
PROGRAM = os.path.abspath(ARGUMENTS[1] if len(ARGUMENTS) > 1 else
                          os.path.join(HERE, "..", "build", "kleckso"))
LOADS = 7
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

# Runs before the page's own script: pointer-event-to-canvas times (ms) of strokes, from the
# event's time stamp and from the moment the page is handed the event, to the frame after the
# program showed the first picture since that event.
WATCH_INK = """
(() => {
  window.benchLatencies = [];
  window.benchHandled = [];
  let pending = null;
  const note = (event) => {
    if (event.buttons && !pending) pending = [event.timeStamp, performance.now()];
  };
  window.addEventListener('pointerdown', note, true);
  window.addEventListener('pointermove', note, true);
  const watch = setInterval(() => {
    const page = window.klecksoPage;
    if (!page) return;
    clearInterval(watch);
    const show = page.show;
    page.show = function (...args) {
      const times = pending;
      pending = null;
      show.apply(this, args);
      if (!times) return;
      requestAnimationFrame(() => {
        const now = performance.now();
        window.benchLatencies.push(now - times[0]);
        window.benchHandled.push(now - times[1]);
      });
    };
  }, 1);
})();
"""


STATIC_PAGE = """<!doctype html><title>canvas</title>
<canvas width="640" height="480" style="width: 640px; height: 480px"></canvas>
<script>document.querySelector('canvas').getContext('2d').fillRect(0, 0, 10, 10);</script>
"""


def start_files(page=PAGE):
    """What a first visit fetches to start, as (name, bytes, gzipped bytes): the page, its
    scripts and the program's wasm (the one the page asks for early; the film program's comes
    only with a film)."""
    with open(os.path.join(page, "index.html")) as f:
        wasm = re.search(r'href="([^"]+\.wasm)"', f.read()).group(1)
    files = []
    for name in ["index.html", "page.js", "kleckso.js", wasm]:
        with open(os.path.join(page, name), "rb") as f:
            data = f.read()
        files.append((name, len(data), len(gzip.compress(data, 9))))
    return files


def transfer_size():
    return sum(packed for _, _, packed in start_files())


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
    browser.evaluate("window.benchLatencies.length = 0; window.benchHandled.length = 0")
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
    samples = sorted(browser.evaluate("window.benchLatencies"))
    handled = sorted(browser.evaluate("window.benchHandled"))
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


# The floor: one canvas, the greeting's grey where the watcher looks, ink on pointer moves.
FLOOR_PAGE = """<!doctype html><title>floor</title>
<canvas id="screen" width="640" height="480" style="width: 640px; height: 480px"></canvas>
<script>
const c = document.getElementById('screen').getContext('2d');
c.fillStyle = '#aaaaaa';
c.fillRect(0, 0, 640, 480);
addEventListener('pointermove', (e) => {
  c.fillStyle = '#fff';
  c.fillRect(e.offsetX, e.offsetY, 2, 2);
});
</script>
"""

# Fills the page's storage as the page keeps it: COUNT files of SIZE bytes (a picture header and
# then records), about a megabyte a transaction.
FILL_PAGE = """<!doctype html><title>fill</title><script>
window.fill = (count, size) => new Promise((resolve, reject) => {
  const open = indexedDB.open('/bilder', 21);
  open.onupgradeneeded = () => open.result.createObjectStore('FILE_DATA')
      .createIndex('timestamp', 'timestamp', { unique: false });
  open.onerror = () => reject(open.error);
  open.onsuccess = () => {
    const db = open.result;
    if (count === 0) { resolve(0); return; }
    const bytes = new Uint8Array(size);
    bytes.set([9, 0, 2, 0, 255]);
    for (let at = 5; at + 5 <= size; at += 5)
      bytes.set([at % 640 & 255, (at % 640) >> 8, 10, 0, 15], at);
    let done = 0;
    const batch = () => {
      if (done >= count) { resolve(done); return; }
      const t = db.transaction('FILE_DATA', 'readwrite');
      const store = t.objectStore('FILE_DATA');
      for (let i = 0; i < Math.max(1, Math.floor(1e6 / size)) && done < count; ++i, ++done) {
        const name = 'B' + String(done).padStart(7, '0') + '.KL!';
        store.put({ timestamp: new Date(), mode: 33188, contents: bytes }, '/bilder/' + name);
      }
      t.oncomplete = batch;
      t.onerror = () => reject(t.error);
    };
    batch();
  };
});
</script>
"""

# From the L key as the page is handed it to the program's first picture of the load browser
# with its names (the picture as the program shows it, not the next frame of the browser).
PANEL_WITH_NAMES = """
(() => {
  window.listedAt = null;
  window.askedAt = null;
  const c = document.getElementById('screen').getContext('2d');
  const grey = (x, y) => {
    const d = c.getImageData(x, y, 1, 1).data;
    return d[0] === 0xAA && d[2] === 0xAA;
  };
  const page = window.klecksoPage;
  const show = page.show;
  page.show = function (...args) {
    show.apply(this, args);
    if (window.askedAt === null || window.listedAt !== null || !grey(30, 22) || !grey(270, 38))
      return;
    const d = c.getImageData(28, 26, 240, 9).data;
    let ink = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] === 0 && d[i + 1] === 0) ++ink;
    if (ink > 10) window.listedAt = performance.now();
  };
  window.addEventListener('keydown', (e) => {
    if (e.key === 'l') window.askedAt = performance.now();
  }, true);
})()
"""


class Context:
    """A fresh browser context (its own storage, caches and service workers) with one tab."""

    def __init__(self, browser):
        self.browser = browser
        self.id = browser.call("Target.createBrowserContext")["browserContextId"]
        target = browser.call("Target.createTarget", url="about:blank",
                              browserContextId=self.id)["targetId"]
        self.saved = browser.session
        browser.session = browser.call("Target.attachToTarget", targetId=target,
                                       flatten=True)["sessionId"]
        for domain in ("Page", "Runtime"):
            browser.page(domain + ".enable")
        browser.page("Page.addScriptToEvaluateOnNewDocument", source=WATCH_GREETING)

    def ready(self, url):
        """Navigation start to the greeting's grey on the canvas, in ms."""
        self.browser.open(url)
        return wait_for(lambda: self.browser.evaluate("window.greetingAt"), "the greeting")

    def close(self):
        self.browser.session = self.saved
        self.browser.call("Target.disposeBrowserContext", browserContextId=self.id)


def cold_and_warm(browser, url, controlled):
    """(cold, warm) medians: the first visit in a fresh context, then the second there (after the
    service worker took the page over, where it has one)."""
    cold, warm = [], []
    for _ in range(LOADS):
        context = Context(browser)
        try:
            cold.append(context.ready(url))
            if controlled:
                wait_for(lambda: browser.evaluate("!!navigator.serviceWorker.controller"),
                         "the service worker")
            warm.append(context.ready(url))
        finally:
            context.close()
    return statistics.median(cold), statistics.median(warm)


def renderer_private_mib(browser):
    """The largest private memory of the browser's renderer processes (the page's), in MiB."""
    largest = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if b"--type=renderer" not in f.read():
                    continue
            with open("/proc/%s/smaps_rollup" % entry) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        if not is_descendant(int(entry), browser.process.pid):
            continue
        kib = sum(int(fields[k].split()[0]) for k in ("Private_Clean", "Private_Dirty"))
        largest = max(largest, kib)
    return largest / 1024


def is_descendant(pid, root):
    while pid > 1:
        if pid == root:
            return True
        try:
            with open("/proc/%d/stat" % pid) as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            return False
    return False


STORES = [("empty", 0, 0), ("1,000 small", 1000, 10), ("10,000 small", 10000, 10),
          ("100 full-screen", 100, 640 * 480 * 5 + 5)]
STORE_ROUNDS = 3


def stored_figures(server_url):
    """Per store: (start-up ms, renderer MiB) medians, each round in a new browser; and the
    listing of the 1,000 store, from the L key to the load browser with its names, in ms."""
    figures, listing = [], []
    for label, count, size in STORES:
        starts, memory = [], []
        for _ in range(STORE_ROUNDS):
            browser = Browser()
            try:
                browser.open(server_url + "fill.html")
                browser.evaluate("window.fill(%d, %d).then((n) => { window.filled = n; })"
                                 % (count, size))
                deadline = time.monotonic() + 600
                while browser.evaluate("window.filled") != count:
                    if time.monotonic() > deadline:
                        raise Timeout("the storage filled with " + label)
                    time.sleep(0.2)
                # A new process for the page: the filling's memory is not the page's.
                browser.restart()
                browser.page("Page.addScriptToEvaluateOnNewDocument", source=WATCH_GREETING)
                browser.open(server_url + "index.html")
                starts.append(wait_for(lambda: browser.evaluate("window.greetingAt"),
                                       "the greeting"))
                time.sleep(1)
                memory.append(renderer_private_mib(browser))
                if count == 1000:
                    press_enter(browser)
                    browser.evaluate(PANEL_WITH_NAMES)
                    time.sleep(0.5)
                    browser.page("Input.dispatchKeyEvent", type="keyDown", key="l", code="KeyL",
                                 windowsVirtualKeyCode=76, text="l")
                    browser.page("Input.dispatchKeyEvent", type="keyUp", key="l", code="KeyL",
                                 windowsVirtualKeyCode=76)
                    listed = wait_for(lambda: browser.evaluate("window.listedAt"), "the listing")
                    listing.append(listed - browser.evaluate("window.askedAt"))
            finally:
                browser.close()
        figures.append((label, statistics.median(starts), statistics.median(memory)))
    return figures, statistics.median(listing)


def desktop_listing_ms(count=1000, runs=40):
    """The desktop program, headless, in a directory of count pictures: a session that opens the
    load browser and closes it, less the same session without it (medians of runs); and the
    window's figure for that directory. The first
    opening of a session, as the page's figure is: later ones find the program's code and memory
    warm. A listing is a few milliseconds against a process start that varies by more on a busy
    machine, hence the many runs."""
    if not os.access(PROGRAM, os.X_OK):
        return None
    work = tempfile.mkdtemp(prefix="kleckso-listing-")
    try:
        for i in range(count):
            with open(os.path.join(work, "B%07d.KL!" % i), "wb") as f:
                f.write(bytes([9, 0, 2, 0, 255, 10, 0, 10, 0, 15]))
        quit_keys = "idle\nkey Q\nidle\nkey J\nidle\nkey Enter\n"
        scripts = {"plain": "idle\nkey Enter\n" + quit_keys,
                   "listed": "idle\nkey Enter\nidle\nkey L\nidle\nkey Esc\nidle\n" + quit_keys}
        paths = {}
        for name, text in scripts.items():
            paths[name] = os.path.join(work, name + ".script")
            with open(paths[name], "w") as f:
                f.write(text)
        times = {"plain": [], "listed": []}
        for _ in range(runs):
            for name in times:
                environment = dict(os.environ, KLECKSO_DISPLAY="headless",
                                   KLECKSO_SCRIPT=paths[name])
                start = time.perf_counter()
                subprocess.run([PROGRAM], cwd=work, env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=True)
                times[name].append((time.perf_counter() - start) * 1000)
        headless = statistics.median(times["listed"]) - statistics.median(times["plain"])
        return headless, window_listing_ms(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def window_listing_ms(directory, runs=20):
    """The same directory in the desktop program's window, under an X server of its own: from
    the L key (through the X server) to the load browser on the window, the first opening of a
    new program each run (median); None without Xvfb or bench/window_probe."""
    if x_server.available():
        return None
    with x_server.own_x_server() as environment:
        (listed,) = x_server.probe(environment, "listing", "KLECKSO!", runs, PROGRAM, directory)
    return listed["listed_median_ms"]


def page_folder_with_extras():
    """The page's files beside the floor page and the storage filler, on one origin."""
    folder = tempfile.mkdtemp(prefix="kleckso-bench-page-")
    shutil.copytree(PAGE, folder, dirs_exist_ok=True)
    with open(os.path.join(folder, "floor.html"), "w") as f:
        f.write(FLOOR_PAGE)
    with open(os.path.join(folder, "fill.html"), "w") as f:
        f.write(FILL_PAGE)
    return folder


def start_figures():
    folder = page_folder_with_extras()
    server = Server(folder)
    try:
        browser = Browser()
        try:
            floor = cold_and_warm(browser, server.url + "floor.html", False)
            page = cold_and_warm(browser, server.url + "index.html", True)
        finally:
            browser.close()
        print("  ready (greeting on the canvas), median of %d fresh contexts, side by side:"
              % LOADS)
        for label, (floor_time, page_time) in (("cold", (floor[0], page[0])),
                                               ("warm", (floor[1], page[1]))):
            print("    %s: page %.0f ms, floor page %.0f ms (%.2fx)"
                  % (label, page_time, floor_time, page_time / floor_time))
        stores, listing = stored_figures(server.url)
        base_start, base_memory = stores[0][1], stores[0][2]
        print("  with pictures stored (medians of %d new browsers):" % STORE_ROUNDS)
        for label, start, memory in stores:
            print("    %-16s start %.0f ms (%.2fx), renderer %.1f MiB (%+.1f MiB)"
                  % (label, start, start / base_start, memory, memory - base_memory))
        desktop = desktop_listing_ms()
        if desktop is None:
            print("  load browser's listing of 1,000 pictures: page %.1f ms (no desktop program)"
                  % listing)
        else:
            headless, window = desktop
            in_window = ("; in its window %.1f ms (%.2fx)" % (window, listing / window)
                         if window else "")
            print("  load browser's listing of 1,000 pictures: page %.1f ms; desktop headless"
                  " %.1f ms (%.2fx)%s" % (listing, headless, listing / headless, in_window))
    finally:
        server.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    server = Server(PAGE)
    try:
        print("KLECKSO web page (%s)" % PAGE)
        print("  transfer size, gzipped (page + script + wasm): %.1f KB" % (transfer_size() / 1024))
        start_figures()
        if START_ONLY:
            return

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
            print("  navigation to greeting (median of %d): %.0f ms"
                  % (LOADS, start_up(browser, url)))
            browser.page("Page.addScriptToEvaluateOnNewDocument", source=COUNT_WAKE_UPS)
            browser.page("Page.addScriptToEvaluateOnNewDocument", source=WATCH_INK)
            plain = session_figures(browser, url)
            recorded = session_figures(browser, url + "?aufnahme=bench-aufnahme")
            page_cpu = plain[0][0]
            print("  idle CPU of the browser's processes, %d s, %% of one core: page %.2f,"
                  " empty tab %.2f, static canvas page %.2f (page above empty %+.2f,"
                  " above static %+.2f)" % (IDLE_SECONDS, page_cpu, blank_cpu, static_cpu,
                                            page_cpu - blank_cpu, page_cpu - static_cpu))
            median, p99, count, handed_median, handed_p99 = plain[1]
            print("  pointer event to the frame with its ink (%d events): median %.1f ms,"
                  " p99 %.1f ms" % (count, median, p99))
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
