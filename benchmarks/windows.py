#!/usr/bin/env python3
"""Windows program against Linux program: `bench D` (default 10) of a Windows
kestrel.exe under wine and of the Linux program of the same width, both on one
processor at the same time, so that whatever else the machine does slows both
alike.  Each program's speed is its CPU time for the benchmark (user time of
the process, less the median of five sessions that start and end at once);
both search the same nodes, so the ratio of the times is the ratio of nodes
per second.

Each round runs two pairs: the Linux program with its table on the system's
huge pages as it takes them (2 MB, where transparent huge pages are on), and
with huge pages refused for the process (4 KB pages, as the Windows program
has them under wine).  Which of the two starts first alternates.  Prints each
round and the median speed of the Windows program as a share of the Linux
program's.  Goal: at least 0.95 both ways.

Usage: benchmarks/windows.py [-w kestrel.exe] [-l kestrel] [-d depth] [-r rounds] [-c cpu]
  win64 (default) against release; for the 32-bit programs:
  benchmarks/windows.py -w build/win32/kestrel.exe -l build/x86/kestrel"""
import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("-w", "--windows", default=os.path.join(root, "build/win64/kestrel.exe"))
parser.add_argument("-l", "--linux", default=os.path.join(root, "build/release/kestrel"))
parser.add_argument("-d", "--depth", type=int, default=10)
parser.add_argument("-r", "--rounds", type=int, default=7)
parser.add_argument("-c", "--cpu", type=int, default=max(os.sched_getaffinity(0)),
                    help="the processor both run on (default: the highest this process may use)")
args = parser.parse_args()
args.windows, args.linux = os.path.abspath(args.windows), os.path.abspath(args.linux)
for path in (args.windows, args.linux):
    if not os.path.isfile(path):
        sys.exit(f"no program at {path} (build its preset first)")
if args.depth < 1 or args.rounds < 1:
    sys.exit("depth and rounds are positive numbers")
WINE = os.path.join(root, "cmake/wine-run.sh")
TICK = os.sysconf("SC_CLK_TCK")
PR_SET_THP_DISABLE = 41
libc = ctypes.CDLL(None, use_errno=True)


def pin():
    os.sched_setaffinity(0, {args.cpu})


def small_pages():
    pin()
    if libc.prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0:
        raise OSError("prctl(PR_SET_THP_DISABLE) failed")


def user_time(pid):
    """The user CPU time of a running process, in seconds (OSError once it has ended)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    if fields[0] in ("Z", "X"):
        raise OSError("ended")
    return int(fields[11]) / TICK


def windows_process(before, name):
    """The process of the Windows program itself, which the wine launcher starts."""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        for entry in os.listdir("/proc"):
            if entry.isdigit() and int(entry) not in before:
                try:
                    command = open(f"/proc/{entry}/cmdline", "rb").read().split(b"\0")
                except OSError:
                    continue
                if command and command[0].lower().endswith(name):
                    return int(entry)
        time.sleep(0.005)
    sys.exit("the Windows program did not start under wine")


def pair(bench, linux_pages, linux_first):
    """CPU seconds of the Linux and the Windows program run side by side with
    the same arguments (none: a session that ends at once)."""
    words = ["bench", str(args.depth)] if bench else []
    before = {int(p) for p in os.listdir("/proc") if p.isdigit()}

    def start_linux():
        return subprocess.Popen([args.linux, *words], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=linux_pages, cwd="/tmp")

    linux = start_linux() if linux_first else None
    launcher = subprocess.Popen([WINE, args.windows, *words], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, cwd="/tmp")
    pid = windows_process(before, os.path.basename(args.windows).lower().encode())
    os.sched_setaffinity(pid, {args.cpu})
    if linux is None:
        linux = start_linux()
    windows_time, linux_time = 0.0, None
    while True:
        try:
            windows_time = user_time(pid)
        except (OSError, IndexError):
            break
        if linux_time is None:
            done, _, usage = os.wait4(linux.pid, os.WNOHANG)
            if done:
                linux_time = usage.ru_utime
        time.sleep(0.01)
    launcher.wait()
    if linux_time is None:
        linux_time = os.wait4(linux.pid, 0)[2].ru_utime
    return linux_time, windows_time


print(f"kestrel bench {args.depth}, side by side on processor {args.cpu}: {args.windows} under wine "
      f"against {args.linux}")
# A first start sets up the wine prefix if it is new and brings wine into the page cache.
subprocess.run([WINE, args.windows], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
               cwd="/tmp")
modes = [("2 MB", pin), ("4 KB", small_pages)]
# The start-up and ending of each program alone, the median of five sessions.
idle = {}
for name, pages in modes:
    sessions = [pair(False, pages, i % 2 == 0) for i in range(5)]
    idle[name] = tuple(statistics.median(s[k] for s in sessions) for k in (0, 1))
for name, (lt, wt) in idle.items():
    print(f"a session that ends at once (median): Linux ({name} pages) {lt:.2f} s, Windows {wt:.2f} s")
ratios = {name: [] for name, _ in modes}
for r in range(args.rounds):
    figures = []
    for i, (name, pages) in enumerate(modes):
        lt, wt = pair(True, pages, (r + i) % 2 == 0)
        ratio = (lt - idle[name][0]) / max(wt - idle[name][1], 1e-9)
        ratios[name].append(ratio)
        figures.append(f"{name}: Linux {lt:.2f} s, Windows {wt:.2f} s, {ratio:.3f}")
    print(f"round {r + 1}: " + "; ".join(figures), flush=True)
for name, _ in modes:
    print(f"Windows speed / Linux speed, Linux table on {name} pages: median {statistics.median(ratios[name]):.3f} "
          f"(rounds {min(ratios[name]):.3f} to {max(ratios[name]):.3f})")
