#!/usr/bin/python3
"""An HTTP proxy on 127.0.0.1 that answers CONNECT wrongly, for the tests of
what the client tells the pharmacist:
  --mode garbage   a reply that is not HTTP at all, then the line is closed;
  --mode close     "HTTP/1.1 200 Connection established", then the line is
                   closed before a byte of the server's reaches the client.
The request is read up to its blank line (at most 64 KiB). Prints
"PORT <n>" once it listens."""
import argparse
import os
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serverlife import bind_to_parent, serve_loopback  # noqa: E402


def serve(conn, mode):
    try:
        conn.settimeout(30)
        request = b""
        while b"\r\n\r\n" not in request and len(request) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                return
            request += chunk
        if mode == "garbage":
            conn.sendall(b"\x16\x03\x01 this is no proxy \xff\xfe\r\n\r\n")
        else:
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    except OSError:
        pass
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", choices=["garbage", "close"], required=True)
    p.add_argument("--limit", type=float, default=900)
    opts = p.parse_args()
    bind_to_parent(opts.limit)
    serve_loopback(lambda conn: serve(conn, opts.mode))


if __name__ == "__main__":
    main()
