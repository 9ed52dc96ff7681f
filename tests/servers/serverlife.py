"""Life span of a test server process: it ends when the process that started
it ends, and after a time limit in any case, so that no server outlives the
test run that needed it."""
import ctypes
import os
import signal
import threading
import time

PR_SET_PDEATHSIG = 1


def bind_to_parent(limit_seconds, on_exit=None):
    """Exit when the parent process goes away or after limit_seconds."""
    parent = os.getppid()
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    except (OSError, AttributeError):
        pass  # the watcher thread below still covers it

    started = time.monotonic()

    def leave():
        if on_exit is not None:
            try:
                on_exit()
            except Exception:
                pass
        os._exit(0)

    def watch():
        while True:
            time.sleep(0.5)
            if os.getppid() != parent or time.monotonic() - started > limit_seconds:
                leave()

    threading.Thread(target=watch, daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: leave())


def serve_loopback(handle, backlog=16):
    """Listens on 127.0.0.1 (a port the system picks), prints "PORT <n>" and
    serves every connection with handle(conn) on a thread of its own."""
    import socket

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(backlog)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


class Journal:
    """Appends one line per event to a file the test fixture reads back."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, text):
        if not self.path:
            return
        with self.lock, open(self.path, "a", encoding="utf-8") as f:
            f.write(text.replace("\r", " ").replace("\n", " ") + "\n")
