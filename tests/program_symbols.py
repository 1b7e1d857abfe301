#!/usr/bin/env python3
"""The program holds none of the code that only the tests use: the symbol
table of the program (nm, names demangled) names none of the test harness's
functions and classes (those that platform/testing/harness.h declares, read
from it), none of the tests' probes (tests/*_probe.h) and none of a few names
that once served only the tests.

A name is matched as a whole identifier wherever it stands in a demangled
symbol, so that it is found however the compiler dresses it: a function in
any namespace, with any parameters, its clones (".cold", ".constprop"), a
static variable inside it and its guard variable, the members, virtual table
and type information of a class of that name.

With --expect-hooks the check runs the other way round, on a program that
links the harness (the unit tests): every function and class of the harness
must be found, which shows that the patterns match what the compiler emits.

Usage: tests/program_symbols.py [--expect-hooks] SOURCE_ROOT PROGRAM [NM]
NM is the nm that reads the program (a Windows program's: the cross
toolchain's).  Exit status 0 when the check holds, 1 when not, 77 (skipped)
when nm is missing or cannot read the program, the program is neither an ELF
nor a PE file, or it holds no symbols."""
import glob
import os
import re
import shutil
import subprocess
import sys

SKIP = 77

# Names that served only the tests before they moved into the harness or
# went: the queue of input pieces, the writable bound of the protocol's kept
# lines, the castling tables nothing read, the evaluation's empty newGame.
FORMER = [
    "queuedPieces",
    "deliverQueuedPiece",
    "feedFd",
    "setKeptLimit",
    "castleMask",
    "castleRookFrom",
    "Eval::newGame",
]

# The harness's declarations at namespace scope: functions (a return type,
# then the name and its parameters) and classes.
FUNCTION = re.compile(r"^[A-Za-z_][\w:<>,*& ]*?[\s*&]([A-Za-z_]\w*)\(", re.MULTILINE)
CLASS = re.compile(r"^(?:class|struct)\s+([A-Za-z_]\w*)", re.MULTILINE)
PROBE = re.compile(r"^struct\s+(\w+Probe)\b", re.MULTILINE)


def harness_names(root):
    with open(os.path.join(root, "platform", "testing", "harness.h"), encoding="utf-8") as f:
        text = f.read()
    names = FUNCTION.findall(text) + CLASS.findall(text)
    return sorted(set(names))


def probe_names(root):
    names = set()
    for path in glob.glob(os.path.join(root, "tests", "*_probe.h")):
        with open(path, encoding="utf-8") as f:
            names.update(PROBE.findall(f.read()))
    return sorted(names)


def pattern(name):
    # A whole identifier: "Eval::newGame" matches Eval::newGame() and
    # a::Eval::newGame() [clone .cold], not App::newGame() or Eval::newGames.
    return re.compile(r"(?<![\w])" + re.escape(name) + r"(?![\w])")


def symbols(nm, program):
    # Every line names one symbol; a demangled name may hold spaces, and the
    # address and type before it match no identifier.
    result = subprocess.run([nm, "-C", program], capture_output=True, text=True)
    return result.stdout.splitlines() if result.returncode == 0 else None


def main(argv):
    expect_hooks = "--expect-hooks" in argv
    args = [a for a in argv if a != "--expect-hooks"]
    if len(args) not in (2, 3):
        print("usage: tests/program_symbols.py [--expect-hooks] SOURCE_ROOT PROGRAM [NM]", file=sys.stderr)
        return 2
    root, program = args[0], args[1]
    nm = shutil.which(args[2] if len(args) == 3 else "nm")
    if nm is None:
        print("skipped: no nm")
        return SKIP
    try:
        with open(program, "rb") as f:
            magic = f.read(4)
    except OSError as error:
        print(f"{program}: {error.strerror}")
        return 1
    # ELF (Linux) and PE (Windows, read with the cross toolchain's nm).
    if magic != b"\x7fELF" and magic[:2] != b"MZ":
        print(f"skipped: {program} is neither an ELF nor a PE file")
        return SKIP
    harness = harness_names(root)
    if "makePipe" not in harness or "PiecedSource" not in harness:
        print(f"the names read from platform/testing/harness.h look wrong: {harness}")
        return 1
    names = harness + probe_names(root) + FORMER

    readable = symbols(nm, program)
    if readable is None:
        print(f"skipped: {nm} cannot read {program}")
        return SKIP
    if not readable:
        print(f"skipped: {program} holds no symbols")
        return SKIP
    # A function every build of the program holds: without it the names are
    # not demangled as this check expects.
    if not any("platform::InputReader::pollLine(" in s for s in readable):
        print("the demangled symbols do not name platform::InputReader::pollLine: nm output not understood")
        return 1

    found = {}
    for name in names:
        p = pattern(name)
        hits = [s for s in readable if p.search(s)]
        if hits:
            found[name] = hits
    if expect_hooks:
        missing = [n for n in harness if n not in found]
        for n in missing:
            print(f"{program}: the harness's {n} is not found")
        print(f"{len(harness) - len(missing)} of the harness's {len(harness)} names found in {program}")
        return 1 if missing else 0
    for name, hits in found.items():
        for s in sorted(set(hits))[:5]:
            print(f"{program}: {name}: {s}")
    print(f"{len(names)} names that only the tests use: {len(found)} found in {program}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
