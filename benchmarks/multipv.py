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

import ttd_positions
from uci_engine import UciEngine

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


def time_to_depth(e, fen):
    """Milliseconds to the depth: the last info line's time."""
    times = [int(m.group(1)) for line in e.search(fen, f"go depth {args.depth}") if (m := TIME.search(line))]
    return times[-1] if times else 0


engines = {n: UciEngine(args.kestrel, [("Hash", args.hash), ("MultiPV", n)]) for n in counts}
totals = {n: [] for n in counts}
for r in range(args.rounds):
    row = {n: sum(time_to_depth(engines[n], fen) for fen in POSITIONS) for n in counts}
    for n in counts:
        totals[n].append(row[n])
    print(f"round {r + 1}: " + ", ".join(f"{n} lines {row[n]} ms ({row[n] / max(row[1], 1):.2f})" for n in counts),
          flush=True)
for e in engines.values():
    e.close()
print(f"depth {args.depth}, {args.rounds} rounds, medians:")
print("| lines | time to depth (ms) | against 1 line |")
print("| --- | --- | --- |")
for n in counts:
    ratios = [t / max(one, 1) for t, one in zip(totals[n], totals[1])]
    print(f"| {n} | {statistics.median(totals[n]):.0f} | {statistics.median(ratios):.2f} |")
