#!/usr/bin/env python3
"""What more lines cost: the twenty time-to-depth positions searched to a
fixed depth (default 12) with MultiPV 1, 4, 16 and 64 in turn, round after
round, each search after "ucinewgame" in one engine process per line count,
so that every round compares the counts on the machine as it is then.

Prints, for each count, the time the twenty searches took (milliseconds, as
the engine's last "info" line of each search reports it) and its ratio to
one line's in the same round, with the medians over the rounds.  One thread.

Usage: benchmarks/multipv.py [-k kestrel] [-d depth] [-r rounds] [-l 1,4,16,64] [--hash MB]"""
import argparse
import os
import re
import statistics
import subprocess
import sys

import ttd_positions

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("-k", "--kestrel", default=os.path.join(root, "build/release/kestrel"))
parser.add_argument("-d", "--depth", type=int, default=12)
parser.add_argument("-r", "--rounds", type=int, default=3)
parser.add_argument("-l", "--lines", default="1,4,16,64", help="MultiPV values, comma-separated (1 is added)")
parser.add_argument("--hash", type=int, default=256, help="table size in MB (default 256)")
args = parser.parse_args()
counts = sorted({1, *[int(n) for n in args.lines.split(",")]})
POSITIONS = ttd_positions.positions()
TIME = re.compile(r" time (\d+)")


class Engine:
    def __init__(self, lines):
        self.p = subprocess.Popen([args.kestrel], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1,
                                  cwd="/tmp")
        self.send("uci")
        self.until("uciok")
        self.send(f"setoption name Hash value {args.hash}")
        self.send(f"setoption name MultiPV value {lines}")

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

    def search(self, fen):
        """Milliseconds to the depth: the last info line's time."""
        self.send("ucinewgame")
        self.until("readyok")
        self.send(f"position fen {fen}")
        self.send(f"go depth {args.depth}")
        times = [int(m.group(1)) for line in self.until("bestmove") if (m := TIME.search(line))]
        return times[-1] if times else 0

    def quit(self):
        self.send("quit")
        self.p.wait()


engines = {n: Engine(n) for n in counts}
totals = {n: [] for n in counts}
for r in range(args.rounds):
    row = {n: sum(engines[n].search(fen) for fen in POSITIONS) for n in counts}
    for n in counts:
        totals[n].append(row[n])
    print(f"round {r + 1}: " + ", ".join(f"{n} lines {row[n]} ms ({row[n] / max(row[1], 1):.2f})" for n in counts),
          flush=True)
for e in engines.values():
    e.quit()
print(f"depth {args.depth}, {args.rounds} rounds, medians:")
print("| lines | time to depth (ms) | against 1 line |")
print("| --- | --- | --- |")
for n in counts:
    ratios = [t / max(one, 1) for t, one in zip(totals[n], totals[1])]
    print(f"| {n} | {statistics.median(totals[n]):.0f} | {statistics.median(ratios):.2f} |")
