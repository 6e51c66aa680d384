#!/usr/bin/python3
"""The desktop program's start in an empty directory beside its start in one of 10,000 pictures:
headless, from the process's start to its end after the greeting is acknowledged and the quit
question answered and the farewell acknowledged (median of alternating runs, so both see the
same machine).

start_bench.py [PROGRAM]   (default build/kleckso)
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                          os.path.join(HERE, "..", "build", "kleckso"))
RUNS = 40
PICTURES = 10000
# A black 640x480 picture with one white pixel.
PICTURE = bytes([9, 0, 2, 0, 255, 127, 2, 223, 1, 15])
SCRIPT = "idle\nkey Enter\nidle\nkey Q\nidle\nkey J\nidle\nkey Enter\n"


def run_once(directory, script):
    environment = dict(os.environ, KLECKSO_DISPLAY="headless", KLECKSO_SCRIPT=script)
    start = time.perf_counter()
    done = subprocess.run([PROGRAM], cwd=directory, env=environment, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, check=False)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("start_bench: %s ended with %d: %s"
                 % (PROGRAM, done.returncode, done.stderr.decode(errors="replace")))
    return elapsed * 1000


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
        times = {empty: [], full: []}
        run_once(empty, script)
        for _ in range(RUNS):
            for directory in (empty, full):
                times[directory].append(run_once(directory, script))
        base, many = statistics.median(times[empty]), statistics.median(times[full])
        print("KLECKSO start to end, headless (%s), median of %d runs:" % (PROGRAM, RUNS))
        print("  empty directory %.2f ms, %d pictures %.2f ms (%+.2f ms)"
              % (base, PICTURES, many, many - base))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
