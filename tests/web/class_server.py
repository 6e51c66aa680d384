"""A class's server for the wall's tests and benches, as scripts/serve-class.sh makes it: a real
nats-server on free ports with its WebSocket listener, the class's stream and bucket, one user a
seat and the teacher, and the page's files with the class's kleckso.conf.

A small client of the server's text protocol is here too, for a seat that speaks the wire
format itself and for what a test reads of the server.
"""

import json
import os
import random
import secrets
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.parse

NATS_SERVER = shutil.which("nats-server") or "/usr/sbin/nats-server"
SERVE_CLASS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                           "serve-class.sh")
WAIT_SECONDS = 20.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_block():
    """A port whose next twelve are free too, as serve-class.sh takes them."""
    while True:
        port = random.randrange(20000, 60000)
        try:
            for offset in range(13):
                with socket.socket() as s:
                    s.bind(("0.0.0.0", port + offset))
            return port
        except OSError:
            continue


class Client:
    """A plain NATS connection: publish, subscribe, request; messages read as they come."""

    def __init__(self, port, user, password):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS)
        self.buffer = b""
        self.next_sid = 0
        self.line()  # INFO
        self.send(b"CONNECT " + json.dumps({"user": user, "pass": password, "verbose": False,
                                            "pedantic": False, "headers": True}).encode() +
                  b"\r\nPING\r\n")
        while True:
            line = self.line()
            if line.startswith(b"-ERR"):
                raise AssertionError("the server refused: %s" % line.decode())
            if line == b"PONG":
                break

    def send(self, data):
        self.socket.sendall(data)

    def line(self):
        while b"\r\n" not in self.buffer:
            chunk = self.socket.recv(65536)
            if not chunk:
                raise AssertionError("the server closed the connection")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def take(self, size):
        while len(self.buffer) < size + 2:
            chunk = self.socket.recv(65536)
            if not chunk:
                raise AssertionError("the server closed the connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:size], self.buffer[size + 2:]
        return data

    def subscribe(self, subject):
        self.next_sid += 1
        self.send(b"SUB %s %d\r\n" % (subject.encode(), self.next_sid))
        return self.next_sid

    def publish(self, subject, payload, reply=None, headers=None):
        head = b""
        if headers:
            head = b"NATS/1.0\r\n" + b"".join(b"%s: %s\r\n" % (k.encode(), v.encode())
                                              for k, v in headers.items()) + b"\r\n"
        where = subject.encode() + (b" " + reply.encode() if reply else b"")
        if head:
            size = len(head) + len(payload)
            self.send(b"HPUB %s %d %d\r\n%s%s\r\n" % (where, len(head), size, head, payload))
        else:
            self.send(b"PUB %s %d\r\n%s\r\n" % (where, len(payload), payload))

    def message(self, seconds=WAIT_SECONDS):
        """The next message: (subject, headers bytes, payload); None when none came in time."""
        self.socket.settimeout(seconds)
        try:
            while True:
                line = self.line()
                if line == b"PING":
                    self.send(b"PONG\r\n")
                    continue
                if line.startswith(b"-ERR"):
                    raise AssertionError("the server said: %s" % line.decode())
                parts = line.split()
                if parts and parts[0] == b"MSG":
                    return parts[1].decode(), b"", self.take(int(parts[-1]))
                if parts and parts[0] == b"HMSG":
                    data = self.take(int(parts[-1]))
                    head = int(parts[-2])
                    return parts[1].decode(), data[:head], data[head:]
        except socket.timeout:
            return None
        finally:
            self.socket.settimeout(WAIT_SECONDS)

    def request(self, subject, body):
        inbox = "_INBOX.test.%s" % secrets.token_hex(6)
        self.subscribe(inbox)
        self.publish(subject, body.encode() if isinstance(body, str) else body, reply=inbox)
        reply = self.message()
        if reply is None:
            raise AssertionError("no reply to " + subject)
        return json.loads(reply[2])

    def close(self):
        self.socket.close()


class ClassServer:
    """scripts/serve-class.sh for the class KLASSE with the seats SEATS, serving the page of
    PAGE, on free ports of 127.0.0.1. Each user's credentials in self.access[NAME]
    ("USER:PASSWORD"), the teacher's under "wand"; the links it printed in self.links."""

    def __init__(self, klasse, seats, page):
        self.klasse = klasse
        self.seats = list(seats)
        self.folder = tempfile.mkdtemp(prefix="kleckso-class-")
        self.process = None
        for attempt in range(20):
            self.port = free_block()
            if self.start(page):
                break
        else:
            raise AssertionError("serve-class.sh did not start: " + self.output)

    def start(self, page):
        """False when a port was taken meanwhile."""
        self.log = open(os.path.join(self.folder, "serve-class.err"), "w+b")
        self.process = subprocess.Popen(
            [SERVE_CLASS, self.klasse, ",".join(self.seats), str(self.port), "--host",
             "127.0.0.1", "--dir", os.path.join(self.folder, "klasse"), "--web", page],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.links = {}
        self.access = {}
        deadline = time.monotonic() + WAIT_SECONDS
        while len(self.links) < len(self.seats) + 2 and time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            what, _, url = line.strip().partition(": ")
            self.links[what] = url
            query = urllib.parse.parse_qs(urllib.parse.urlparse(url).query)
            if "zugang" in query:
                name = "wand" if what == "Wand" else what.split(" ", 1)[1]
                self.access[name] = query["zugang"][0]
        if len(self.links) == len(self.seats) + 2:
            return True
        self.stop()
        self.log.seek(0)
        self.output = self.log.read().decode(errors="replace")
        self.log.close()
        if "address already in use" in self.output:
            return False
        raise AssertionError("serve-class.sh did not start: " + self.output)

    def url(self):
        return self.links["Server"]

    def ws_url(self):
        return "ws://127.0.0.1:%d" % (self.port + 1)

    def page_url(self):
        """The page's folder as the class's server serves it, with its kleckso.conf."""
        return "http://127.0.0.1:%d/" % (self.port + 12)

    def client(self, name):
        user, password = self.access[name].split(":", 1)
        return Client(self.port, user, password)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=WAIT_SECONDS)
        if self.process:
            self.process.stdout.close()
        self.process = None

    def close(self):
        self.stop()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)
