#!/usr/bin/env python3
"""Builds against builds: the nodes per second of `kestrel bench` (default
depth 12) of two or more programs of this tree, each against the first (by
default the pgo preset's program against the release preset's).  All of them
search the same nodes.

Each round runs every program's bench once, alone, on one processor, in an
order that turns by one each round; a program's speed is the nodes per second
that bench prints.  With --together each round instead starts all of them at
once on that processor, so that whatever else the machine does slows them
alike, and a program's speed is its nodes per CPU second.  Prints every round
(each speed and its ratio to the first program's), then for each program the
median speed, the ratio of the medians and the median of the rounds' ratios.
A Windows program (.exe) runs under wine (cmake/wine-run.sh); with --together
its CPU time is read from the process of the program itself, which the wine
launcher starts.

Usage: benchmarks/builds.py [-d depth] [-r rounds] [-c cpu] [--together] [program ...]"""
import argparse
import os
import statistics
import subprocess
import sys
import threading
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("programs", nargs="*",
                    default=[os.path.join(root, "build/release/kestrel"), os.path.join(root, "build/pgo/kestrel")])
parser.add_argument("-d", "--depth", type=int, default=12)
parser.add_argument("-r", "--rounds", type=int, default=7)
parser.add_argument("-c", "--cpu", type=int, default=max(os.sched_getaffinity(0)),
                    help="the processor they run on (default: the highest this process may use)")
parser.add_argument("--together", action="store_true", help="all programs of a round at once, CPU time")
args = parser.parse_args()
programs = [os.path.abspath(p) for p in args.programs]
if len(programs) < 2:
    sys.exit("name two programs or more")
for path in programs:
    if not os.path.isfile(path):
        sys.exit(f"no program at {path} (build its preset first)")
if args.depth < 1 or args.rounds < 1:
    sys.exit("depth and rounds are positive numbers")
WINE = os.path.join(root, "cmake/wine-run.sh")


TICK = os.sysconf("SC_CLK_TCK")


def windows_process(program, before):
    """The process of the Windows program itself (wine names it by its path, on drive Z: where
    the launcher starts it as a process of its own)."""
    names = {program.lower().encode(), ("z:" + program.replace("/", "\\")).lower().encode()}
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        for entry in os.listdir("/proc"):
            if entry.isdigit() and int(entry) not in before:
                try:
                    command = open(f"/proc/{entry}/cmdline", "rb").read().split(b"\0")
                except OSError:
                    continue
                if command and command[0].lower() in names:
                    return int(entry)
        time.sleep(0.005)
    sys.exit(f"{program} did not start under wine")


def watch(pid, times):
    """Keeps times[0] at the user CPU seconds of a running process until it ends."""
    while True:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if fields[0] in ("Z", "X"):
                return
            times[0] = int(fields[11]) / TICK
        except (OSError, IndexError):
            return
        time.sleep(0.01)


def start(program):
    command = [program, "bench", str(args.depth)]
    windows = program.lower().endswith(".exe")
    if windows:
        command.insert(0, WINE)
        before = {int(p) for p in os.listdir("/proc") if p.isdigit()}
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, cwd="/tmp",
                               preexec_fn=lambda: os.sched_setaffinity(0, {args.cpu}))
    process.windows_time = None
    if windows and args.together:
        pid = windows_process(program, before)
        os.sched_setaffinity(pid, {args.cpu})
        process.windows_time = [0.0]
        process.watcher = threading.Thread(target=watch, args=(pid, process.windows_time))
        process.watcher.start()
    return process


def finish(process, program):
    """The program's speed: bench's nodes per second, or its nodes per CPU second."""
    output = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    words = output.strip().splitlines()[-1].split() if output.strip() else []
    if status != 0 or len(words) != 4 or words[1] != "nodes":
        sys.exit(f"{program}: bench failed ({output.strip().splitlines()[-1:] or 'no output'})")
    process.returncode = 0
    if process.windows_time is not None:
        process.watcher.join()
        return int(words[0]) / max(process.windows_time[0], 1e-9), int(words[0])
    if args.together:
        return int(words[0]) / max(usage.ru_utime, 1e-9), int(words[0])
    return int(words[2]), int(words[0])


mode = "all at once, nodes per CPU second" if args.together else "one at a time, bench's nodes per second"
print(f"kestrel bench {args.depth} on processor {args.cpu}, {mode}; against {programs[0]}")
speeds = [[] for _ in programs]
ratios = [[] for _ in programs]
for r in range(args.rounds):
    order = [(r + k) % len(programs) for k in range(len(programs))]
    results = {}
    if args.together:
        running = [(i, start(programs[i])) for i in order]
        for i, process in running:
            results[i] = finish(process, programs[i])
    else:
        for i in order:
            results[i] = finish(start(programs[i]), programs[i])
    if len({nodes for _, nodes in results.values()}) != 1:
        sys.exit(f"round {r + 1}: the programs searched different node counts")
    figures = []
    for i in range(len(programs)):
        speeds[i].append(results[i][0])
        ratios[i].append(results[i][0] / results[0][0])
        figures.append(f"{results[i][0]:.0f}" + (f" ({ratios[i][-1]:.3f})" if i else ""))
    print(f"round {r + 1}: " + ", ".join(figures), flush=True)
base = statistics.median(speeds[0])
for i, program in enumerate(programs):
    median = statistics.median(speeds[i])
    line = f"{os.path.relpath(program, root)}: median {median:.0f}"
    if i:
        line += (f", ratio of medians {median / base:.3f}, median ratio {statistics.median(ratios[i]):.3f}"
                 f" (rounds {min(ratios[i]):.3f} to {max(ratios[i]):.3f})")
    print(line)
