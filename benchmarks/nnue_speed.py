#!/usr/bin/env python3
"""The network's speed in the search: the nodes per CPU second of one
program's `kestrel bench DEPTH` with the evaluation and `kestrel bench DEPTH
NETWORK` with each network named (default: nnue, the built-in one), started
at once on one processor each round, so that whatever else the machine does
slows them alike.  The searches differ (another evaluation, another tree), so
the node counts do too; the figure is the speed, each network's against the
evaluation's.  Prints every round, then each network's median speed, the
ratio of the medians and the median of the rounds' ratios.

Usage: benchmarks/nnue_speed.py [-k kestrel] [-d depth] [-r rounds] [-c cpu] [network ...]"""
import os
import statistics
import subprocess
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
from network_runs import REFUSED, arguments, program  # noqa: E402

args = arguments(__doc__, depth=12, rounds=7).parse_args()
kestrel = program(args)
runs = [[]] + [[n if n.lower() == "nnue" else os.path.abspath(n)] for n in args.networks]
labels = ["evaluation"] + args.networks


def start(network):
    return subprocess.Popen([kestrel, "bench", str(args.depth), *network], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, cwd="/tmp",
                            preexec_fn=lambda: os.sched_setaffinity(0, {args.cpu}))


def finish(process, label):
    """Nodes per CPU second, and the nodes."""
    output = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = 0
    lines = output.strip().splitlines()
    words = lines[-1].split() if lines else []
    if status != 0 or len(words) != 4 or words[1] != "nodes":
        sys.exit(f"{label}: bench failed ({lines[-1:] or 'no output'})")
    refused = [line for line in lines if line.startswith("info string") and REFUSED in line]
    if refused:
        sys.exit(f"{label}: {refused[0]}")
    return int(words[0]) / max(usage.ru_utime, 1e-9), int(words[0])


print(f"{kestrel} bench {args.depth} on processor {args.cpu}, all at once, nodes per CPU second")
speeds = [[] for _ in runs]
ratios = [[] for _ in runs]
nodes = [None for _ in runs]
for r in range(args.rounds):
    order = [(r + k) % len(runs) for k in range(len(runs))]
    running = [(i, start(runs[i])) for i in order]
    results = {i: finish(process, labels[i]) for i, process in running}
    figures = []
    for i in range(len(runs)):
        if nodes[i] is not None and nodes[i] != results[i][1]:
            sys.exit(f"{labels[i]}: the node count changed from {nodes[i]} to {results[i][1]}")
        nodes[i] = results[i][1]
        speeds[i].append(results[i][0])
        ratios[i].append(results[i][0] / results[0][0])
        figures.append(f"{labels[i]} {results[i][0]:.0f}" + (f" ({ratios[i][-1]:.3f})" if i else ""))
    print(f"round {r + 1}: " + ", ".join(figures), flush=True)
base = statistics.median(speeds[0])
for i, label in enumerate(labels):
    median = statistics.median(speeds[i])
    line = f"{label}: {nodes[i]} nodes, median {median:.0f} nodes per CPU second"
    if i:
        line += (f", ratio of medians {median / base:.3f}, median ratio {statistics.median(ratios[i]):.3f}"
                 f" (rounds {min(ratios[i]):.3f} to {max(ratios[i]):.3f})")
    print(line)
