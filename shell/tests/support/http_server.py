#!/usr/bin/env python3
"""Loopback HTTP/1.1 server for the shell's HTTP and updater tests.

Prints the port it listens on, then serves until stdin closes. Every request path is logged and
readable at /_log, so a test can prove a request never reached the server.
Routes: /echo (body back, method in X-Method), /headers (request headers as JSON), /cookies,
/status/<n>, /stream?n=N (chunked, one flush per chunk), /slow (one chunk, then a byte every 0.1 s), /quiet (one chunk, then silence),
/redirect?to=URL[&code=N], /big?size=N, /files/<name> (from the folder given as argv[1]).
"""
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

LOG = []
FILES = sys.argv[1] if len(sys.argv) > 1 else None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body go out in separate writes

    def log_message(self, *args):
        pass

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status not in (204, 304) and status >= 200:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def handle_any(self):
        url = urlparse(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query).items()}
        body = self.body()
        if url.path != "/_log":
            LOG.append(self.command + " " + url.path)
        if url.path == "/_log":
            self.reply(200, json.dumps(LOG).encode(), [("Content-Type", "application/json")])
        elif url.path == "/echo":
            self.reply(200, body, [("X-Method", self.command), ("Content-Type", "application/octet-stream")])
        elif url.path == "/headers":
            pairs = [[k.lower(), v] for k, v in self.headers.items()]
            self.reply(200, json.dumps(pairs).encode(), [("Content-Type", "application/json")])
        elif url.path == "/cookies":
            self.reply(200, b"ok", [("Set-Cookie", "a=1; Path=/"), ("Set-Cookie", "b=2; HttpOnly"),
                                    ("Set-Cookie", "session=xyz; Secure"), ("X-Custom", "custom value")])
        elif url.path.startswith("/status/"):
            self.reply(int(url.path.split("/")[2]), b"", [("X-Status", "yes")])
        elif url.path == "/stream":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(int(query.get("n", "5"))):
                self.chunk(b"chunk-%d;" % i)
                time.sleep(0.01)
            self.wfile.write(b"0\r\n\r\n")
        elif url.path == "/slow":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.chunk(b"first")
            try:
                for _ in range(300):  # until the client goes away
                    time.sleep(0.1)
                    self.wfile.write(b"1\r\n.\r\n")
                    self.wfile.flush()
            except OSError:
                return
            self.wfile.write(b"0\r\n\r\n")
        elif url.path == "/quiet":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.chunk(b"first")
            time.sleep(30)  # then nothing at all, as a server that hangs
        elif url.path == "/late":
            time.sleep(int(query.get("ms", "1000")) / 1000)  # nothing at all until then, not even the head
            self.reply(200, b"late")
        elif url.path == "/redirect":
            self.reply(int(query.get("code", "302")), b"", [("Location", query["to"])])
        elif url.path == "/big":
            size = int(query.get("size", "1048576"))
            pattern = bytes(range(251))
            self.reply(200, (pattern * (size // 251 + 1))[:size], [("Content-Type", "application/octet-stream")])
        elif url.path.startswith("/files/") and FILES:
            path = os.path.join(FILES, os.path.basename(url.path))
            if os.path.exists(path):
                with open(path, "rb") as f:
                    self.reply(200, f.read())
            else:
                self.reply(404, b"missing")
        else:
            self.reply(404, b"not found")

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
