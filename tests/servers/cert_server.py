#!/usr/bin/python3
"""Certificate service for the document tests (http.server) on 127.0.0.1.

Prints "PORT <n>" on stdout once it listens.
  POST /sert_json.php   body code=<code>: answers the file <root>/codes/<code>
                        as it stands (any bytes; a missing file gives "null");
                        a file "SILENT <seconds>" keeps silent that long first.
  GET /redirect/<n>     302 to /redirect/<n-1>; /redirect/0 goes to the
                        query's "to" path (default /img/a.png).
  GET /loop             302 to itself, for ever.
  GET /status/<code>    answers that HTTP status with an empty body.
  GET /big              an endless body (for the size limit).
  GET /slow/<rate>/<path>
                        the file <root>/<path>, <rate> bytes a second in
                        steady pieces ten times a second (a slow line).
  GET /stall/<bytes>/<seconds>/<path>
                        the first <bytes> of the file, then silence for
                        <seconds>, then the rest.
  GET <path>            the file <root><path>.
Every request is appended to --journal as "POST code=<code>" or "GET <path>".
"""
import argparse
import os
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serverlife import Journal, bind_to_parent  # noqa: E402


def make_handler(root, journal):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def answer(self, status, body=b"", ctype="application/octet-stream", headers=None):
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            for k, v in (headers or {}).items():
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            form = urllib.parse.parse_qs(self.rfile.read(length).decode("utf-8"), keep_blank_values=True)
            code = form.get("code", [""])[0]
            journal.write("POST code=" + code + " agent=" + (self.headers.get("User-Agent") or "")
                          + " type=" + (self.headers.get("Content-Type") or ""))
            if self.path != "/sert_json.php":
                return self.answer(404)
            path = os.path.join(root, "codes", code)
            body = b"null"
            if code and "/" not in code and os.path.isfile(path):
                with open(path, "rb") as f:
                    body = f.read()
            if body.startswith(b"SILENT "):
                time.sleep(min(float(body.split()[1]), 60))
                body = b"null"
            self.answer(200, body, "application/json")

        def do_GET(self):
            journal.write("GET " + self.path)
            url = urllib.parse.urlsplit(self.path)
            parts = url.path.strip("/").split("/")
            if parts[0] == "redirect" and len(parts) == 2:
                n = int(parts[1])
                query = urllib.parse.parse_qs(url.query)
                target = "/redirect/%d" % (n - 1) if n > 0 else query.get("to", ["/img/a.png"])[0]
                if n > 0 and url.query:
                    target += "?" + url.query
                return self.answer(302, b"", headers={"Location": target})
            if parts[0] == "loop":
                return self.answer(302, b"", headers={"Location": "/loop"})
            if parts[0] == "status" and len(parts) == 2:
                return self.answer(int(parts[1]))
            if parts[0] == "big":
                self.send_response(200)
                self.send_header("Content-Type", "image/jpeg")
                self.end_headers()
                chunk = b"\xff" * 65536
                try:
                    for _ in range(100000):
                        self.wfile.write(chunk)
                except OSError:
                    pass
                return None
            if parts[0] in ("slow", "stall"):
                return self.trickle(parts)
            path = os.path.normpath(os.path.join(root, urllib.parse.unquote(url.path).lstrip("/")))
            if not path.startswith(os.path.abspath(root)) or not os.path.isfile(path):
                return self.answer(404)
            with open(path, "rb") as f:
                self.answer(200, f.read())
            return None

        def trickle(self, parts):
            count = 1 if parts[0] == "slow" else 2
            path = os.path.normpath(os.path.join(root, *parts[1 + count:]))
            if len(parts) <= 1 + count or not path.startswith(os.path.abspath(root)) or not os.path.isfile(path):
                return self.answer(404)
            with open(path, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "image/jpeg")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                if parts[0] == "slow":
                    piece = max(1, int(parts[1]) // 10)
                    for at in range(0, len(body), piece):
                        self.wfile.write(body[at:at + piece])
                        self.wfile.flush()
                        time.sleep(0.1)
                else:
                    first = int(parts[1])
                    self.wfile.write(body[:first])
                    self.wfile.flush()
                    time.sleep(float(parts[2]))
                    self.wfile.write(body[first:])
            except OSError:
                pass
            return None

    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--journal", default="")
    ap.add_argument("--limit", type=int, default=900)
    args = ap.parse_args()
    bind_to_parent(args.limit)
    root = os.path.abspath(args.root)
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(root, Journal(args.journal)))
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
