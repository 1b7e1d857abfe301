#!/usr/bin/env python3
"""Search speed with and without the Syzygy tables, on endgame positions.

Each round runs the program twice on the same processor (taskset -c CPU),
once with SyzygyPath set to the tables and once with it empty, the order
alternating from round to round; each run searches every position of the
file after "ucinewgame" (Hash 64, Threads 1) to a node count or a depth.
Per run it sums, over the positions, the nodes, the time and the tbhits of
each search's last info line, and the processor time the program used from
"go" to that last info line (the scheduler's counts in /proc, so that the
time other programs take on the shared processor is left out, and the time
the program waited for it is shown).  It prints each run, then per mode the
medians over the rounds: nodes per second by the engine's own clock and by
processor time, the tbhits, the mean depth reached; and the ratios with the
tables / without.

    nps.py --kestrel build/release/kestrel --tables data/syzygy \\
        --positions benchmarks/syzygy/nps.epd [--nodes N | --depth D] [--rounds R] [--cpu C]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

class Engine:
    """A UCI engine process; `prefix` goes before its command line (taskset)."""

    def __init__(self, command, options=(), prefix=(), cwd="/tmp"):
        self.p = subprocess.Popen(list(prefix) + list(command), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, bufsize=1, cwd=cwd)
        self.send("uci")
        self.until("uciok")
        self.info = []
        for name, value in options:
            self.send(f"setoption name {name} value {value}")
        self.send("isready")
        self.info = [line for line in self.until("readyok") if line.startswith("info string")]

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def until(self, prefix, timeout=3600):
        """The lines up to and with the first that starts with prefix."""
        lines = []
        deadline = time.monotonic() + timeout
        while True:
            line = self.p.stdout.readline()
            if not line:
                err = self.p.stderr.read()
                sys.exit(f"the engine ended before '{prefix}'; standard error:\n{err}")
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines
            if time.monotonic() > deadline:
                sys.exit(f"no '{prefix}' within {timeout} s")

    def cpu_seconds(self):
        """(seconds on a processor, seconds waiting for one) of all the
        program's threads so far, from the scheduler's counts."""
        run = wait = 0
        base = f"/proc/{self.p.pid}/task"
        for task in os.listdir(base):
            try:
                with open(f"{base}/{task}/schedstat") as f:
                    a, b, _ = f.read().split()
            except (OSError, ValueError):
                continue  # a thread that just ended
            run, wait = run + int(a), wait + int(b)
        return run / 1e9, wait / 1e9

    def search(self, fen, go):
        """(last info line's fields as a dict, the processor seconds and the
        seconds waiting for one from "go" to that line, the bestmove line)
        of one search after "ucinewgame".  The processor time is read as each
        info line arrives, so that it counts the same nodes as the line does
        (a search stopped by a node count prints no line at its end)."""
        self.send("ucinewgame")
        self.send("isready")
        self.until("readyok")
        self.send(f"position fen {fen}")
        before = self.cpu_seconds()
        self.send(f"go {go}")
        last, at = {}, before
        while True:
            line = self.until("")[-1]
            if line.startswith("bestmove"):
                break
            if line.startswith("info ") and " nodes " in line and " time " in line:
                last, at = fields(line), self.cpu_seconds()
        return last, at[0] - before[0], at[1] - before[1], line

    def quit(self):
        self.send("quit")
        try:
            code = self.p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.p.kill()
            sys.exit("the engine did not exit on quit")
        err = self.p.stderr.read()
        if code != 0 or err.strip():
            sys.exit(f"the engine exited with status {code}; standard error:\n{err}")


def fields(line):
    """The numbers of an info line: depth, nodes, time, tbhits, and the score
    as ("cp"|"mate", n)."""
    out = {}
    for key in ("depth", "seldepth", "nodes", "time", "tbhits"):
        m = re.search(rf"\b{key} (\d+)", line)
        if m:
            out[key] = int(m.group(1))
    m = re.search(r"\bscore (cp|mate) (-?\d+)", line)
    if m:
        out["score"] = (m.group(1), int(m.group(2)))
    return out


def read_fens(path):
    """The FENs of a file: a line's first six fields ("0 1" added when the
    counters are missing); "#" lines and text after ";" are comments."""
    out = []
    with open(path) as f:
        for line in f:
            line = line.split(";")[0].strip()
            if not line or line.startswith("#"):
                continue
            words = line.split()
            tail = words[4:6] if len(words) >= 6 and all(w.isdigit() for w in words[4:6]) else ["0", "1"]
            out.append(" ".join(words[:4] + tail))
    return out


def pieces(fen):
    return sum(c.isalpha() for c in fen.split()[0])


def run(args, fens, tables, verbose):
    """One pass over the positions with SyzygyPath set (tables true) or empty."""
    options = [("Hash", 64), ("Threads", 1), ("SyzygyPath", args.tables if tables else "<empty>")]
    engine = Engine([args.kestrel], options, prefix=["taskset", "-c", str(args.cpu)])
    said = " ".join(engine.info)
    if tables and "up to" not in said or not tables and "none" not in said:
        sys.exit(f"SyzygyPath {'set' if tables else 'empty'}: the engine said '{said}'")
    go = f"depth {args.depth}" if args.depth else f"nodes {args.nodes}"
    total = {"nodes": 0, "time": 0, "tbhits": 0, "depth": 0, "cpu": 0.0, "wait": 0.0}
    for i, fen in enumerate(fens):
        last, cpu, wait, best = engine.search(fen, go)
        if "nodes" not in last:
            sys.exit(f"{fen}: no info line with nodes and time")
        for key in ("nodes", "time", "tbhits", "depth"):
            total[key] += last.get(key, 0)
        total["cpu"] += cpu
        total["wait"] += wait
        if verbose:
            print(f"  {'with' if tables else 'without'} {i + 1:2d} ({pieces(fen)} pieces): depth {last.get('depth')}"
                  f" nodes {last['nodes']} time {last['time']} ms cpu {cpu:.3f} s tbhits {last.get('tbhits', 0)}"
                  f" score {last.get('score')} {best}", flush=True)
    engine.quit()
    return total


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter,
                                epilog="\n".join(__doc__.split("\n")[1:]))
    p.add_argument("--kestrel", required=True)
    p.add_argument("--tables", required=True, help="the folder of the tables")
    p.add_argument("--positions", required=True, help="file of FENs")
    p.add_argument("--nodes", type=int, default=2000000, help="nodes per search (default 2000000)")
    p.add_argument("--depth", type=int, help="a depth per search instead of a node count")
    p.add_argument("--rounds", type=int, default=5, help="rounds, each a run with and one without (default 5)")
    p.add_argument("--cpu", type=int, default=os.cpu_count() - 1, help="the processor (default the last)")
    p.add_argument("--verbose", action="store_true", help="a line per search")
    args = p.parse_args()
    args.kestrel = os.path.abspath(args.kestrel)
    args.tables = os.path.abspath(args.tables)
    fens = read_fens(args.positions)
    counts = sorted({pieces(f) for f in fens})
    limit = f"depth {args.depth}" if args.depth else f"{args.nodes} nodes"
    print(f"{len(fens)} positions ({counts[0]} to {counts[-1]} pieces), {limit} each, processor {args.cpu}, "
          f"{args.rounds} rounds; tables {args.tables}", flush=True)
    results = {True: [], False: []}
    for r in range(args.rounds):
        load = os.getloadavg()[0]
        for tables in ((True, False) if r % 2 == 0 else (False, True)):
            t = run(args, fens, tables, args.verbose)
            t["nps"] = t["nodes"] * 1000 / max(t["time"], 1)
            t["cpu_nps"] = t["nodes"] / max(t["cpu"], 1e-9)
            results[tables].append(t)
            print(f"round {r + 1} {'with' if tables else 'without':7s}: nodes {t['nodes']:10d} time {t['time'] / 1000:7.2f} s"
                  f" cpu {t['cpu']:7.2f} s  nps {t['nps']:9.0f} cpu-nps {t['cpu_nps']:9.0f}  tbhits {t['tbhits']:8d}"
                  f"  mean depth {t['depth'] / len(fens):5.2f}  (waited {t['wait']:.2f} s, load {load:.1f})", flush=True)
    med = {m: {k: statistics.median(t[k] for t in results[m]) for k in results[m][0]} for m in results}
    print()
    for m in (True, False):
        x = med[m]
        print(f"median {'with' if m else 'without':7s}: nps {x['nps']:9.0f}  cpu-nps {x['cpu_nps']:9.0f}"
              f"  tbhits {x['tbhits']:8.0f}  nodes {x['nodes']:10.0f}  mean depth {x['depth'] / len(fens):5.2f}")
    ratios = [a["cpu_nps"] / b["cpu_nps"] for a, b in zip(results[True], results[False])]
    print(f"ratio with/without: nps {med[True]['nps'] / med[False]['nps']:.3f}, "
          f"cpu-nps {med[True]['cpu_nps'] / med[False]['cpu_nps']:.3f} "
          f"(rounds: {' '.join(f'{x:.3f}' for x in ratios)}, median {statistics.median(ratios):.3f}); "
          f"tbhits per search {med[True]['tbhits'] / len(fens):.0f} with, {med[False]['tbhits'] / len(fens):.0f} without")


if __name__ == "__main__":
    main()
