#!/usr/bin/python3
"""The desktop program's start in an empty directory beside its start in one of 10,000 pictures,
each figure the median of alternating runs, so both see the same machine:
- headless, from the process's start to its end after the greeting is acknowledged, the quit
  question answered and the farewell acknowledged;
- in the window, under an X server of its own (when Xvfb and bench/window_probe are there), from
  the process's start to the greeting in the window, seen through the X server.
- with strace there, how often one start opens each directory to read it (a directory of 10,000
  pictures costs more than the rest of the start).

start_bench.py [PROGRAM ...]   (default build/kleckso; several programs side by side)
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import x_server

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = [os.path.abspath(p) for p in sys.argv[1:]] or [
    os.path.abspath(os.path.join(HERE, "..", "build", "kleckso"))]
RUNS = 40
WINDOW_RUNS = 20
PICTURES = 10000
# A black 640x480 picture with one white pixel.
PICTURE = bytes([9, 0, 2, 0, 255, 127, 2, 223, 1, 15])
SCRIPT = "idle\nkey Enter\nidle\nkey Q\nidle\nkey J\nidle\nkey Enter\n"


def run_once(program, directory, script):
    environment = dict(os.environ, KLECKSO_DISPLAY="headless", KLECKSO_SCRIPT=script)
    start = time.perf_counter()
    done = subprocess.run([program], cwd=directory, env=environment, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, check=False)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("start_bench: %s ended with %d: %s"
                 % (program, done.returncode, done.stderr.decode(errors="replace")))
    return elapsed * 1000


def report(program, base, many):
    print("  %s: empty directory %.2f ms, %d pictures %.2f ms (%+.2f ms)"
          % (program, base, PICTURES, many, many - base))


def folder_reads(program, directory, script):
    """How often one headless start opens the directory to list it, counted by strace."""
    trace = os.path.join(os.path.dirname(script), "start.trace")
    environment = dict(os.environ, KLECKSO_DISPLAY="headless", KLECKSO_SCRIPT=script)
    subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat", "-o", trace, program],
                   cwd=directory, env=environment, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    names = {'"."', '"./"', '"%s"' % directory, '"%s/"' % directory}
    with open(trace) as f:
        return sum(1 for line in f if "O_DIRECTORY" in line
                   and line.split("(", 1)[1].split(",")[1].strip() in names)


def read_figures(empty, full, script):
    if not shutil.which("strace"):
        print("(no directory reads: strace is missing)")
        return
    print("Directory reads of one start (openat with O_DIRECTORY of the start's directory):")
    for program in PROGRAMS:
        print("  %s: empty directory %d, %d pictures %d"
              % (program, folder_reads(program, empty, script), PICTURES,
                 folder_reads(program, full, script)))


def window_figures(empty, full):
    missing = x_server.available()
    if missing:
        print("(no window figures: %s)" % missing)
        return
    with x_server.own_x_server() as environment:
        print("KLECKSO start to the greeting in the window, median of %d runs:" % WINDOW_RUNS)
        for program in PROGRAMS:
            base, many = x_server.probe(environment, "shown", "KLECKSO!", WINDOW_RUNS, program,
                                        empty, full)
            report(program, base["shown_median_ms"], many["shown_median_ms"])


def main():
    work = tempfile.mkdtemp(prefix="kleckso-start-")
    try:
        script = os.path.join(work, "quit.script")
        with open(script, "w") as f:
            f.write(SCRIPT)
        empty = os.path.join(work, "empty")
        full = os.path.join(work, "pictures")
        os.mkdir(empty)
        os.mkdir(full)
        for i in range(PICTURES):
            with open(os.path.join(full, "B%07d.KL!" % i), "wb") as f:
                f.write(PICTURE)
        times = {(p, d): [] for p in PROGRAMS for d in (empty, full)}
        for program in PROGRAMS:
            run_once(program, empty, script)
        for _ in range(RUNS):
            for program in PROGRAMS:
                for directory in (empty, full):
                    times[program, directory].append(run_once(program, directory, script))
        print("KLECKSO start to end, headless, median of %d runs:" % RUNS)
        for program in PROGRAMS:
            report(program, statistics.median(times[program, empty]),
                   statistics.median(times[program, full]))
        read_figures(empty, full, script)
        window_figures(empty, full)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
