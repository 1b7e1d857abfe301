#!/usr/bin/env python3
"""Clock benchmark: how long the engine takes to answer a timed "go", against
the time it was given, at fast time controls and on one or more threads (one
to four unless told).

For each thread count and each time control, eight middle-game positions are
searched (each with "position fen"); the time from writing "go" to reading
"bestmove" is measured here, on the interface's side, as a chess interface
would charge it.  The time given is the movetime for "go movetime", and the
whole clock for "go wtime/btime" (the clock a move may not run past; the
increment is added only after the move).  Prints per control the median and
the worst answer time and overrun (answer time minus time given; negative is
time to spare), and how many answers came after the time given.  Exit status
1 when any answer was late.

Usage: benchmarks/clock.py [kestrel] [rounds] [thread counts, e.g. 1,2,4,8,14,64 (default 1,2,3,4)]"""
import os
import statistics
import sys
import time

import ttd_positions
from uci_engine import UciEngine

if any(a in ("-h", "--help") for a in sys.argv[1:]):
    print(__doc__)
    sys.exit(0)
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
kestrel = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, "build/release/kestrel")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 2
thread_counts = [int(t) for t in sys.argv[3].split(",")] if len(sys.argv) > 3 else [1, 2, 3, 4]

# Eight of the time-to-depth positions: every other one of the first sixteen.
POSITIONS = ttd_positions.positions()[::2][:8]

# (label, go arguments, time given in milliseconds)
CONTROLS = [(f"clock {c} + 10", f"wtime {c} btime {c} winc 10 binc 10", c) for c in (50, 100, 300)] + \
           [(f"movetime {m}", f"movetime {m}", m) for m in (20, 50, 100)]


def main():
    print(f"kestrel: {kestrel}, {len(POSITIONS)} positions x {rounds} rounds per control, "
          f"load {os.getloadavg()[0]:.1f}")
    print(f"{'threads':>7}  {'control':<16} {'median ms':>9} {'worst ms':>9} {'median over':>11} "
          f"{'worst over':>10} {'late':>6}")
    late_total = 0
    worst_all = {}
    for threads in thread_counts:
        e = UciEngine(kestrel, [("Threads", threads)])
        # A warm-up search: the first one pays for touching fresh memory.
        e.send("position startpos")
        e.send("go movetime 50")
        e.until("bestmove")
        for label, args, given in CONTROLS:
            times = []
            for _ in range(rounds):
                for fen in POSITIONS:
                    e.send("position fen " + fen)
                    e.send("isready")
                    e.until("readyok")
                    start = time.monotonic()
                    e.send("go " + args)
                    e.until("bestmove")
                    times.append((time.monotonic() - start) * 1000)
            over = [t - given for t in times]
            late = sum(1 for o in over if o > 0)
            late_total += late
            worst_all[threads] = max(worst_all.get(threads, -1e9), max(over))
            print(f"{threads:>7}  {label:<16} {statistics.median(times):9.1f} {max(times):9.1f} "
                  f"{statistics.median(over):11.1f} {max(over):10.1f} {late:>3}/{len(times)}", flush=True)
        e.close(timeout=30)
    print("worst overrun by threads: " + ", ".join(f"{t}: {o:.1f} ms" for t, o in worst_all.items()))
    print(f"answers after the time given: {late_total}")
    return 1 if late_total else 0


if __name__ == "__main__":
    sys.exit(main())
