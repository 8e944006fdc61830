#!/usr/bin/env python3
"""Fails when a file of a subsystem includes from a folder above its own,
when setup/ includes the program's code, or when anything below ui/
includes Qt.

The arrows (each folder may include from the folders it reaches):
  ui -> sync -> data -> index -> storage -> platform
        sync -> ftp -> storage
setup/ stands alone. Usage: check_layering.py [SOURCE_DIR]
"""
import os
import re
import sys

ARROWS = {
    "platform": [],
    "storage": ["platform"],
    "index": ["storage"],
    "data": ["index"],
    "ftp": ["storage"],
    "sync": ["data", "ftp"],
    "ui": ["sync"],
    "setup": [],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT = re.compile(r"^Q[A-Za-z]*(/|$)")


def reachable(folder):
    seen, todo = set(), [folder]
    while todo:
        f = todo.pop()
        if f in seen:
            continue
        seen.add(f)
        todo.extend(ARROWS[f])
    return seen


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    faults = []
    for folder in ARROWS:
        allowed = reachable(folder)
        base = os.path.join(root, folder)
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".in")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        kind, target = m.groups()
                        if kind == "<":
                            if QT.match(target) and folder != "ui":
                                faults.append(f"{rel}:{n}: includes Qt ({target}); only ui/ may")
                            continue
                        top = target.split("/")[0]
                        if top in ARROWS and top not in allowed:
                            faults.append(f"{rel}:{n}: {folder}/ includes from {top}/ ({target})")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the arrows")
        return 1
    print("includes follow the arrows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
