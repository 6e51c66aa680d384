"""An X server of the benchmark's own (Xvfb), for figures of the desktop program's window taken
through bench/window_probe."""

import contextlib
import os
import shutil
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
PROBE = os.path.abspath(os.path.join(HERE, "..", "build", "bench", "window_probe"))


def available():
    """Why there can be no window figures, or None when there can."""
    if shutil.which("Xvfb") is None:
        return "Xvfb is not installed"
    if not os.access(PROBE, os.X_OK):
        return PROBE + " is missing (build it first)"
    return None


@contextlib.contextmanager
def own_x_server():
    """The environment for a program on a new X server, its number read from -displayfd."""
    reader, writer = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1600x1200x24",
                             "-nolisten", "tcp"], pass_fds=(writer,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(writer)
    try:
        with os.fdopen(reader) as number:
            environment = dict(os.environ, DISPLAY=":" + number.readline().strip())
        environment.pop("SDL_VIDEODRIVER", None)
        environment.pop("KLECKSO_DISPLAY", None)
        yield environment
    finally:
        xvfb.kill()
        xvfb.wait()


def probe(environment, *arguments):
    """window_probe's figures, a dict of name to value for each line it prints (numbers as
    floats); exits on a failure."""
    done = subprocess.run([PROBE] + [str(a) for a in arguments], env=environment,
                          capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise SystemExit("window_probe %s: %s" % (arguments[0], done.stderr.strip()))
    lines = []
    for line in done.stdout.splitlines():
        figures = dict(field.split("=", 1) for field in line.split())
        for name, value in figures.items():
            try:
                figures[name] = float(value)
            except ValueError:
                pass
        lines.append(figures)
    return lines
