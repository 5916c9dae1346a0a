#!/usr/bin/env python3
"""Loopback test server for the web request tests.

  POST <any>          200, a JSON record of what arrived: method, path, headers
                      (names lower-cased) and the body as hex
  GET /text           200 "hello"
  GET /counter        200, a number that grows with every call
  GET /bytes?n=N&chunk=C&delay=S
                      200, N bytes with a Content-Length, written C at a time with
                      S seconds between writes
  GET /endless        200 without a length, bytes until the client goes away
  GET /raw/http09     a bare body with no status line (an HTTP/0.9 answer)
  GET /raw/version    a status line of an HTTP version that does not exist
  GET /redirect?to=U  302 to U
  GET /status/CODE    CODE with a short body
Usage: echo_server.py PORT (binds 127.0.0.1 only).
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

counter = 0
counter_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, code, body, content_type="text/plain"):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Test-Server", "echo")
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        record = {
            "method": "POST",
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body_hex": body.hex(),
        }
        self.reply(200, json.dumps(record).encode(), "application/json")

    def do_GET(self):
        global counter
        url = urlparse(self.path)
        if url.path == "/text":
            self.reply(200, b"hello")
        elif url.path == "/counter":
            with counter_lock:
                counter += 1
                value = counter
            self.reply(200, str(value).encode())
        elif url.path == "/bytes":
            query = parse_qs(url.query)
            n = int(query.get("n", ["0"])[0])
            chunk = int(query.get("chunk", [str(n or 1)])[0])
            delay = float(query.get("delay", ["0"])[0])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            sent = 0
            try:
                while sent < n:
                    part = min(chunk, n - sent)
                    self.wfile.write(bytes((sent + i) % 251 for i in range(part)))
                    self.wfile.flush()
                    sent += part
                    if delay:
                        time.sleep(delay)
            except (BrokenPipeError, ConnectionResetError):
                pass
        elif url.path == "/endless":
            self.send_response(200)
            self.end_headers()
            try:
                block = bytes(65536)
                while True:
                    self.wfile.write(block)
            except (BrokenPipeError, ConnectionResetError):
                pass
        elif url.path == "/raw/http09":
            self.wfile.write(b"hello from the last century\n")
            self.close_connection = True
        elif url.path == "/raw/version":
            self.wfile.write(b"HTTP/7.2 200 OK\r\nContent-Length: 2\r\n\r\nhi")
            self.close_connection = True
        elif url.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", parse_qs(url.query)["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path.startswith("/status/"):
            code = int(url.path[len("/status/"):])
            self.reply(code, b"status body")
        else:
            self.reply(404, b"not here")


def main():
    server = ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler)
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
