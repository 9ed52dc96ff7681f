#!/usr/bin/env python3
"""Checks that the client's folders include each other downwards only.

Each folder directly under client/ is one floor or room. core/ includes no
other folder, database/ only core/, nobody includes app/, and no folders
include each other round a loop. Prints every include that breaks a rule
(file:line) and exits 1; otherwise prints the folders from the ground up.

Usage: check-layers.py [PROJECT_ROOT]
"""
import os
import re
import sys


def main() -> int:
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    client = os.path.join(root, "client")
    folders = sorted(d for d in os.listdir(client) if os.path.isdir(os.path.join(client, d)))
    include = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')
    uses = {}  # (from, to) -> first place
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(client, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        m = include.match(line)
                        if m and m.group(1) in folders and m.group(1) != folder:
                            uses.setdefault((folder, m.group(1)), f"{os.path.relpath(path, root)}:{n}")

    faults = []
    for (src, dst), where in sorted(uses.items()):
        if src == "core":
            faults.append(f"{where}: core/ includes {dst}/")
        elif src == "database" and dst != "core":
            faults.append(f"{where}: database/ includes {dst}/")
        if dst == "app":
            faults.append(f"{where}: {src}/ includes app/")

    # Loops: a depth-first walk; a folder met again on the current path closes one.
    graph = {f: sorted(d for (s, d) in uses if s == f) for f in folders}
    order, state = [], {}

    def walk(f, path):
        state[f] = "open"
        for d in graph[f]:
            if state.get(d) == "open":
                loop = path[path.index(d):] + [d]
                faults.append("folders include each other round a loop: " + " -> ".join(loop) + "\n" +
                              "\n".join(f"    {a}/ -> {b}/  ({uses[(a, b)]})" for a, b in zip(loop, loop[1:])))
            elif d not in state:
                walk(d, path + [d])
        state[f] = "done"
        order.append(f)

    for f in folders:
        if f not in state:
            walk(f, [f])
    if faults:
        print("\n".join(faults))
        return 1
    print("layers hold; from the ground up: " + " -> ".join(order))
    return 0


if __name__ == "__main__":
    sys.exit(main())
