#!/usr/bin/env python3
"""A small HTTPS file server for update tests that misbehaves on purpose.

    patch_fault_server.py --root DIR --port N --cert PEM --key PEM
                          [--break NAME --times K --mode reset|stall] [--no-ranges]
                          [--delay NAME --delay-seconds S]

Serves the files below DIR for GET (any "/patch_<folder>/" prefix is dropped, as the
patch server does), with single byte ranges ("bytes=N-") unless --no-ranges. The first
K answers for the file NAME send half of their bytes and then close the connection
("reset") or go quiet for two seconds first ("stall"). Answers for the file NAME of
--delay come S seconds late. Every request is logged to
standard output as "GET <path> <status> <range>", flushed at once. Stops on SIGTERM.
"""
import argparse
import http.server
import os
import re
import socket
import ssl
import sys
import threading
import time

args = None
lock = threading.Lock()
broken = 0


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *unused):
        pass

    def do_GET(self):
        global broken
        path = re.sub(r"^/patch_[A-Za-z0-9_]+/", "", self.path.split("?")[0])
        full = os.path.join(args.root, path)
        requested = self.headers.get("Range", "-")
        if ".." in path.split("/") or not os.path.isfile(full):
            self.answer(404, b"not found", requested)
            return
        with open(full, "rb") as f:
            data = f.read()
        start = 0
        match = re.fullmatch(r"bytes=(\d+)-", requested)
        if match and not args.no_ranges:
            start = int(match.group(1))
            if start >= len(data):
                self.answer(416, b"", requested)
                return
        body = data[start:]
        if path == args.delay_name:
            time.sleep(args.delay_seconds)
        with lock:
            fault = path == args.break_name and broken < args.times
            if fault:
                broken += 1
        status = 206 if start else 200
        print(f"GET {path} {status} {requested}{' fault' if fault else ''}", flush=True)
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        if start:
            self.send_header("Content-Range", f"bytes {start}-{len(data) - 1}/{len(data)}")
        self.end_headers()
        if not fault:
            self.wfile.write(body)
            return
        self.wfile.write(body[: len(body) // 2])
        self.wfile.flush()
        if args.mode == "stall":
            time.sleep(2)
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def answer(self, status, body, requested):
        print(f"GET {self.path} {status} {requested}", flush=True)
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--break", dest="break_name", default="")
    parser.add_argument("--times", type=int, default=0)
    parser.add_argument("--mode", choices=["reset", "stall"], default="reset")
    parser.add_argument("--no-ranges", action="store_true")
    parser.add_argument("--delay", dest="delay_name", default="")
    parser.add_argument("--delay-seconds", type=float, default=0)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
