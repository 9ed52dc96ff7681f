#!/usr/bin/python3
"""Runs a server program (a proxy daemon that would live on) for the tests:
usage: supervise.py LIMIT_SECONDS PROGRAM ARGS...
The program and everything it forks end when this process is told to stop,
when the test process that started it ends, or after LIMIT_SECONDS."""
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serverlife import bind_to_parent  # noqa: E402


def main():
    limit = float(sys.argv[1])
    child = subprocess.Popen(sys.argv[2:], start_new_session=True)

    def end_child():
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except OSError:
            pass

    bind_to_parent(limit, on_exit=end_child)
    code = child.wait()
    end_child()
    sys.exit(code)


if __name__ == "__main__":
    main()
