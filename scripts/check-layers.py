#!/usr/bin/env python3
"""Keeps the runtime core's layers readable bottom-up.

Every file of a layer below may include files of its own layer or of the
layers beneath it, never one above it, and never a file of src/ that belongs
to no layer (everything outside the table sits above the whole core). The
headers of the table must also not include each other in a circle (a circle
compiles thanks to #pragma once and then breaks on the next reordering).

Usage: check-layers.py [--root DIR]   (DIR holds src/; default: the repository)
Prints one line per fault and exits 1 when there is any.
"""
import argparse
import fnmatch
import os
import re
import sys

# Bottom-up. A pattern is a path under src/ without its extension ("utils/exceptions"
# is the .h and the .cpp) or a folder ending in "/" (everything below it).
LAYERS = [
    ("platform", ["platform/"]),
    ("base objects and errors", [
        "utils/safeformat", "debug/trace", "utils/exceptions", "utils/iobjectex", "utils/initializer",
        "debug/exceptionrecorder", "debug/exceptionhandler", "debug/crashhooks", "debug/errorreport",
        "debug/versioninfo", "sysinfo/", "threading/threadlist", "utils/endian",
    ]),
    ("singletons", ["oop/patterns/singleton"]),
    ("locks and threads", [
        "threading/threadmanager", "threading/synchronisation", "threading/threadex", "threading/methodthread",
    ]),
    ("runtime services", ["utils/performancemanager", "utils/garbagecollector", "utils/watchdog"]),
    ("log client", ["debug/logging", "debug/logging/"]),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp")


def layer_of(path, layers):
    """Index of the layer that holds path (relative to src/, with extension), or None."""
    stem = os.path.splitext(path)[0]
    for index, (_, patterns) in enumerate(layers):
        for pattern in patterns:
            if pattern.endswith("/"):
                if path.startswith(pattern):
                    return index
            elif fnmatch.fnmatchcase(stem, pattern):
                return index
    return None


def source_files(src):
    for folder, _, names in os.walk(src):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), src).replace(os.sep, "/")


def includes_of(src, path):
    """The includes of path that name a file of src/ (relative to src/)."""
    with open(os.path.join(src, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    found = []
    for name in INCLUDE.findall(text):
        for candidate in (name, os.path.normpath(os.path.join(os.path.dirname(path), name)).replace(os.sep, "/")):
            if os.path.isfile(os.path.join(src, candidate)):
                found.append(candidate)
                break
    return found


def header_circle(graph):
    """One circle among the headers of graph (a list of paths), or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target in graph.get(node, ()):
            if state.get(target) == "open":
                return stack[stack.index(target):] + [target]
            if target not in state:
                circle = visit(target)
                if circle:
                    return circle
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            circle = visit(node)
            if circle:
                return circle
    return None


def check(root, layers=LAYERS):
    """The faults found under root/src, one text each."""
    src = os.path.join(root, "src")
    faults = []
    headers = {}
    for path in source_files(src):
        own = layer_of(path, layers)
        if own is None:
            continue
        targets = includes_of(src, path)
        if not path.endswith(".cpp"):
            headers[path] = [t for t in targets if not t.endswith(".cpp") and layer_of(t, layers) is not None]
        for target in targets:
            theirs = layer_of(target, layers)
            if theirs is None:
                faults.append(f"{path} ({layers[own][0]}) includes {target}, which is above the runtime core")
            elif theirs > own:
                faults.append(f"{path} ({layers[own][0]}) includes {target} of the higher layer {layers[theirs][0]}")
    circle = header_circle(headers)
    if circle:
        faults.append("headers include each other in a circle: " + " -> ".join(circle))
    return faults


def main():
    parser = argparse.ArgumentParser(description="Checks that the runtime core's includes go only downwards.")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    if not os.path.isdir(os.path.join(args.root, "src")):
        print(f"check-layers: no src/ under {args.root}", file=sys.stderr)
        return 2
    faults = check(args.root)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("layers: every include of the runtime core goes downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
