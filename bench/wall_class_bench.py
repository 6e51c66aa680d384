#!/usr/bin/python3
"""The class wall under load, on this machine, against the nats-server serve-class.sh sets up:
- 30 headless pupils (build/kleckso, scripts of strokes paced by holds) drawing at once: the
  bytes a second each sends while drawing and while idle, as the server counts them per
  connection, beside what whole screens at the same rate would cost; the server's CPU and memory;
- a synthetic 45-minute lesson (bench/wall_lesson: every seat's feed as the program runs it,
  painting three fifths of the time) for one class of 30, then for 300 pupils in 10 classes on one
  server: the time from opening a late wall (the teacher's credentials) to all seats exact.

wall_class_bench.py [MINUTES]   (the synthetic lesson's length, default 45)
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import types
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, 'scripts'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
import class_server  # noqa: E402
import serve_class  # noqa: E402

PROGRAM = os.path.join(ROOT, 'build', 'kleckso')
LESSON = os.path.join(ROOT, 'build', 'bench', 'wall_lesson')
MINUTES = int(sys.argv[1]) if len(sys.argv) > 1 else 45
PUPILS = 30
CLASSES = 10
DRAW_SECONDS = 8
IDLE_SECONDS = 5


def start_server(classes):
    """One nats-server for the classes, configured as serve-class.sh does."""
    directory = tempfile.mkdtemp(prefix='wall-bench-')
    args = types.SimpleNamespace(port=class_server.free_block(), dir=directory, cert=None,
                                 key=None)
    credentials = serve_class.Credentials(directory, classes)
    running = []
    node = serve_class.serve_nodes(args, 1, credentials, classes, running)[0]
    return node, args.port, directory, credentials


def monitor(port, path):
    with urllib.request.urlopen('http://127.0.0.1:%d/%s' % (port + 3, path)) as answer:
        return json.load(answer)


def pupil_bytes(port):
    """Bytes each pupil's connection has sent the server, by its name."""
    conns = monitor(port, 'connz?limit=2000')['connections']
    return {c.get('name', ''): c['in_bytes'] for c in conns if c.get('name', '').startswith(
        'kleckso ')}


def process_cpu(pid):
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def process_rss_mb(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1]) / 1024
    return 0


def drawing_script(seconds_of_polls):
    """Strokes without end, each move after a hold: drawing at about the hand's pace."""
    lines = ['key Enter', 'idle']
    x, y, dx, dy = 100, 100, 5, 3
    for stroke in range(seconds_of_polls * 60 // 30 + 1):
        lines += ['move %d %d' % (x, y), 'press L']
        for _ in range(30):
            x += dx
            y += dy
            if not 10 < x < 630:
                dx = -dx
            if not 10 < y < 470:
                dy = -dy
            lines += ['move %d %d' % (x, y), 'polls 1500000']
        lines += ['release', 'idle']
    return '\n'.join(lines) + '\n'


def live(binary):
    classes = [('4b', ['%02d' % i for i in range(1, PUPILS + 1)])]
    node, port, directory, credentials = start_server(classes)
    scripts = tempfile.mkdtemp(prefix='wall-bench-pupils-')
    draw = os.path.join(scripts, 'draw.txt')
    with open(draw, 'w') as f:
        f.write(drawing_script(DRAW_SECONDS * 4))
    idle = os.path.join(scripts, 'idle.txt')
    with open(idle, 'w') as f:
        f.write('key Enter\nidle\n' + 'polls 1000000000\n' * 4)
    results = {}
    for phase, script in (('drawing', draw), ('idle', idle)):
        pupils = []
        for seat in classes[0][1]:
            access = os.path.join(scripts, seat)
            with open(access, 'w') as f:
                f.write(credentials.access('4b.' + seat) + '\n')
            env = dict(os.environ, KLECKSO_DISPLAY='headless', KLECKSO_SCRIPT=script,
                       KLECKSO_WAND='nats://127.0.0.1:%d' % port, KLECKSO_KLASSE='4b',
                       KLECKSO_PLATZ=seat, KLECKSO_WANDZUGANG=access,
                       XDG_CONFIG_HOME=os.path.join(scripts, 'config'))
            pupils.append(subprocess.Popen(['nice', '-n', '10', binary], cwd=scripts, env=env,
                                           stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        time.sleep(2)  # every pupil connected and its first whole screen sent
        before, cpu0, t0 = pupil_bytes(port), process_cpu(node.process.pid), time.monotonic()
        time.sleep(DRAW_SECONDS if phase == 'drawing' else IDLE_SECONDS)
        after, cpu1, t1 = pupil_bytes(port), process_cpu(node.process.pid), time.monotonic()
        rates = sorted((after[n] - before.get(n, after[n])) / (t1 - t0) for n in after)
        results[phase] = (rates, (cpu1 - cpu0) / (t1 - t0), process_rss_mb(node.process.pid),
                          len(after))
        for p in pupils:
            p.send_signal(signal.SIGTERM)
        for p in pupils:
            p.wait()
    kv = serve_class.Client(port, '4b', credentials.users['4b'], '_INBOX_4b_wand').request(
        '$JS.API.STREAM.INFO.KV_KLECKSO_4b', {})['state']
    whole = kv['bytes'] / max(kv['messages'], 1)
    node.stop()
    node.wait()
    shutil.rmtree(directory, ignore_errors=True)
    shutil.rmtree(scripts, ignore_errors=True)
    print('%d pupils, %s' % (PUPILS, binary))
    header = ('', 'median B/s', 'max B/s', 'pupils', 'whole 30/s', 'server CPU', 'server MB')
    print('%-10s %10s %10s %10s %12s %10s %10s' % header)
    for phase, (rates, cpu, rss, count) in results.items():
        print('%-10s %10.0f %10.0f %10d %12.0f %9.1f%% %10.1f' % (
            phase, rates[len(rates) // 2], rates[-1], count, whole * 30, cpu * 100, rss))
    print('(whole 30/s: the bucket\'s mean whole screen sent 30 times a second, for comparison)')


def late(classes):
    node, port, directory, _ = start_server(classes)
    url = 'nats://127.0.0.1:%d' % port
    runs = [subprocess.Popen([LESSON, url, klasse, directory, str(MINUTES)] + seats,
                             stdout=subprocess.PIPE, text=True) for klasse, seats in classes]
    for run in runs:
        out, _ = run.communicate()
        print(out.strip())
    print('server after the lesson and the late walls: %.1f MB resident, %.0f s of CPU' %
          (process_rss_mb(node.process.pid), process_cpu(node.process.pid)))
    node.stop()
    node.wait()
    shutil.rmtree(directory, ignore_errors=True)


def main():
    for tool in (PROGRAM, LESSON):
        if not os.path.exists(tool):
            sys.exit('wall_class_bench: %s is not built' % tool)
    live(PROGRAM)
    late([('4b', ['%02d' % i for i in range(1, PUPILS + 1)])])
    late([('k%d' % c, ['%02d' % i for i in range(1, PUPILS + 1)]) for c in range(CLASSES)])


if __name__ == '__main__':
    main()
