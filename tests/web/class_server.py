"""A class's NATS server for the wall's tests and benches: a real nats-server on free ports of
127.0.0.1 with its WebSocket listener, JetStream in a scratch folder, the class's stream and
bucket, one user a seat and the teacher, as docs/wall.md gives their rights.

A small client of the server's text protocol is here too, for what a test asks the server
itself (making the stream and the bucket, reading what a seat published).
"""

import json
import os
import secrets
import shutil
import socket
import subprocess
import tempfile
import time

NATS_SERVER = shutil.which("nats-server") or "/usr/sbin/nats-server"
WAIT_SECONDS = 20.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def seat_permissions(klasse, seat):
    return {"publish": {"allow": ["kleckso.%s.%s.frame" % (klasse, seat),
                                  "kleckso.%s.%s.here" % (klasse, seat),
                                  "$KV.KLECKSO_%s.%s" % (klasse, seat)]},
            "subscribe": {"allow": ["kleckso.%s.%s.ask" % (klasse, seat)]}}


def teacher_permissions(klasse):
    """Reads the class: its subjects, its stream and its bucket through consumers of its own,
    whose messages come to the teacher's own inboxes."""
    api = "$JS.API."
    streams = ("KLECKSO_" + klasse, "KV_KLECKSO_" + klasse)
    publish = ["kleckso.%s.*.ask" % klasse, api + "INFO"]
    for stream in streams:
        publish += [api + "STREAM.INFO." + stream,
                    api + "CONSUMER.CREATE." + stream, api + "CONSUMER.CREATE." + stream + ".>",
                    api + "CONSUMER.DELETE." + stream + ".>",
                    api + "CONSUMER.INFO." + stream + ".>",
                    api + "CONSUMER.MSG.NEXT." + stream + ".>"]
    return {"publish": {"allow": publish},
            "subscribe": {"allow": ["kleckso.%s.>" % klasse, "_INBOX_%s_wand.>" % klasse]}}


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
    """nats-server for the class KLASSE with the seats SEATS; each user's credentials in
    self.access[NAME] ("USER:PASSWORD"), the teacher's under "wand"."""

    def __init__(self, klasse, seats):
        self.klasse = klasse
        self.seats = list(seats)
        self.folder = tempfile.mkdtemp(prefix="kleckso-class-")
        self.port, self.ws_port = free_port(), free_port()
        self.access = {name: "%s:%s" % (name if name == "wand" else "platz-" + name,
                                        secrets.token_hex(12))
                       for name in self.seats + ["wand", "admin"]}
        self.process = None
        self.start()
        admin = self.client("admin")
        try:
            self.make_stream_and_bucket(admin)
        finally:
            admin.close()

    def user(self, name, permissions=None):
        user, password = self.access[name].split(":", 1)
        entry = {"user": user, "password": password}
        if permissions:
            entry["permissions"] = permissions
        return entry

    def configuration(self):
        users = [self.user(seat, seat_permissions(self.klasse, seat)) for seat in self.seats]
        users.append(self.user("wand", teacher_permissions(self.klasse)))
        users.append(self.user("admin"))
        return {"listen": "127.0.0.1:%d" % self.port,
                "jetstream": {"store_dir": os.path.join(self.folder, "store")},
                "websocket": {"listen": "127.0.0.1:%d" % self.ws_port, "no_tls": True},
                "authorization": {"users": users}}

    def start(self):
        path = os.path.join(self.folder, "nats.conf")
        with open(path, "w") as f:
            json.dump(self.configuration(), f)
        self.log = open(os.path.join(self.folder, "nats.log"), "wb")
        self.process = subprocess.Popen([NATS_SERVER, "-c", path], stdout=self.log,
                                        stderr=subprocess.STDOUT)
        deadline = time.monotonic() + WAIT_SECONDS
        for port in (self.port, self.ws_port):
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if self.process.poll() is not None or time.monotonic() > deadline:
                        raise AssertionError("nats-server did not start: " + self.log_text())
                    time.sleep(0.02)

    def log_text(self):
        with open(os.path.join(self.folder, "nats.log"), errors="replace") as f:
            return f.read()

    def make_stream_and_bucket(self, admin):
        k = self.klasse
        day = 24 * 3600 * 10 ** 9
        for name, config in (
                ("KLECKSO_" + k, {"subjects": ["kleckso.%s.*.frame" % k], "max_age": day,
                                  "duplicate_window": 120 * 10 ** 9, "storage": "file",
                                  "max_msg_size": 512 * 1024, "num_replicas": 1}),
                ("KV_KLECKSO_" + k, {"subjects": ["$KV.KLECKSO_%s.>" % k], "max_age": day,
                                     "max_msgs_per_subject": 1, "discard": "new",
                                     "allow_rollup_hdrs": True, "deny_delete": True,
                                     "allow_direct": True, "storage": "file",
                                     "max_msg_size": 512 * 1024, "num_replicas": 1})):
            config["name"] = name
            reply = admin.request("$JS.API.STREAM.CREATE." + name, json.dumps(config))
            if "error" in reply:
                raise AssertionError("the stream %s: %s" % (name, reply["error"]))

    def url(self):
        return "nats://127.0.0.1:%d" % self.port

    def ws_url(self):
        return "ws://127.0.0.1:%d" % self.ws_port

    def client(self, name):
        user, password = self.access[name].split(":", 1)
        return Client(self.port, user, password)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=WAIT_SECONDS)
        self.process = None

    def close(self):
        self.stop()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)
