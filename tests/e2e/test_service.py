"""The local HTTPS test service of the end-to-end tests.

It plays the Quorvanta service on loopback: the health endpoint (which a test
can make answer 503 or not at all), the start page (which a test picks among
the test pages), the test pages and their scripts, /report, where the
pages' scripts post what they saw, and the update endpoint (no update, or the
release a test offers, with its package). A second port serves the same pages as a
foreign origin.
"""

import json
import ssl
import sys
import threading
import time
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, quote, urlsplit

PAGES_DIR = Path(__file__).resolve().parent / "pages"

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".png": "image/png",
    ".txt": "text/plain; charset=utf-8",
    ".json": "application/json",
}


class ServiceState:
    """What the tests set and read; shared by both ports' handlers."""

    def __init__(self):
        self._lock = threading.Condition()
        # "ok", "503", "hang" (no answer until the test lets go, then none),
        # or "hold" (no answer until set_health names the one to give)
        self.health = "ok"
        self.start_page = "bridge.html"
        self.page_vars = {}  # {{NAME}} in the pages is replaced by page_vars["NAME"]
        self._reports = []
        self._requests = []
        self._release_hung = threading.Event()
        self._signals = set()  # names a test has given the go (GET /go/NAME)
        self.release = None  # the release record offered (a dict), or None: 204
        self.package = None  # the path of the package served at /updates/package.tar.gz

    # --- what the tests set -------------------------------------------------
    def reset(self, start_page="bridge.html", health="ok", **page_vars):
        with self._lock:
            self.start_page = start_page
            self.health = health
            self.page_vars = dict(page_vars)
            self.release = None
            self.package = None
            self._reports.clear()
            self._requests.clear()
            self._signals.clear()
        self._release_hung.set()
        self._release_hung = threading.Event()

    def offer_release(self, record, package):
        with self._lock:
            self.release = record
            self.package = package

    def go(self, name):
        """Answers the pages' requests for /go/NAME, those waiting and later ones."""
        with self._lock:
            self._signals.add(name)
            self._lock.notify_all()

    def wait_go(self, name, timeout=60.0):
        """Whether the test gave the go for `name` within `timeout`."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while name not in self._signals:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._lock.wait(left)
            return True

    def set_health(self, health):
        with self._lock:
            self.health = health
        if health not in ("hang", "hold"):
            self._release_hung.set()

    # --- reports ------------------------------------------------------------------
    def add_report(self, report):
        with self._lock:
            self._reports.append(report)
            self._lock.notify_all()

    def wait_report(self, name, timeout=30.0):
        """The first report called `name`; None when none came in time."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for report in self._reports:
                    if report.get("name") == name:
                        return report
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._lock.wait(left)

    def reports(self):
        with self._lock:
            return list(self._reports)

    # --- requests seen -------------------------------------------------------------
    def add_request(self, port, method, path):
        with self._lock:
            self._requests.append((port, method, path))
            self._lock.notify_all()

    def requests(self):
        with self._lock:
            return list(self._requests)

    def wait_request(self, predicate, timeout=30.0):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for request in self._requests:
                    if predicate(request):
                        return request
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._lock.wait(left)

    def hang_until_released(self, limit=60.0):
        self._release_hung.wait(limit)


def content_disposition(name):
    """An attachment header for `name`; a name beyond ASCII goes in the
    header's UTF-8 form (RFC 6266), as services send it."""
    if name.isascii():
        return 'attachment; filename="%s"' % name
    return "attachment; filename*=UTF-8''%s" % quote(name, safe="")


def make_handler(state, port, foreign_origin):
    class Handler(BaseHTTPRequestHandler):
        server_version = "QuorvantaTestService/1"
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):  # noqa: A002 - the base class's name
            pass

        def _send(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=None):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            for key, value in (headers or {}).items():
                self.send_header(key, value)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def _send_page(self, name):
            path = (PAGES_DIR / name).resolve()
            if PAGES_DIR not in path.parents or not path.is_file():
                self._send(HTTPStatus.NOT_FOUND, b"not found")
                return
            body = path.read_bytes()
            if path.suffix == ".html":
                # Pages learn the foreign origin, and what a test set, from the service.
                for key, value in dict(state.page_vars, FOREIGN_ORIGIN=foreign_origin).items():
                    body = body.replace(b"{{%s}}" % key.encode(), str(value).encode())
            self._send(HTTPStatus.OK, body, CONTENT_TYPES.get(path.suffix, "application/octet-stream"))

        def do_GET(self):  # noqa: N802 - the base class's name
            url = urlsplit(self.path)
            state.add_request(port, "GET", self.path)
            if url.path == "/api/health":
                health = state.health
                if health == "hold":
                    state.hang_until_released()
                    health = state.health
                if health in ("hang", "hold"):
                    if health == "hang":
                        state.hang_until_released()
                    self.close_connection = True
                    return
                if health == "503":
                    self._send(HTTPStatus.SERVICE_UNAVAILABLE, b"unavailable")
                else:
                    self._send(HTTPStatus.OK, b'{"status":"ok"}', "application/json")
                return
            if url.path == "/workorders" or url.path.startswith("/workorders/"):
                self._send_page(state.start_page)
                return
            if url.path.startswith("/pages/"):
                self._send_page(url.path[len("/pages/"):])
                return
            if url.path.startswith("/go/"):
                # A page waits here until the test gives the go (state.go).
                given = state.wait_go(url.path[len("/go/"):])
                self._send(HTTPStatus.NO_CONTENT if given else HTTPStatus.GATEWAY_TIMEOUT)
                return
            if url.path == "/api/public/desktop/latest":
                if state.release is None:
                    self._send(HTTPStatus.NO_CONTENT)
                else:
                    self._send(HTTPStatus.OK, json.dumps(state.release).encode(), "application/json")
                return
            if url.path == "/updates/package.tar.gz" and state.package:
                self._send(HTTPStatus.OK, Path(state.package).read_bytes(), "application/octet-stream")
                return
            if url.path == "/download":
                query = parse_qs(url.query)
                name = query.get("name", ["report.txt"])[0]
                headers = {"Content-Disposition": content_disposition(name)}
                if query.get("broken"):
                    # Promises more than it sends, then hangs up.
                    self.send_response(HTTPStatus.OK)
                    self.send_header("Content-Type", "application/octet-stream")
                    self.send_header("Content-Length", "100000")
                    self.send_header("Content-Disposition", headers["Content-Disposition"])
                    self.end_headers()
                    self.wfile.write(b"partial")
                    self.wfile.flush()
                    self.close_connection = True
                    self.connection.close()
                    return
                self._send(HTTPStatus.OK, b"downloaded by the e2e test\n", "application/octet-stream", headers)
                return
            self._send(HTTPStatus.NOT_FOUND, b"not found")

        def do_HEAD(self):  # noqa: N802
            self.do_GET()

        def do_POST(self):  # noqa: N802
            url = urlsplit(self.path)
            state.add_request(port, "POST", self.path)
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            if url.path != "/report":
                self._send(HTTPStatus.NOT_FOUND, b"not found")
                return
            try:
                report = json.loads(body.decode("utf-8"))
            except (UnicodeDecodeError, json.JSONDecodeError):
                self._send(HTTPStatus.BAD_REQUEST, b"not JSON")
                return
            if not isinstance(report, dict):
                report = {"name": None, "value": report}
            report["_port"] = port
            report["_received"] = time.monotonic()
            state.add_report(report)
            self._send(HTTPStatus.NO_CONTENT)

    return Handler


class QuietServer(ThreadingHTTPServer):
    """A client that goes away mid-request (a stopped program) is no error."""

    daemon_threads = True

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], (ssl.SSLError, ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)


class TestService:
    """Both ports on loopback, each on a thread of its own."""

    def __init__(self, state, cert_file, key_file, port, foreign_port):
        self.state = state
        self.port = port
        self.foreign_port = foreign_port
        self.origin = "https://localhost:%d" % port
        self.foreign_origin = "https://localhost:%d" % foreign_port
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert_file, key_file)
        self._servers = []
        for p in (port, foreign_port):
            server = QuietServer(("127.0.0.1", p), make_handler(state, p, self.foreign_origin))
            # The handshake runs on the request thread, so a stalled client holds
            # up only itself.
            server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
            self._servers.append(server)
        self._threads = []

    def start(self):
        for server in self._servers:
            thread = threading.Thread(target=server.serve_forever, name="test-service", daemon=True)
            thread.start()
            self._threads.append(thread)

    def stop(self):
        self.state.set_health("ok")  # lets hung requests go
        for server in self._servers:
            server.shutdown()
            server.server_close()
        for thread in self._threads:
            thread.join(5)
