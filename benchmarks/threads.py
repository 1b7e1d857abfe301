#!/usr/bin/env python3
"""Parallel search benchmark: the twenty time-to-depth positions searched to a
fixed depth with each thread count in turn, round after round (each search
after "ucinewgame", in one engine process per thread count), so that every
round compares the thread counts on the machine as it is at that moment.

For each thread count it prints, against one thread in the same round, the
ratio of nodes per second (the scaling of the search's speed) and the
time-to-depth speedup (one thread's time to finish the depth / this count's
time), with their medians over the rounds, the machine's load average around
each round, and the cost of starting and stopping the helpers of the largest
count (many very short searches with and without them).

Usage: benchmarks/threads.py [-k kestrel] [-d depth] [-r rounds] [-t 1,2,4,8,14] [--hash MB]
Goals with 8 threads at depth 10: nodes per second at least 7.0 times, time
to depth at least 2.2 times as fast as one thread."""
import argparse
import os
import statistics
import time

import ttd_positions
from uci_engine import UciEngine

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("-k", "--kestrel", default=os.path.join(root, "build/release/kestrel"))
parser.add_argument("-d", "--depth", type=int, default=10)
parser.add_argument("-r", "--rounds", type=int, default=3)
parser.add_argument("-t", "--threads", default="1,2,4,8,14", help="thread counts, comma-separated (1 is added)")
parser.add_argument("--hash", type=int, default=256, help="table size in MB (default 256)")
args = parser.parse_args()
counts = sorted({1, *[int(t) for t in args.threads.split(",")]})

POSITIONS = ttd_positions.positions()
GOALS = {8: (7.0, 2.2)}  # threads: (nps ratio, time-to-depth speedup)


class Engine(UciEngine):
    def __init__(self, threads):
        super().__init__(args.kestrel, [("Hash", args.hash), ("Threads", threads)])

    def depth_search(self, fen):
        """(nodes, milliseconds) of the line that completes the depth."""
        lines = self.search(fen, f"go depth {args.depth}")
        info = [l.split() for l in lines if l.startswith(f"info depth {args.depth} ") and " pv " in l]
        last = info[-1]
        return int(last[last.index("nodes") + 1]), int(last[last.index("time") + 1])

    def run(self):
        nodes = ms = 0
        for fen in POSITIONS:
            n, t = self.depth_search(fen)
            nodes += n
            ms += t
        return nodes, max(ms, 1)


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


def load():
    return f"{os.getloadavg()[0]:.1f}"


print(f"{args.kestrel}: depth {args.depth}, {len(POSITIONS)} positions, {args.rounds} round(s), thread counts "
      f"{counts}, {os.cpu_count()} processors")
engines = {t: Engine(t) for t in counts}
ratios = {t: [] for t in counts}    # (nps ratio, speedup) per round
figures = {t: [] for t in counts}   # (nodes, ms) per round
for r in range(args.rounds):
    before = load()
    round_figures = {}
    for t in counts:
        round_figures[t] = engines[t].run()
        figures[t].append(round_figures[t])
    n1, ms1 = round_figures[1]
    for t in counts:
        n, ms = round_figures[t]
        ratios[t].append((n / ms / (n1 / ms1), ms1 / ms))
    print(f"round {r + 1} (load {before} -> {load()}): " +
          ", ".join(f"{t}: {n * 1000 // ms} nps {ms} ms" for t, (n, ms) in round_figures.items()))
for e in engines.values():
    e.close()

print(f"{'threads':>7} {'nps (median)':>13} {'nps ratio':>10} {'time ms':>8} {'ttd speedup':>12}   rounds (nps ratio/speedup)")
for t in counts:
    nps = statistics.median(n * 1000 / ms for n, ms in figures[t])
    ms = statistics.median(ms for _, ms in figures[t])
    nps_ratio = statistics.median(a for a, _ in ratios[t])
    speedup = statistics.median(b for _, b in ratios[t])
    goal = ""
    if t in GOALS:
        g_nps, g_ttd = GOALS[t]
        goal = f"   goal {g_nps} / {g_ttd}: {'met' if nps_ratio >= g_nps and speedup >= g_ttd else 'NOT met'}"
    rounds = " ".join(f"{a:.2f}/{b:.2f}" for a, b in ratios[t])
    print(f"{t:>7} {nps:>13.0f} {nps_ratio:>10.2f} {ms:>8.0f} {speedup:>12.2f}   {rounds}{goal}")

most = counts[-1]
if most > 1:
    cost1 = helper_cost(1)
    cost = helper_cost(most)
    print(f"a depth-1 search takes {cost1 * 1000:.2f} ms with 1 thread and {cost * 1000:.2f} ms with {most}: "
          f"starting and stopping {most - 1} helpers costs about {(cost - cost1) * 1000:.2f} ms per go")
