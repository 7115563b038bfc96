"""A loopback HTTP server for the HTTP layer's tests; starts as scripts/lib/loopback.py says."""
import json
import os
import socket
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "lib"))
import loopback  # noqa: E402

holds = {}
holds_lock = threading.Lock()
request_log = []
stopping = threading.Event()


def hold_event(name):
    with holds_lock:
        return holds.setdefault(name, threading.Event())


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", content_type="text/plain", extra=()):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        request_log.append({"method": self.command, "path": url.path, "origin": self.headers.get("Origin")})
        parts = url.path.strip("/").split("/")
        cookies = [("Set-Cookie", c) for c in query.get("c", [])]

        if parts[0] == "echo" or parts[-1] == "echo":
            echo = {"method": self.command, "path": self.path, "body": body.decode("latin-1"),
                    "headers": {k.lower(): v for k, v in self.headers.items()}}
            self.answer(200, json.dumps(echo), "application/json", cookies)
        elif parts[0] == "set-cookie":
            self.answer(200, "ok", extra=cookies)
        elif parts[0] == "redirect":
            self.answer(int(query.get("status", ["302"])[0]), "", extra=cookies + [("Location", query["to"][0])])
        elif parts[0] == "status":
            code = int(parts[1])
            self.answer(code, "status %d" % code, extra=[(k, v) for k, v in (x.split(":", 1) for x in query.get("h", []))])
        elif parts[0] == "hold":
            hold_event(parts[1]).wait(30)
            self.answer(200, "held " + parts[1])
        elif parts[0] == "release":
            hold_event(parts[1]).set()
            self.answer(200, "released")
        elif parts[0] == "hang":
            stopping.wait(60)
            self.close_connection = True
        elif parts[0] == "reset":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
        elif parts[0] == "garbage":
            self.wfile.write(b"\x00\x01 this is no answer\r\n\r\n")
            self.wfile.flush()
            self.close_connection = True
        elif parts[0] == "log":
            self.answer(200, json.dumps(request_log), "application/json")
        elif parts[0] == "login":
            form = urllib.parse.parse_qs(body.decode())
            if form.get("username") == ["demo"] and form.get("password") == ["secret 1&2"]:
                self.answer(200, json.dumps({"code": 0}), "application/json",
                            [("Set-Cookie", "session=s3ss10n; Path=/; HttpOnly")])
            else:
                self.answer(200, json.dumps({"code": 1, "form": body.decode()}), "application/json")
        elif parts[0] == "token":
            if "session=s3ss10n" in (self.headers.get("Cookie") or ""):
                self.answer(200, json.dumps({"token": "t0k3n"}), "application/json")
            else:
                self.answer(401, json.dumps({"error": "no session"}), "application/json")
        else:
            self.answer(404, "not found")

    def do_OPTIONS(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        request_log.append({"method": "OPTIONS", "path": url.path, "origin": self.headers.get("Origin")})
        extra = [("Access-Control-Allow-Methods", query.get("allow", [""])[0]),
                 ("Access-Control-Allow-Headers", query.get("allowHeaders", [""])[0])]
        self.answer(204, "", extra=extra)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    loopback.announce(server.server_address[1])
    threading.Event().wait()


if __name__ == "__main__":
    main()
