"""A real headless Chromium driven over the DevTools protocol, and the page served on 127.0.0.1.

Every wait is a bounded poll for a condition; nothing here sleeps to let time pass for a check.
"""

import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

import websocket

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
WAIT_SECONDS = 20.0


class Timeout(AssertionError):
    pass


def wait_for(condition, what, seconds=WAIT_SECONDS):
    """Polls condition() until it gives a true value, which it returns; fails after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout("timed out waiting for " + what)
        time.sleep(0.02)


class _Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".webmanifest": "application/manifest+json",
        ".js": "text/javascript",
    }

    def log_message(self, *args):
        pass


class Server:
    """The page's folder on a free port of 127.0.0.1, in a thread."""

    def __init__(self, folder):
        handler = functools.partial(_Handler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def chromium_arguments(profile):
    arguments = [
        CHROMIUM, "--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
        "--user-data-dir=" + profile, "--window-size=1000,800", "about:blank",
    ]
    # The sandbox cannot run as root; everyone else keeps it.
    if os.geteuid() == 0:
        arguments.insert(1, "--no-sandbox")
    return arguments


class Browser:
    """One Chromium process with a profile of its own (kept across restart())."""

    def __init__(self, profile=None):
        self.own_profile = profile is None
        self.profile = profile or tempfile.mkdtemp(prefix="kleckso-chromium-")
        self.process = None
        self.socket = None
        self.next_id = 0
        self.events = []
        self.session = None
        # The leave questions (beforeunload) the page asked; each is answered "leave".
        self.leave_questions = 0
        self.own_id = 10 ** 9
        self.errors_before = []  # of the processes before restart()
        self.start()

    def start(self):
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        if os.path.exists(port_file):
            os.remove(port_file)
        self.process = subprocess.Popen(chromium_arguments(self.profile),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lines = wait_for(lambda: self._read_port_file(port_file), "Chromium's DevTools port")
        self.socket = websocket.create_connection(
            "ws://127.0.0.1:%s%s" % (lines[0], lines[1]), timeout=WAIT_SECONDS,
            suppress_origin=True)
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"],
                                 flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "Network"):
            self.page(domain + ".enable")
        # A desktop browser's viewport, the same on every machine; a test may emulate another.
        self.emulate(1000, 800)

    def emulate(self, width, height, ratio=1, mobile=False, touch=False):
        """A device: its viewport in CSS px, pixel ratio, phone or tablet, touch screen."""
        landscape = width > height
        self.page("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=ratio, mobile=mobile,
                  screenOrientation={"type": "landscapePrimary" if landscape else "portraitPrimary",
                                     "angle": 90 if landscape else 0})
        self.page("Emulation.setTouchEmulationEnabled", enabled=touch, maxTouchPoints=5)

    def console_errors(self):
        """What the page reported as errors: uncaught exceptions and console.error lines."""
        errors = list(self.errors_before)
        for event in self.events:
            params = event.get("params", {})
            if event.get("method") == "Runtime.exceptionThrown":
                details = params["exceptionDetails"]
                errors.append(details.get("exception", {}).get("description") or details["text"])
            elif event.get("method") == "Runtime.consoleAPICalled" and params["type"] == "error":
                errors.append(" ".join(str(a.get("value", a.get("description")))
                                       for a in params["args"]))
        return errors

    @staticmethod
    def _read_port_file(path):
        try:
            with open(path) as f:
                lines = f.read().split()
            return lines if len(lines) == 2 else None
        except OSError:
            return None

    def call(self, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            reply = json.loads(self.socket.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise AssertionError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            if "method" in reply:
                self.seen(reply)
        raise Timeout("no answer to " + method)

    def seen(self, event):
        self.events.append(event)
        # Leaving a page that asks first: the answer is "leave", sent without waiting for its
        # reply, as the command that led here still waits for its own.
        if (event["method"] == "Page.javascriptDialogOpening" and
                event["params"].get("type") == "beforeunload"):
            self.leave_questions += 1
            self.own_id += 1
            self.socket.send(json.dumps({"id": self.own_id, "method": "Page.handleJavaScriptDialog",
                                         "params": {"accept": True},
                                         "sessionId": event.get("sessionId")}))

    def page(self, method, **params):
        return self.call(method, session=self.session, **params)

    def new_tab(self):
        """Another tab of the same profile, with a desktop's viewport; its session, which
        switch_to makes the one that page() and evaluate() talk to."""
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "Network"):
            self.call(domain + ".enable", session=session)
        self.switch_to(session)
        self.emulate(1000, 800)
        return session

    def switch_to(self, session):
        """The tab of this session, in front as a person would have it to use it."""
        self.session = session
        self.page("Page.bringToFront")

    def page_burst(self, method, calls):
        """Sends every call to the page before reading any answer, as quick input arrives."""
        pending = set()
        for params in calls:
            self.next_id += 1
            pending.add(self.next_id)
            self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params,
                                         "sessionId": self.session}))
        deadline = time.monotonic() + WAIT_SECONDS
        while pending and time.monotonic() < deadline:
            reply = json.loads(self.socket.recv())
            if reply.get("id") in pending:
                if "error" in reply:
                    raise AssertionError("%s: %s" % (method, reply["error"]))
                pending.remove(reply["id"])
            elif "method" in reply:
                self.seen(reply)
        if pending:
            raise Timeout("no answer to %d of %d calls of %s" % (len(pending), len(calls), method))

    def evaluate(self, expression, await_promise=False):
        result = self.page("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=await_promise)
        if "exceptionDetails" in result:
            raise AssertionError("page script failed: %s" % json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def open(self, url):
        self.page("Page.navigate", url=url)
        wait_for(lambda: self.evaluate("document.readyState") == "complete", "the page to load")

    def screenshot(self, path):
        data = self.page("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def stop(self):
        if self.socket:
            try:
                self.call("Browser.close")
            except Exception:
                pass
            self.socket.close()
            self.socket = None
        if self.process:
            try:
                self.process.wait(timeout=WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None

    def restart(self):
        self.stop()
        self.errors_before = self.console_errors()
        self.events = []
        self.leave_questions = 0
        self.start()

    def close(self):
        self.stop()
        if self.own_profile:
            shutil.rmtree(self.profile, ignore_errors=True)
