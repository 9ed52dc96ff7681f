#!/usr/bin/python3
"""SOCKS proxy on 127.0.0.1 for the tests of the proxy account, which dante
cannot serve (it checks SOCKS5 accounts against the system's users and does
not speak SOCKS4A):
  SOCKS5 with username/password authentication (RFC 1929): each attempt is
  appended to --journal as "auth <user> ok|failed" (never the password);
  SOCKS4 and 4A: "socks4 <user id> <address>" / "socks4a <user id> <host>".
CONNECT to loopback addresses only. Prints "PORT <n>" once it listens."""
import argparse
import os
import socket
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serverlife import Journal, bind_to_parent, serve_loopback  # noqa: E402


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def pipe(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    finally:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def read_cstring(conn):
    data = b""
    while True:
        c = recv_exact(conn, 1)
        if c == b"\0":
            return data.decode("utf-8", "replace")
        data += c


def connect_loopback(host, port):
    address = socket.gethostbyname(host)
    if not address.startswith("127."):
        return None
    try:
        target = socket.create_connection((address, port), timeout=10)
    except OSError:
        return None
    target.settimeout(None)
    return target


def relay(conn, target):
    threading.Thread(target=pipe, args=(target, conn), daemon=True).start()
    pipe(conn, target)


def serve_socks4(conn, journal):
    command, port, ip = struct.unpack("!BH4s", recv_exact(conn, 7))
    user = read_cstring(conn)
    if ip[:3] == b"\0\0\0" and ip[3] != 0:
        host = read_cstring(conn)
        journal.write("socks4a %s %s" % (user, host))
    else:
        host = socket.inet_ntoa(ip)
        journal.write("socks4 %s %s" % (user, host))
    target = connect_loopback(host, port) if command == 1 else None
    if target is None:
        conn.sendall(b"\x00\x5b" + b"\x00" * 6)
        return False
    conn.sendall(b"\x00\x5a" + b"\x00" * 6)
    relay(conn, target)
    return True


def serve(conn, opts, journal):
    try:
        (version,) = recv_exact(conn, 1)
        if version == 4:
            if serve_socks4(conn, journal):
                conn = None
            return
        (count,) = recv_exact(conn, 1)
        methods = recv_exact(conn, count)
        if version != 5 or 2 not in methods:
            conn.sendall(b"\x05\xff")
            return
        conn.sendall(b"\x05\x02")
        _, ulen = recv_exact(conn, 2)
        user = recv_exact(conn, ulen).decode("utf-8", "replace")
        (plen,) = recv_exact(conn, 1)
        password = recv_exact(conn, plen).decode("utf-8", "replace")
        ok = user == opts.user and password == opts.password
        journal.write("auth %s %s" % (user, "ok" if ok else "failed"))
        conn.sendall(b"\x01\x00" if ok else b"\x01\x01")
        if not ok:
            return
        _, command, _, kind = recv_exact(conn, 4)
        if kind == 1:
            host = socket.inet_ntoa(recv_exact(conn, 4))
        elif kind == 3:
            (n,) = recv_exact(conn, 1)
            host = recv_exact(conn, n).decode()
        else:
            conn.sendall(b"\x05\x08\x00\x01" + b"\x00" * 6)
            return
        (port,) = struct.unpack("!H", recv_exact(conn, 2))
        target = connect_loopback(host, port) if command == 1 else None
        if target is None:
            conn.sendall(b"\x05\x02\x00\x01" + b"\x00" * 6)
            return
        bound = target.getsockname()
        conn.sendall(b"\x05\x00\x00\x01" + socket.inet_aton(bound[0]) + struct.pack("!H", bound[1]))
        relay(conn, target)
        conn = None
    except (EOFError, OSError):
        pass
    finally:
        if conn is not None:
            conn.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--limit", type=float, default=900)
    p.add_argument("--journal", default="")
    opts = p.parse_args()
    bind_to_parent(opts.limit)
    journal = Journal(opts.journal)
    serve_loopback(lambda conn: serve(conn, opts, journal))


if __name__ == "__main__":
    main()
