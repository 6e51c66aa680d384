#!/usr/bin/env python3
"""The class's wall server: a nats-server for one class (or three, replicating it), and the
page's files.

serve-class.sh calls it; run with --help for its arguments. What it configures is the contract
of docs/wall.md: subjects, stream, bucket and each user's rights. Passwords come from the
system's random source at every first start of a class directory and never from this file.
"""

import argparse
import functools
import http.server
import json
import os
import secrets
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

NAME_CHARS = set('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-')
DAY_NS = 24 * 60 * 60 * 10**9
DUPLICATE_WINDOW_NS = 2 * 60 * 10**9
# The ports of node i: client PORT + 4i, WebSocket + 1, cluster route + 2, monitoring + 3; the
# page's files are served on PORT + 12, after the third node's.
PORTS_PER_NODE = 4
HTTP_OFFSET = 12
WAIT_SECONDS = 30


def fail(message):
    print('serve-class: ' + message, file=sys.stderr)
    sys.exit(2)


def check_name(what, name):
    if not 1 <= len(name) <= 32 or not set(name) <= NAME_CHARS:
        fail('%s "%s" is not a name of 1 to 32 letters, digits, _ or -' % (what, name))
    return name


def seat_names(seats):
    """SEATS is a count (seats 01, 02, ...) or names separated by commas."""
    if seats.isdigit():
        count = int(seats)
        if not 1 <= count <= 999:
            fail('SEATS must be from 1 to 999')
        width = max(2, len(str(count)))
        return ['%0*d' % (width, i) for i in range(1, count + 1)]
    names = [check_name('seat', s) for s in seats.split(',')]
    if len(set(names)) != len(names):
        fail('a seat is named twice')
    return names


def password():
    return secrets.token_urlsafe(24)


# Subjects and names, as docs/wall.md gives them.
def stream_name(klasse):
    return 'KLECKSO_' + klasse


def seat_user(klasse, seat):
    return klasse + '.' + seat


def teacher_inbox(klasse):
    return '_INBOX_%s_wand' % klasse


def seat_permissions(klasse, seat):
    base = 'kleckso.%s.%s.' % (klasse, seat)
    return {
        'publish': {'allow': [base + 'frame', base + 'here',
                              '$KV.%s.%s' % (stream_name(klasse), seat)]},
        'subscribe': {'allow': [base + 'ask']},
    }


def teacher_permissions(klasse):
    api = '$JS.API.'
    publish = ['kleckso.%s.*.ask' % klasse, api + 'INFO']
    for stream in (stream_name(klasse), 'KV_' + stream_name(klasse)):
        publish += [api + 'STREAM.INFO.' + stream, api + 'STREAM.MSG.GET.' + stream,
                    api + 'DIRECT.GET.' + stream, api + 'DIRECT.GET.%s.>' % stream,
                    api + 'CONSUMER.CREATE.' + stream, api + 'CONSUMER.CREATE.%s.>' % stream,
                    api + 'CONSUMER.DELETE.%s.*' % stream, api + 'CONSUMER.INFO.%s.*' % stream,
                    api + 'CONSUMER.MSG.NEXT.%s.*' % stream, '$JS.FC.%s.>' % stream,
                    '$JS.ACK.%s.>' % stream]
    return {
        'publish': {'allow': publish},
        'subscribe': {'allow': ['kleckso.%s.>' % klasse, teacher_inbox(klasse) + '.>']},
    }


def stream_configs(klasse, replicas):
    name = stream_name(klasse)
    frames = {
        'name': name, 'subjects': ['kleckso.%s.*.frame' % klasse], 'retention': 'limits',
        'storage': 'file', 'num_replicas': replicas, 'discard': 'old', 'max_age': DAY_NS,
        'duplicate_window': DUPLICATE_WINDOW_NS, 'max_msg_size': -1, 'max_msgs': -1,
        'max_bytes': -1, 'max_consumers': -1,
    }
    bucket = {
        'name': 'KV_' + name, 'subjects': ['$KV.%s.>' % name], 'retention': 'limits',
        'storage': 'file', 'num_replicas': replicas, 'discard': 'new', 'max_age': DAY_NS,
        'max_msgs_per_subject': 1, 'duplicate_window': DUPLICATE_WINDOW_NS,
        'allow_rollup_hdrs': True, 'deny_delete': True, 'allow_direct': True,
        'max_msg_size': -1, 'max_msgs': -1, 'max_bytes': -1, 'max_consumers': -1,
    }
    return [frames, bucket]


class Credentials:
    """USER:PASSWORD of every seat and teacher, kept in the class directory (mode 0600) so that
    a restart keeps the links the teacher handed out."""

    def __init__(self, directory, classes):
        self.path = os.path.join(directory, 'zugang.json')
        known = {}
        if os.path.exists(self.path):
            with open(self.path) as f:
                known = json.load(f)
        self.users = {}
        for klasse, seats in classes:
            for user in [klasse] + [seat_user(klasse, s) for s in seats]:
                self.users[user] = known.get(user) or password()
        for user in ('setup', 'route'):
            self.users[user] = password()  # new at every start: nothing outside needs them
        fd = os.open(self.path + '.neu', os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, 'w') as f:
            json.dump({u: p for u, p in self.users.items() if u not in ('setup', 'route')}, f)
        os.replace(self.path + '.neu', self.path)

    def access(self, user):
        return user + ':' + self.users[user]


def node_name(node):
    return 'kleckso-%d' % node


def conf_value(value):
    return json.dumps(value)


def node_config(args, node, nodes, credentials, classes, setup):
    """One node's configuration. setup: with the setup user beside the class's own, until the
    class's stream and bucket are made; the node then reads it again without that user."""
    port = args.port + PORTS_PER_NODE * node
    users = []
    if setup:
        users.append({'user': 'setup', 'password': credentials.users['setup']})
    for klasse, seats in classes:
        users.append({'user': klasse, 'password': credentials.users[klasse],
                      'permissions': teacher_permissions(klasse)})
        for seat in seats:
            user = seat_user(klasse, seat)
            users.append({'user': user, 'password': credentials.users[user],
                          'permissions': seat_permissions(klasse, seat)})
    lines = [
        'server_name: %s' % conf_value(node_name(node)),
        'listen: %s' % conf_value('0.0.0.0:%d' % port),
        'http: %s' % conf_value('127.0.0.1:%d' % (port + 3)),
        'pid_file: %s' % conf_value(os.path.join(args.dir, 'nats-%d.pid' % node)),
        'log_file: %s' % conf_value(os.path.join(args.dir, 'nats-%d.log' % node)),
        'max_payload: 1048576',
        'jetstream { store_dir: %s }' % conf_value(os.path.join(args.dir, 'store-%d' % node)),
        'authorization { users: %s }' % json.dumps(users),
    ]
    ws = ['listen: %s' % conf_value('0.0.0.0:%d' % (port + 1))]
    if args.cert:
        ws.append('tls { cert_file: %s, key_file: %s }' % (conf_value(args.cert),
                                                           conf_value(args.key)))
    else:
        ws.append('no_tls: true')
    lines.append('websocket { %s }' % ', '.join(ws))
    if nodes > 1:
        # The routes stay on this machine: a route is a member of the cluster, with every right.
        route_user = 'route'
        route_password = credentials.users['route']
        routes = ['nats-route://%s:%s@127.0.0.1:%d' % (route_user, route_password,
                                                       args.port + PORTS_PER_NODE * i + 2)
                  for i in range(nodes) if i != node]
        lines.append('cluster { name: "kleckso", listen: %s, authorization { user: %s, '
                     'password: %s }, routes: %s }'
                     % (conf_value('127.0.0.1:%d' % (port + 2)), conf_value(route_user),
                        conf_value(route_password), json.dumps(routes)))
    path = os.path.join(args.dir, 'nats-%d.conf' % node)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    return path


class Client:
    """Just enough of the NATS protocol to ask the JetStream API and read its answer."""

    def __init__(self, port, user, pw, inbox='_INBOX.setup'):
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=2)
        self.buffer = b''
        self.line()  # INFO
        connect = {'user': user, 'pass': pw, 'verbose': False, 'pedantic': False,
                   'headers': True, 'protocol': 1}
        self.sock.sendall(b'CONNECT ' + json.dumps(connect).encode() + b'\r\nPING\r\n')
        while True:
            line = self.line()
            if line.startswith(b'-ERR'):
                raise RuntimeError(line.decode())
            if line == b'PONG':
                break
        self.inbox = inbox
        self.sock.sendall(b'SUB %s.* 1\r\n' % inbox.encode())
        self.count = 0

    def line(self):
        while b'\r\n' not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError('the server closed the connection')
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b'\r\n', 1)
        return line

    def take(self, n):
        while len(self.buffer) < n + 2:
            self.buffer += self.sock.recv(65536)
        data, self.buffer = self.buffer[:n], self.buffer[n + 2:]
        return data

    def request(self, subject, payload):
        self.count += 1
        reply = '%s.%d' % (self.inbox, self.count)
        body = json.dumps(payload).encode()
        self.sock.sendall(b'PUB %s %s %d\r\n%s\r\n' % (subject.encode(), reply.encode(),
                                                       len(body), body))
        while True:
            line = self.line()
            if line == b'PING':
                self.sock.sendall(b'PONG\r\n')
            elif line.startswith(b'MSG ') or line.startswith(b'HMSG '):
                parts = line.split()
                data = self.take(int(parts[-1]))
                if parts[0] == b'HMSG':
                    data = data[int(parts[-2]):]
                if parts[1].decode() == reply:
                    return json.loads(data) if data else {}
            elif line.startswith(b'-ERR'):
                raise RuntimeError(line.decode())


def create_streams(port, credentials, classes, replicas):
    """The class's stream and bucket, made or brought to this configuration."""
    deadline = time.monotonic() + WAIT_SECONDS
    pending = [c for klasse, _ in classes for c in stream_configs(klasse, replicas)]
    client = None
    while pending:
        try:
            client = client or Client(port, 'setup', credentials.users['setup'])
            config = pending[0]
            answer = client.request('$JS.API.STREAM.CREATE.' + config['name'], config)
            if answer.get('error', {}).get('err_code') == 10058:  # already there
                answer = client.request('$JS.API.STREAM.UPDATE.' + config['name'], config)
            if 'error' not in answer:
                pending.pop(0)
                continue
            problem = answer['error'].get('description', str(answer['error']))
        except (OSError, RuntimeError, ValueError) as e:
            problem, client = str(e), None
        # A cluster answers only once it has chosen its leader.
        if time.monotonic() > deadline:
            fail('the stream %s cannot be made: %s' % (pending[0]['name'], problem))
        time.sleep(0.2)


def wait_streams(port, credentials, classes):
    """Until each class's teacher can read its stream and bucket: a cluster that starts again
    chooses their leaders first, and what a seat sent before would not be kept."""
    deadline = time.monotonic() + WAIT_SECONDS
    for klasse, _ in classes:
        for stream in (stream_name(klasse), 'KV_' + stream_name(klasse)):
            while True:
                try:
                    client = Client(port, klasse, credentials.users[klasse],
                                    teacher_inbox(klasse))
                    answer = client.request('$JS.API.STREAM.INFO.' + stream, {})
                    client.sock.close()
                    cluster = answer.get('cluster', {})
                    if 'error' not in answer and (cluster.get('leader') or 'replicas' not in
                                                  cluster and 'config' in answer):
                        break
                    problem = str(answer.get('error', 'no leader'))
                except (OSError, RuntimeError, ValueError) as e:
                    problem = str(e)
                if time.monotonic() > deadline:
                    fail('the stream %s cannot be read: %s' % (stream, problem))
                time.sleep(0.2)


def monitored(port, page):
    """A page of a node's monitoring listener (PORT + 3), as JSON."""
    with socket.create_connection(('127.0.0.1', port + 3), timeout=2) as s:
        s.sendall(b'GET /%s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' % page.encode())
        answer = b''
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
    return json.loads(answer.split(b'\r\n\r\n', 1)[1])


def settled_problem(port, client, classes, nodes):
    """What this node still lacks before a seat's plain publish, which nobody acknowledges, is
    sure to be kept: its routes to every other node, the cluster's leader, and for the class's
    stream and bucket a leader with every replica current and the interest in their subjects
    here. None once it lacks nothing."""
    if nodes > 1:
        routes = monitored(port, 'routez').get('num_routes', 0)
        if routes < nodes - 1:
            return 'routes %d of %d' % (routes, nodes - 1)
        if not monitored(port, 'jsz').get('meta_cluster', {}).get('leader'):
            return 'no leader of the cluster'
    for klasse, seats in classes:
        for config in stream_configs(klasse, nodes):
            answer = client.request('$JS.API.STREAM.INFO.' + config['name'], {})
            if 'error' in answer:
                return '%s: %s' % (config['name'], answer['error'].get('description'))
            cluster = answer.get('cluster', {})
            replicas = cluster.get('replicas', [])
            if nodes > 1 and (not cluster.get('leader') or len(replicas) < nodes - 1
                              or not all(r.get('current') for r in replicas)):
                return '%s: leader %s, replicas %s' % (config['name'], cluster.get('leader'),
                                                       replicas)
            # Every link names the first node, so the seats are all there: when it ends, a
            # stream led from it would take seconds to choose a new leader, and what the seats
            # send meanwhile, unacknowledged, would be lost. Led from another node, the stream
            # goes on while the seats move over.
            if nodes > 1 and cluster.get('leader') == node_name(0):
                client.request('$JS.API.STREAM.LEADER.STEPDOWN.' + config['name'], {})
                return '%s: led from the first node' % config['name']
        for subject in ('kleckso.%s.%s.frame' % (klasse, seats[0]),
                        '$KV.%s.%s' % (stream_name(klasse), seats[0])):
            if not monitored(port, 'subsz?test=' + urllib.parse.quote(subject)).get(
                    'num_matches', 0):
                return 'no interest in %s' % subject
    return None


def wait_settled(ports, credentials, classes):
    """Until every node lacks nothing a seat's publish needs (settled_problem)."""
    deadline = time.monotonic() + WAIT_SECONDS
    for port in ports:
        while True:
            try:
                client = Client(port, 'setup', credentials.users['setup'])
                problem = settled_problem(port, client, classes, len(ports))
                client.sock.close()
            except (OSError, RuntimeError, ValueError) as e:
                problem = str(e)
            if problem is None:
                break
            if time.monotonic() > deadline:
                fail('the node on port %d is not ready: %s' % (port, problem))
            time.sleep(0.1)


def wait_refused(port, credentials):
    """Until the node has read its configuration again and no longer knows the setup user."""
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        try:
            Client(port, 'setup', credentials.users['setup']).sock.close()
        except RuntimeError as e:
            if 'Authorization' in str(e):
                return
        except OSError:
            pass
        if time.monotonic() > deadline:
            fail('the node on port %d keeps the setup user' % port)
        time.sleep(0.05)


def serve_nodes(args, nodes, credentials, classes, running):
    """The class's nodes, serving: started once with the setup user beside the class's own, the
    stream and the bucket made by it, and the setup user taken away by a reload, not a restart
    (a cluster stopped just after it made a stream may keep that stream's replicas out of step,
    so that it stores nothing afterwards)."""
    served = start_nodes(args, nodes, credentials, classes, True, running)
    ports = [node.port for node in served]
    create_streams(ports[0], credentials, classes, nodes)
    wait_settled(ports, credentials, classes)
    for i, node in enumerate(served):
        node_config(args, i, nodes, credentials, classes, False)
        node.process.send_signal(signal.SIGHUP)
    for port in ports:
        wait_refused(port, credentials)
    wait_streams(ports[0], credentials, classes)
    return served


def wait_listening(port, what):
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return
        except OSError:
            if time.monotonic() > deadline:
                fail('%s does not listen on port %d' % (what, port))
            time.sleep(0.05)


class Node:
    """A nats-server, started again whenever it ends while the class is served."""

    def __init__(self, config, port):
        self.config, self.port = config, port
        self.process = None
        self.stopping = False
        self.lock = threading.Lock()

    def start(self):
        with self.lock:
            # A session of its own: a Ctrl+C at the terminal reaches this script, which ends
            # the nodes itself, and not the nodes behind its back.
            self.process = subprocess.Popen(['nats-server', '-c', self.config],
                                            stdout=subprocess.DEVNULL, start_new_session=True)

    def watch(self):
        def run():
            while True:
                self.process.wait()
                if self.stopping:
                    return
                print('serve-class: der Server auf Port %d endete (%s) und startet neu'
                      % (self.port, self.process.returncode), file=sys.stderr)
                time.sleep(1)
                if self.stopping:
                    return
                self.start()
        threading.Thread(target=run, daemon=True).start()

    def stop(self):
        self.stopping = True
        with self.lock:
            if self.process and self.process.poll() is None:
                self.process.terminate()

    def wait(self):
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def start_nodes(args, nodes, credentials, classes, setup, running):
    """The nodes started on their configurations (running: the list the signals end), once each
    listens for clients."""
    started = [Node(node_config(args, i, nodes, credentials, classes, setup),
                    args.port + PORTS_PER_NODE * i) for i in range(nodes)]
    running[:] = started
    for node in started:
        node.start()
    for node in started:
        wait_listening(node.port, 'nats-server')
    return started


def page_directory(args, klasse, nodes):
    """The page's files as built, with its kleckso.conf for the class beside them."""
    www = os.path.join(args.dir, 'www')
    os.makedirs(www, exist_ok=True)
    for name in os.listdir(www):
        os.remove(os.path.join(www, name))
    for name in os.listdir(args.web):
        if name != 'kleckso.conf':
            os.symlink(os.path.abspath(os.path.join(args.web, name)), os.path.join(www, name))
    scheme = 'wss' if args.cert else 'ws'
    wand = args.wand_url or '%s://%s:%d' % (scheme, args.host, args.port + 1)
    with open(os.path.join(www, 'kleckso.conf'), 'w') as f:
        f.write('# Die Klassenwand dieser Klasse\nwand = %s\nklasse = %s\n' % (wand, klasse))
    return www


def serve_page(args, www):
    handler = functools.partial(QuietHandler, directory=www)
    server = http.server.ThreadingHTTPServer(('0.0.0.0', args.port + HTTP_OFFSET), handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    # The credentials travel in the address: no line of the server's log may hold one.
    def log_message(self, *args):
        pass


QuietHandler.extensions_map['.wasm'] = 'application/wasm'


def link(base, page, query):
    return '%s/%s?%s' % (base, page, urllib.parse.urlencode(query, quote_via=urllib.parse.quote))


def seat_list(args, klasse, lines):
    items = ''.join('<li><a href="%s">Platz %s</a></li>\n' % (url.replace('&', '&amp;'), name)
                    for name, url in lines)
    path = os.path.join(args.dir, 'plaetze.html')
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, 'w') as f:
        f.write('<!DOCTYPE html>\n<html lang="de"><head><meta charset="utf-8">'
                '<title>Klasse %s: Pl\u00e4tze</title></head><body>\n<h1>Klasse %s</h1>\n'
                '<ul>\n%s</ul>\n</body></html>\n' % (klasse, klasse, items))
    return path


def seat_files(args, credentials, klasse, seats):
    """A file a seat for desktop pupils, as the setting wandzugang names it."""
    folder = os.path.join(args.dir, 'zugang')
    os.makedirs(folder, mode=0o700, exist_ok=True)
    for seat in seats:
        fd = os.open(os.path.join(folder, seat), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, 'w') as f:
            f.write(credentials.access(seat_user(klasse, seat)) + '\n')


def default_host():
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.connect(('192.0.2.1', 9))  # no packet is sent: only the route is looked up
            return s.getsockname()[0]
    except OSError:
        return '127.0.0.1'


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(prog='serve-class.sh', description=__doc__)
    parser.add_argument('klasse')
    parser.add_argument('seats', help='how many seats (01, 02, ...) or their names: A1,A2,B1')
    parser.add_argument('port', nargs='?', type=int, default=4222,
                        help='the client port (default 4222); WebSocket on PORT+1, the page '
                             'on PORT+12, a cluster\'s further nodes on PORT+4 and PORT+8')
    parser.add_argument('--cert', help='TLS certificate for the WebSocket listener and the page')
    parser.add_argument('--key', help='its private key')
    parser.add_argument('--cluster', action='store_true',
                        help='three nodes that replicate the class\'s stream and bucket')
    parser.add_argument('--host', default=None, help='the name the links give (default: this '
                        'machine\'s address)')
    parser.add_argument('--dir', default=None, help='the class\'s directory: configuration, '
                        'store, credentials (default: ./klasse-KLASSE)')
    parser.add_argument('--page-url', help='the page\'s address as the pupils reach it, behind '
                        'a reverse proxy (https://schule.example)')
    parser.add_argument('--wand-url', help='the WebSocket address as the page reaches it, '
                        'behind a reverse proxy (wss://schule.example/wand-ws)')
    parser.add_argument('--web', default=os.path.join(root, 'build-web'),
                        help='the built page (default: build-web)')
    args = parser.parse_args()
    klasse = check_name('class', args.klasse)
    seats = seat_names(args.seats)
    if bool(args.cert) != bool(args.key):
        fail('--cert and --key go together')
    if not 1 <= args.port <= 65535 - HTTP_OFFSET:
        fail('PORT must leave room for the ports after it')
    if not os.path.isdir(args.web):
        fail('%s: the page is not built (scripts/build-web.sh)' % args.web)
    args.host = args.host or default_host()
    args.dir = os.path.abspath(args.dir or 'klasse-' + klasse)
    os.makedirs(args.dir, mode=0o700, exist_ok=True)
    os.chmod(args.dir, 0o700)

    classes = [(klasse, seats)]
    nodes = 3 if args.cluster else 1
    credentials = Credentials(args.dir, classes)
    ports = [args.port + PORTS_PER_NODE * i for i in range(nodes)]

    running = []

    def stop_all(*_):
        for node in running:
            node.stop()
        for node in running:
            node.wait()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop_all)
    signal.signal(signal.SIGINT, stop_all)

    served = serve_nodes(args, nodes, credentials, classes, running)
    for port in ports:
        wait_listening(port + 1, 'the WebSocket listener')
    for node in served:
        node.watch()
    www = page_directory(args, klasse, nodes)
    serve_page(args, www)
    wait_listening(args.port + HTTP_OFFSET, 'the page')

    scheme = 'https' if args.cert else 'http'
    base = args.page_url or '%s://%s:%d' % (scheme, args.host, args.port + HTTP_OFFSET)
    base = base.rstrip('/')
    seat_lines = [(s, link(base, 'index.html', [('platz', s), ('zugang', credentials.access(
        seat_user(klasse, s)))])) for s in seats]
    seat_files(args, credentials, klasse, seats)
    listing = seat_list(args, klasse, seat_lines)
    print('Server: nats://%s:%d' % (args.host, args.port))
    print('Wand: ' + link(base, 'wand.html', [('zugang', credentials.access(klasse))]))
    for name, url in seat_lines:
        print('Platz %s: %s' % (name, url))
    sys.stdout.flush()
    print('serve-class: Platzliste %s, Zugangsdateien %s/zugang/' % (listing, args.dir),
          file=sys.stderr)
    while True:
        signal.pause()


if __name__ == '__main__':
    main()
