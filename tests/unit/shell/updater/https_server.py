#!/usr/bin/env python3
"""A small HTTPS update service for the updater's tests, on loopback only,
with the same routes over plain http on a second port (--plain-port-file).

Answers from a routes file (JSON, re-read on every request):
  {"/path": {"status": 200, "headers": {...}, "body": "text" | "body_file": "path",
             "silent": true, "truncate": true}}
"silent" accepts the request and never answers; "truncate" announces more
bytes than it sends and closes; "endless" sends bytes until the client goes,
with no length; "drip" (bytes per second) sends the body that slowly. Every request is appended to the log file as
one JSON line: {"path": "/path?query", "tls": true, "headers": {...}}.
The server ends by itself after --lifetime seconds or when its parent is gone.
"""

import argparse
import http.server
import json
import os
import ssl
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--plain-port-file", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_GET(self):
            with log_lock, open(args.log, "a") as log:
                log.write(json.dumps({"path": self.path, "tls": isinstance(self.connection, ssl.SSLSocket),
                                     "headers": dict(self.headers.items())}) + "\n")
            with open(args.routes) as f:
                routes = json.load(f)
            route = routes.get(self.path.split("?", 1)[0])
            if route is None:
                self.answer(404, {}, b"not found")
                return
            if route.get("silent"):
                time.sleep(args.lifetime)
                return
            body = route.get("body", "").encode()
            if "body_file" in route:
                with open(route["body_file"], "rb") as f:
                    body = f.read()
            if route.get("endless"):
                self.send_response(route.get("status", 200))
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                chunk = b"x" * 65536
                deadline = time.monotonic() + args.lifetime
                try:
                    while time.monotonic() < deadline:
                        self.wfile.write(chunk)
                except OSError:
                    pass
                return
            if "drip" in route:
                self.send_response(route.get("status", 200))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.close_connection = True
                step = max(1, int(route["drip"] / 10))
                try:
                    for start in range(0, len(body), step):
                        self.wfile.write(body[start:start + step])
                        self.wfile.flush()
                        time.sleep(step / route["drip"])
                except OSError:
                    pass
                return
            if route.get("truncate"):
                self.send_response(route.get("status", 200))
                self.send_header("Content-Length", str(len(body) * 2 + 100))
                self.end_headers()
                self.wfile.write(body)
                self.wfile.flush()
                self.close_connection = True
                return
            self.answer(route.get("status", 200), route.get("headers", {}), body)

        def answer(self, status, headers, body):
            self.send_response(status)
            for name, value in headers.items():
                self.send_header(name, value)
            if status != 204:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if status != 204:
                self.wfile.write(body)

    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    plain.daemon_threads = True
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    parent = os.getppid()

    def watchdog():
        deadline = time.monotonic() + args.lifetime
        while time.monotonic() < deadline and os.getppid() == parent:
            time.sleep(0.2)
        os._exit(0)

    threading.Thread(target=watchdog, daemon=True).start()
    for port_file, port in ((args.plain_port_file, plain.server_address[1]),
                            (args.port_file, server.server_address[1])):
        with open(port_file + ".part", "w") as f:
            f.write(str(port))
        os.rename(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
