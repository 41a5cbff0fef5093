#!/usr/bin/env python3
"""A fake enterprise platform for tests: serves a route table from a JSON file on 127.0.0.1.

Usage: fake_platform.py --routes ROUTES.json --log REQUESTS.jsonl
Prints the chosen port on the first line of standard output. The route table is
re-read on every request, so a test can change it while the server runs.
A range request with If-Range gets its range only when the value equals the ETag or
Last-Modified header the route sends (unless the route has "ignore_if_range"), else the
whole body with 200.
"""
import argparse
import json
import os
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

ARGS = None
LOG_LOCK = threading.Lock()


def load_routes():
    try:
        with open(ARGS.routes, "r", encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return []


def find_route(method, path):
    match = None
    for route in load_routes():
        if route.get("path") == path and route.get("method", "GET").upper() == method:
            match = route  # later routes win
    return match


def route_body(route):
    if "body_file" in route:
        with open(route["body_file"], "rb") as f:
            return f.read()
    if "body_json" in route:
        return json.dumps(route["body_json"]).encode("utf-8")
    return str(route.get("body", "")).encode("utf-8")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):  # keep test output clean
        pass

    def record(self):
        parts = urlsplit(self.path)
        entry = {
            "method": self.command,
            "path": parts.path,
            "query": parts.query,
            "headers": {k.lower(): v for k, v in self.headers.items()},
        }
        with LOG_LOCK:
            with open(ARGS.log, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")
        return parts.path

    def handle_any(self):
        path = self.record()
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        route = find_route(self.command, path)
        if route is None:
            self.send_plain(404, b"not found")
            return
        if route.get("hang"):
            time.sleep(3600)
            return
        if route.get("delay_ms"):
            time.sleep(route["delay_ms"] / 1000.0)
        body = route_body(route)
        status = int(route.get("status", 200))
        reason = route.get("reason")
        start = 0
        range_header = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        if range_header and if_range is not None and not route.get("ignore_if_range"):
            # A range of the file the client names only; another file goes whole (RFC 9110 13.1.5).
            served = [v for k, v in route.get("headers", {}).items() if k.lower() in ("etag", "last-modified")]
            if if_range.startswith("W/") or if_range not in served:
                range_header = None
        if range_header and "status_on_range" in route:
            self.send_plain(int(route["status_on_range"]), b"")
            return
        honour_range = route.get("range", "body_file" in route) and not route.get("ignore_range")
        content_range = None
        if range_header and honour_range and status == 200:
            m = re.fullmatch(r"bytes=(\d+)-", range_header.strip())
            if m:
                start = int(m.group(1))
                if start >= len(body) and len(body) > 0:
                    self.send_plain(416, b"", {"Content-Range": "bytes */%d" % len(body)})
                    return
                shown = route.get("range_start_override", start)
                content_range = "bytes %d-%d/%d" % (shown, len(body) - 1, len(body))
                status = 206
        payload = body[start:]
        self.send_response(status, reason)
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if content_range:
            self.send_header("Content-Range", content_range)
        if not route.get("no_content_length"):
            self.send_header("Content-Length", str(len(payload)))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.send_payload(payload, route)

    def send_payload(self, payload, route):
        cut = route.get("cut_after")
        if cut is not None:
            payload = payload[: int(cut)]
        bps = route.get("throttle_bps")
        step = 16384
        try:
            for offset in range(0, len(payload), step):
                self.wfile.write(payload[offset : offset + step])
                if bps:
                    self.wfile.flush()
                    time.sleep(step / float(bps))
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            return
        if cut is not None or route.get("no_content_length"):
            self.close_connection = True

    def send_plain(self, status, body, headers=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that drops the connection early is part of the scenarios, not an error.
        pass


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    ARGS = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    # Stop when the test that started us goes away (its end of our stdin closes).
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
