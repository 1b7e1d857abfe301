#!/usr/bin/env python3
"""The engine's folders depend on each other in one order, lowest first:

    platform < util < board < movegen < eval, tablebase, nnue < search < uci, book < tools < app

A file may include the headers of its own folder and of the folders below it,
never those of a folder above it or beside it (eval, tablebase and nnue, uci
and book stand side by side).  This check reads every #include "folder/..." of the
engine's sources and fails on one that goes against the order, or on one of the
tests' harness (platform/testing/, which the program is built without) outside
the harness; it also fails when the folder lists of the two builds
(CMakeLists.txt and the makefile) are not these folders in this order.

Usage: tests/include_order.py [source root]"""
import os
import re
import sys

# Each folder with its level; a folder may include levels below its own.
LEVELS = {
    "platform": 0,
    "util": 1,
    "board": 2,
    "movegen": 3,
    "eval": 4,
    "tablebase": 4,
    "nnue": 4,
    "search": 5,
    "uci": 6,
    "book": 6,
    "tools": 7,
    "app": 8,
}
ORDER = list(LEVELS)

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/([^"]+)"')
HARNESS = os.path.join("platform", "testing")


def folder_list(path, pattern):
    with open(path, encoding="utf-8") as f:
        match = re.search(pattern, f.read(), re.MULTILINE)
    return match.group(1).split() if match else None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = []
    for build, path, pattern in (
        ("CMakeLists.txt", os.path.join(root, "CMakeLists.txt"), r"^set\(OSPREY_DIRS ([^)]*)\)"),
        ("makefile", os.path.join(root, "makefile"), r"^DIRS := (.*)$"),
    ):
        dirs = folder_list(path, pattern)
        if dirs != ORDER:
            faults.append(f"{build}: the source folders are {dirs}, not {ORDER}")
    files = 0
    for folder, level in LEVELS.items():
        for base, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                files += 1
                path = os.path.join(base, name)
                in_harness = os.path.relpath(base, root).startswith(HARNESS)
                with open(path, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = match.group(1)
                        if target == "platform" and match.group(2).startswith("testing/") and not in_harness:
                            faults.append(f"{os.path.relpath(path, root)}:{number}: includes the tests' harness")
                            continue
                        if target == folder:
                            continue
                        if target not in LEVELS:
                            faults.append(f"{os.path.relpath(path, root)}:{number}: includes {target}/, not an engine folder")
                        elif LEVELS[target] >= level:
                            faults.append(f"{os.path.relpath(path, root)}:{number}: {folder}/ includes {target}/")
    for fault in faults:
        print(fault)
    if files == 0:
        print("no source files found under", root)
        return 1
    print(f"{files} files: {len(faults)} includes against the order")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
