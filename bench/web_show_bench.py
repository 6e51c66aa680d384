#!/usr/bin/python3
"""The time the page spends showing each of the program's pictures while a stroke is drawn (the
page's show: its copy into the canvas's image and the canvas's update), for one or more page
folders side by side in the same headless Chromium run.

web_show_bench.py [PAGE_FOLDER ...]   (default build-web, made by scripts/build-web.sh)
"""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))
from browser import Browser, Server, wait_for  # noqa: E402
import web_bench  # noqa: E402

STROKES = 10
MOVES = 30

# Wraps the page's show once the greeting is acknowledged: the time of each call, in ms.
TIME_SHOWS = """
(() => {
  window.showMs = [];
  const page = window.klecksoPage;
  const show = page.show;
  page.show = function (...args) {
    const start = performance.now();
    show.apply(this, args);
    window.showMs.push(performance.now() - start);
  };
})()
"""


def show_times(folder):
    server = Server(folder)
    browser = Browser()
    try:
        browser.page("Page.addScriptToEvaluateOnNewDocument", source=web_bench.WATCH_GREETING)
        browser.open(server.url + "index.html")
        wait_for(lambda: browser.evaluate("window.greetingAt"), "the greeting")
        web_bench.press_enter(browser)
        time.sleep(1)
        browser.evaluate(TIME_SHOWS)
        for stroke in range(STROKES):
            y = 40 + stroke * 30
            x0, y0 = web_bench.canvas_point(browser, 40, y)
            browser.page("Input.dispatchMouseEvent", type="mousePressed", x=x0, y=y0,
                         button="left", buttons=1, clickCount=1)
            for step in range(1, MOVES):
                x, _ = web_bench.canvas_point(browser, 40 + step * 18, y)
                browser.page("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y0,
                             button="left", buttons=1)
                # One motion a frame, as a hand gives them.
                browser.evaluate("new Promise((r) => requestAnimationFrame(() => r(true)))",
                                 await_promise=True)
            browser.page("Input.dispatchMouseEvent", type="mouseReleased", x=x, y=y0,
                         button="left", buttons=0, clickCount=1)
        return browser.evaluate("window.showMs")
    finally:
        browser.close()
        server.close()


def main():
    folders = sys.argv[1:] or [os.path.join(HERE, "..", "build-web")]
    print("The page's show while drawing (%d strokes of %d moves), side by side:"
          % (STROKES, MOVES))
    for folder in folders:
        times = show_times(os.path.abspath(folder))
        print("  %s: %d pictures, mean %.3f ms, total %.1f ms"
              % (folder, len(times), statistics.mean(times), sum(times)))


if __name__ == "__main__":
    main()
