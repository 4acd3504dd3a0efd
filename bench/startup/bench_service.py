"""The start-up benchmark's HTTPS service on loopback: the health endpoint, a
start page of work orders (/workorders) whose script sends a beacon once the
page has loaded, and an update endpoint that offers nothing. It records when
each beacon arrives (time.monotonic of this process)."""

import sys
import threading
import time
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tests" / "e2e"))

from test_service import QuietServer  # noqa: E402

ROW_COUNT = 200
CLIENTS = ["Águas do Norte", "Metro Sul", "Hospital Central", "Câmara Municipal", "Porto Logística"]
PLACES = ["Lisboa", "Porto", "Braga", "Coimbra", "Faro", "Aveiro"]
TECHNICIANS = ["Ana Costa", "João Silva", "Marta Pires", "Rui Sousa"]
STATES = ["Aberta", "Em curso", "Em espera", "Concluída"]


def start_page():
    rows = []
    for n in range(ROW_COUNT):
        rows.append(
            "    <tr><td>OT-%05d</td><td>%s</td><td>%s</td><td>%s</td><td><span class=\"state\">%s</span></td>"
            "<td>2025-%02d-%02d</td></tr>"
            % (10000 + n, CLIENTS[n % len(CLIENTS)], PLACES[n % len(PLACES)], TECHNICIANS[n % len(TECHNICIANS)],
               STATES[n % len(STATES)], 1 + n % 12, 1 + n % 28))
    page = (HERE / "start_page.html").read_text(encoding="utf-8")
    return page.replace("{{ROWS}}", "\n".join(rows)).encode("utf-8")


class Beacons:
    def __init__(self):
        self._lock = threading.Condition()
        self._arrivals = []  # time.monotonic() of each beacon

    def add(self, when):
        with self._lock:
            self._arrivals.append(when)
            self._lock.notify_all()

    def wait_after(self, since, timeout):
        """The first beacon that arrived after `since`; None when none came in time."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for when in self._arrivals:
                    if when > since:
                        return when
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._lock.wait(left)


def make_handler(beacons, page, script):
    class Handler(BaseHTTPRequestHandler):
        server_version = "QuorvantaBenchService/1"
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):  # noqa: A002 - the base class's name
            pass

        def _send(self, status, body=b"", content_type="text/plain; charset=utf-8"):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def do_GET(self):  # noqa: N802 - the base class's name
            path = self.path.split("?", 1)[0]
            if path == "/api/health":
                self._send(HTTPStatus.OK, b'{"status":"ok"}', "application/json")
            elif path == "/workorders":
                self._send(HTTPStatus.OK, page, "text/html; charset=utf-8")
            elif path == "/bench/beacon.js":
                self._send(HTTPStatus.OK, script, "text/javascript; charset=utf-8")
            elif path == "/api/public/desktop/latest":
                self._send(HTTPStatus.NO_CONTENT)
            else:
                self._send(HTTPStatus.NOT_FOUND, b"not found")

        def do_HEAD(self):  # noqa: N802
            self.do_GET()

        def do_POST(self):  # noqa: N802
            arrived = time.monotonic()
            length = int(self.headers.get("Content-Length") or 0)
            if length:
                self.rfile.read(min(length, 4096))
            if self.path == "/bench/loaded":
                beacons.add(arrived)
                self._send(HTTPStatus.NO_CONTENT)
            else:
                self._send(HTTPStatus.NOT_FOUND, b"not found")

    return Handler


class BenchService:
    def __init__(self, cert_file, key_file, port):
        import ssl

        self.beacons = Beacons()
        self.origin = "https://localhost:%d" % port
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert_file, key_file)
        handler = make_handler(self.beacons, start_page(), (HERE / "beacon.js").read_bytes())
        self._server = QuietServer(("127.0.0.1", port), handler)
        self._server.socket = context.wrap_socket(self._server.socket, server_side=True,
                                                  do_handshake_on_connect=False)
        self._thread = threading.Thread(target=self._server.serve_forever, name="bench-service", daemon=True)

    def start(self):
        self._thread.start()

    def stop(self):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(5)
