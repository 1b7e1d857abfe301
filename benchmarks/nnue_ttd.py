#!/usr/bin/env python3
"""Time to depth with the network against the evaluation: the twenty
time-to-depth positions of the console's "ttd" (tools/ttd.cpp), each
searched to a depth (default 11, as "ttd" does) after "ucinewgame", one
thread and a 16 MB table, by one program with its evaluation and with each
network named (default: nnue, the built-in one), one UCI process each.

Each round the processes run at once on one processor (--apart: one after
the other on it), so that whatever else the machine does slows them alike,
and each search is timed by the processor time its process spent on it (the
sum over its threads from /proc, in nanoseconds): the time to depth as one
processor gives it.  The searches differ (another evaluation, another tree),
so the node counts do too; they are the same in every round, and the script
stops when one changes.  Prints every round, then for each position and in
all the nodes to the depth and the median time of each, with the network's
time against the evaluation's, and a markdown summary.

Usage: benchmarks/nnue_ttd.py [-k kestrel] [-d depth] [-r rounds] [-c cpu] [--hash MB] [--apart]
           [network ...]   (nnue: the built-in network; or a network file)"""
import datetime
import glob
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import threading

sys.dont_write_bytecode = True  # no cache files in the source tree
import ttd_positions  # noqa: E402
from uci_engine import UciEngine  # noqa: E402
from network_runs import REFUSED, arguments, program, root  # noqa: E402

parser = arguments(__doc__, depth=11, rounds=5)
parser.add_argument("--hash", type=int, default=16, help="table size in MB (default 16)")
parser.add_argument("--apart", action="store_true", help="the programs one after the other, not at once")
args = parser.parse_args()
kestrel = program(args)
POSITIONS = ttd_positions.positions()
labels = ["evaluation"] + [n if n.lower() == "nnue" else os.path.basename(n) for n in args.networks]


class Engine(UciEngine):
    """The program on one processor, with the options of a run."""

    def __init__(self, network):
        options = [("Hash", args.hash), ("Threads", 1), ("OwnBook", "false")]
        if network is not None:
            options.append(("Use NNUE", "true"))
            if network.lower() != "nnue":
                options.append(("EvalFile", os.path.abspath(network)))
        self.p = subprocess.Popen([kestrel], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1,
                                  cwd=tempfile.gettempdir(),
                                  preexec_fn=lambda: os.sched_setaffinity(0, {args.cpu}))
        self.send("uci")
        self.until("uciok")
        for name, value in options:
            self.send(f"setoption name {name} value {value}")
        self.send("isready")
        refused = [l for l in self.until("readyok") if REFUSED in l]
        if refused:
            sys.exit(f"{network}: {refused[0]}")

    def cpu_ns(self):
        """Processor time of every thread of the process so far, in nanoseconds."""
        total = 0
        for path in glob.glob(f"/proc/{self.p.pid}/task/*/schedstat"):
            try:
                with open(path) as f:
                    total += int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass  # a thread that ended meanwhile
        return total

    def run(self):
        """[(nodes, milliseconds of processor time)] of the positions."""
        out = []
        for fen in POSITIONS:
            self.send("ucinewgame")
            self.send("isready")
            self.until("readyok")
            self.send(f"position fen {fen}")
            before = self.cpu_ns()
            self.send(f"go depth {args.depth}")
            lines = self.until("bestmove")
            spent = (self.cpu_ns() - before) / 1e6
            info = [l.split() for l in lines if l.startswith("info ") and " nodes " in l]
            out.append((int(info[-1][info[-1].index("nodes") + 1]) if info else 0, spent))
        return out


print(f"{kestrel}: depth {args.depth}, {len(POSITIONS)} positions, Hash {args.hash} MB, one thread, "
      f"{'one after the other' if args.apart else 'all at once'} on processor {args.cpu}, {args.rounds} rounds",
      flush=True)
engines = [Engine(None)] + [Engine(n) for n in args.networks]
times = [[[] for _ in POSITIONS] for _ in engines]  # [engine][position] -> ms of each round
totals = [[] for _ in engines]
nodes = [None for _ in engines]
for r in range(args.rounds):
    load = os.getloadavg()[0]
    results = [None] * len(engines)

    def work(i):
        results[i] = engines[i].run()
    order = [(r + k) % len(engines) for k in range(len(engines))]
    if args.apart:
        for i in order:
            work(i)
    else:
        threads = [threading.Thread(target=work, args=(i,)) for i in order]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    figures = []
    for i, result in enumerate(results):
        counts = [n for n, _ in result]
        if nodes[i] is not None and nodes[i] != counts:
            sys.exit(f"{labels[i]}: the node counts changed from round to round")
        nodes[i] = counts
        for k, (_, ms) in enumerate(result):
            times[i][k].append(ms)
        totals[i].append(sum(ms for _, ms in result))
        figures.append(f"{labels[i]} {totals[i][-1] / 1000:.2f} s"
                       + (f" ({totals[i][-1] / totals[0][-1]:.3f})" if i else ""))
    print(f"round {r + 1} (load {load:.1f}): " + ", ".join(figures), flush=True)
for e in engines:
    e.close()

median_ms = [[statistics.median(t) for t in per] for per in times]
print(f"\n{'position':>8} " + " ".join(f"{l + ' nodes':>16} {'ms':>8}" for l in labels)
      + "".join(f" {'time ' + l:>14}" for l in labels[1:]))
for k in range(len(POSITIONS)):
    print(f"{k + 1:>8} " + " ".join(f"{nodes[i][k]:>16} {median_ms[i][k]:>8.0f}" for i in range(len(engines)))
          + "".join(f" {median_ms[i][k] / median_ms[0][k]:>14.3f}" for i in range(1, len(engines))))
summary = []
for i, label in enumerate(labels):
    total = statistics.median(totals[i])
    line = f"{label}: {sum(nodes[i])} nodes, median {total / 1000:.2f} s"
    if i:
        ratios = [a / b for a, b in zip(totals[i], totals[0])]
        line += (f", {total / statistics.median(totals[0]):.3f} of the evaluation's time (rounds "
                 f"{min(ratios):.3f} to {max(ratios):.3f}), {sum(nodes[i]) / sum(nodes[0]):.3f} of its nodes")
    summary.append(line)
    print(line)

command = "python3 benchmarks/nnue_ttd.py " + " ".join(shlex.quote(a) for a in sys.argv[1:])
md = [f"Time to depth ({datetime.date.today().isoformat()}): the twenty time-to-depth positions to depth "
      f"{args.depth}, each after `ucinewgame`, Hash {args.hash} MB, one thread, the programs "
      f"{'one after the other' if args.apart else 'at once'} on one processor, processor time, medians of "
      f"{args.rounds} rounds; `{os.path.relpath(kestrel, root)}`.", "",
      "| Position | " + " | ".join(f"{l}: nodes | ms" for l in labels)
      + "".join(f" | {l} / evaluation" for l in labels[1:]) + " |",
      "|---" * (1 + 2 * len(labels) + len(labels) - 1) + "|"]
for k in range(len(POSITIONS)):
    md.append(f"| {k + 1} | " + " | ".join(f"{nodes[i][k]} | {median_ms[i][k]:.0f}" for i in range(len(engines)))
              + "".join(f" | {median_ms[i][k] / median_ms[0][k]:.2f}" for i in range(1, len(engines))) + " |")
md.append("| all | " + " | ".join(f"{sum(nodes[i])} | {statistics.median(totals[i]):.0f}" for i in range(len(engines)))
          + "".join(f" | {statistics.median(totals[i]) / statistics.median(totals[0]):.2f}"
                    for i in range(1, len(engines))) + " |")
print("\n" + "\n".join(md + ["", "    " + command]))
