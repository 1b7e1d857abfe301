#!/usr/bin/env python3
"""The Fathom library of this build is the one tablebase/files.cpp was
written for.  The table checks re-derive the library's private file format,
and the load counts on its probes mapping the tables they read: another
version may read the files otherwise.  tablebase/files.h names the version
(checkedFathom, a Debian package version); this test finds the version the
build uses and fails plainly when they differ:
  - Linux: the libfathom the program loads (ldd), or the library CMake found,
    and the Debian package that holds it (dpkg-query);
  - Windows: the Debian source package the build compiled the library from
    (the first line of its debian/changelog).

Usage: tests/fathom_version.py SOURCE_ROOT PROGRAM (--library PATH | --source DIR | --none)
Exit status 0 when the versions agree, 1 when they differ or the version
cannot be found, 77 (skipped) for a program built without the library."""
import os
import re
import shutil
import subprocess
import sys

SKIP = 77


def checked_version(root):
    with open(os.path.join(root, "tablebase", "files.h")) as f:
        found = re.search(r'checkedFathom\[\] = "([^"]+)"', f.read())
    return found.group(1) if found else None


def loaded_library(program):
    """The libfathom the dynamic loader gives the program, or None."""
    if shutil.which("ldd") is None:
        return None
    run = subprocess.run(["ldd", program], capture_output=True, text=True)
    for line in run.stdout.splitlines():
        found = re.match(r"\s*libfathom\S*\s+=>\s+(\S+)", line)
        if found:
            return found.group(1)
    return None


def package_version(library):
    """(version, where it comes from) of the Debian package holding the library."""
    if shutil.which("dpkg-query") is None:
        return None, f"{library}: no dpkg-query to find its package"
    path = os.path.realpath(library)
    run = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
    if run.returncode != 0 or ": " not in run.stdout:
        return None, f"{path} belongs to no Debian package"
    package = run.stdout.split(": ", 1)[0].split(", ")[0]
    run = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], capture_output=True, text=True)
    if run.returncode != 0 or not run.stdout:
        return None, f"no version of the package {package}"
    return run.stdout.strip(), f"the package {package} ({path})"


def source_version(source):
    changelog = os.path.join(source, "debian", "changelog")
    try:
        with open(changelog) as f:
            found = re.match(r"fathom \(([^)]+)\)", f.readline())
    except OSError:
        found = None
    if not found:
        return None, f"{changelog} does not give the version of a fathom source package"
    return found.group(1), f"the source package in {source}"


def main():
    if len(sys.argv) < 4 or sys.argv[3] not in ("--library", "--source", "--none"):
        print(__doc__)
        return 1
    root, program, how = sys.argv[1], sys.argv[2], sys.argv[3]
    where = sys.argv[4] if len(sys.argv) > 4 else ""
    if how == "--none":
        print("skipped: the program is built without the Fathom library")
        return SKIP
    expected = checked_version(root)
    if expected is None:
        print("FAIL: tablebase/files.h names no checkedFathom version")
        return 1
    if how == "--source":
        version, origin = source_version(where)
    else:
        version, origin = package_version(loaded_library(program) or where)
    if version is None:
        print(f"FAIL: the version of the Fathom library of this build is unknown: {origin}")
        return 1
    if version != expected:
        print(f"FAIL: this build uses Fathom {version}, from {origin}, but tablebase/files.cpp checks the "
              f"table files as Fathom {expected} reads them (and tablebase/fathom.cpp maps the tables through "
              f"its probes): compare that version's src/tbprobe.c with the checks, then change checkedFathom "
              f"in tablebase/files.h")
        return 1
    print(f"Fathom {version} from {origin}, the version the table checks follow")
    return 0


if __name__ == "__main__":
    sys.exit(main())
