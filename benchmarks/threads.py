#!/usr/bin/env python3
"""Parallel search benchmark: the twenty time-to-depth positions searched to a
fixed depth with "Threads" 1 and with "Threads" 4 in the same run (each search
after "ucinewgame", in one engine process per thread count).  Prints nodes per
second for both and their ratio (required: at least 3.2), the time-to-depth
speedup, 1-thread time / 4-thread time (required: at least 1.3), and the cost
of creating and releasing the helpers, from many very short searches with
and without them.

Usage: benchmarks/threads.py [kestrel] [depth] [rounds]"""
import os
import subprocess
import sys
import time

import ttd_positions

if any(a in ("-h", "--help") for a in sys.argv[1:]):
    print(__doc__)
    sys.exit(0)
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
kestrel = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/release/kestrel")
depth = int(sys.argv[2]) if len(sys.argv) > 2 else 12
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 2

POSITIONS = ttd_positions.positions()


class Engine:
    def __init__(self, threads):
        self.p = subprocess.Popen([kestrel], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("uci")
        self.until("uciok")
        self.send(f"setoption name Threads value {threads}")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def until(self, prefix):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                sys.exit("the engine ended unexpectedly")
            lines.append(line.rstrip("\n"))
            if line.startswith(prefix):
                return lines

    def search(self, fen, depth):
        """(nodes, milliseconds) of the last info line, and the wall time."""
        self.send("ucinewgame")
        self.until("readyok")
        self.send(f"position fen {fen}")
        start = time.monotonic()
        self.send(f"go depth {depth}")
        lines = self.until("bestmove")
        wall = time.monotonic() - start
        info = [l.split() for l in lines if l.startswith("info depth") and " nodes " in l]
        last = info[-1]
        return int(last[last.index("nodes") + 1]), int(last[last.index("time") + 1]), wall

    def close(self):
        self.send("quit")
        self.p.wait()


def run(threads):
    e = Engine(threads)
    nodes = ms = 0
    wall = 0.0
    for fen in POSITIONS:
        n, t, w = e.search(fen, depth)
        nodes += n
        ms += t
        wall += w
    e.close()
    return nodes, ms, wall


def helper_cost(threads, searches=200):
    e = Engine(threads)
    e.send("position startpos")
    start = time.monotonic()
    for _ in range(searches):
        e.send("go depth 1")
        e.until("bestmove")
    elapsed = time.monotonic() - start
    e.close()
    return elapsed / searches


print(f"depth {depth}, {len(POSITIONS)} positions, {rounds} round(s), {os.cpu_count()} processors")
results = {1: [], 4: []}
for r in range(rounds):
    for threads in (1, 4):
        nodes, ms, wall = run(threads)
        results[threads].append((nodes, ms, wall))
        print(f"round {r + 1}, {threads} thread(s): nodes {nodes}, time {ms} ms, nps {nodes * 1000 // max(ms, 1)}")


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


nps1 = median([n * 1000 / max(t, 1) for n, t, _ in results[1]])
nps4 = median([n * 1000 / max(t, 1) for n, t, _ in results[4]])
time1 = median([t for _, t, _ in results[1]])
time4 = median([t for _, t, _ in results[4]])
print(f"nodes per second: 1 thread {nps1:.0f}, 4 threads {nps4:.0f}, ratio {nps4 / nps1:.2f} (required: at least 3.2)")
print(f"time to depth: 1 thread {time1} ms, 4 threads {time4} ms, speedup {time1 / time4:.2f} (required: at least 1.3)")
cost1 = helper_cost(1)
cost4 = helper_cost(4)
print(f"a depth-1 search takes {cost1 * 1000:.2f} ms with 1 thread and {cost4 * 1000:.2f} ms with 4: "
      f"creating and releasing three helpers costs about {(cost4 - cost1) * 1000:.2f} ms per go")
