#!/usr/bin/python3
"""The web page's start beside other builds of it, in one run: what a first visit fetches to start
(each file as a server sends it gzipped) and the time to the greeting, cold in a fresh browser
context and warm on its second visit there, in interleaved rounds, beside the floor page.

web_start_bench.py PAGE_FOLDER [BASELINE_FOLDER ...]   (folders made by scripts/build-web.sh;
the first is the one measured, the others are shown beside it)
"""

import os
import re
import shutil
import statistics
import sys
import tempfile

import web_bench
from web_bench import Browser, Context, Server, wait_for

ROUNDS = 9


def with_floor(folder):
    copy = tempfile.mkdtemp(prefix="kleckso-start-bench-")
    shutil.copytree(folder, copy, dirs_exist_ok=True)
    with open(os.path.join(copy, "floor.html"), "w") as f:
        f.write(web_bench.FLOOR_PAGE)
    return copy


def visit(browser, url, controlled):
    """(cold, warm) of one fresh context."""
    context = Context(browser)
    try:
        cold = context.ready(url)
        if controlled:
            wait_for(lambda: browser.evaluate("!!navigator.serviceWorker.controller"),
                     "the service worker")
        return cold, context.ready(url)
    finally:
        context.close()


def main():
    folders = [os.path.abspath(folder) for folder in sys.argv[1:]]
    if not folders:
        sys.exit(__doc__)
    labels = sys.argv[1:]
    print("What the page fetches to start, gzipped (bytes as built):")
    for label, folder in zip(labels, folders):
        files = web_bench.start_files(folder)
        total = sum(packed for _, _, packed in files)
        parts = ", ".join("%s %.1f KB (%.1f)" % (re.sub(r"-[0-9a-f]{16}\.wasm$", ".wasm", name),
                                                 packed / 1024, size / 1024)
                          for name, size, packed in files)
        print("  %s\n    %.1f KB: %s" % (label, total / 1024, parts))

    copies = [with_floor(folder) for folder in folders]
    servers = [Server(copy) for copy in copies]
    try:
        browser = Browser()
        try:
            times = {label: ([], []) for label in labels + ["floor page"]}
            # Interleaved, each round in another order, so that the machine's load and the
            # round's first visit fall on every build alike.
            for round_number in range(ROUNDS):
                shift = round_number % len(servers)
                order = list(zip(labels, servers))
                for label, server in order[shift:] + order[:shift]:
                    cold, warm = visit(browser, server.url + "index.html", True)
                    times[label][0].append(cold)
                    times[label][1].append(warm)
                cold, warm = visit(browser, servers[0].url + "floor.html", False)
                times["floor page"][0].append(cold)
                times["floor page"][1].append(warm)
        finally:
            browser.close()
    finally:
        for server in servers:
            server.close()
        for copy in copies:
            shutil.rmtree(copy, ignore_errors=True)
    print("Navigation to the greeting, median of %d interleaved rounds (cold, warm):" % ROUNDS)
    floor_cold = statistics.median(times["floor page"][0])
    for label, (cold, warm) in times.items():
        print("  %s\n    cold %4.0f ms (%.2fx the floor page), warm %4.0f ms"
              % (label, statistics.median(cold), statistics.median(cold) / floor_cold,
                 statistics.median(warm)))


if __name__ == "__main__":
    main()
