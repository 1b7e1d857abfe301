#!/usr/bin/env python3
"""Parallel search benchmark: the twenty time-to-depth positions searched to a
fixed depth with "Threads" 1 and with "Threads" 4 in the same run (each search
after "ucinewgame", in one engine process per thread count).  Prints nodes per
second for both and their ratio (required: at least 3.2), the time-to-depth
speedup, 1-thread time / 4-thread time (required: at least 1.3), and the cost
of creating and releasing the helpers, from many very short searches with
and without them.

Usage: bench/threads.py [kestrel] [depth] [rounds]"""
import os
import subprocess
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
kestrel = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/release/kestrel")
depth = int(sys.argv[2]) if len(sys.argv) > 2 else 12
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 2

POSITIONS = [
    "r2qkb1r/pp1n1ppp/2p2n2/3pp2b/4P3/3P1NPP/PPPN1PB1/R1BQ1RK1 b kq - 0 8",
    "r2q1rk1/ppp1bppp/1nn1b3/4p3/1P6/P1NP1NP1/4PPBP/R1BQ1RK1 b - - 0 10",
    "rnbq1rk1/p3ppbp/1p1p1np1/2p5/3P1B2/2P1PN1P/PP2BPP1/RN1QK2R w KQ - 0 8",
    "r1b1qrk1/ppp1p1bp/n2p1np1/3P1p2/2P5/2N2NP1/PP2PPBP/1RBQ1RK1 b - - 2 9",
    "rnbq1rk1/1p2ppbp/2pp1np1/p7/P2PP3/2N2N1P/1PP1BPP1/R1BQ1RK1 b - - 0 8",
    "2kr3r/ppqn1pp1/2pbp2p/7P/3PQ3/5NP1/PPPB1P2/2KR3R w - - 1 16",
    "r3kb1r/pp2pppp/1nnqb3/8/3p4/NBP2N2/PP3PPP/R1BQ1RK1 b kq - 3 10",
    "r2qk2r/5pbp/p1npb3/3Np2Q/2B1Pp2/N7/PP3PPP/R4RK1 b kq - 0 15",
    "r1bqk2r/4bpp1/p2ppn1p/1p6/3BPP2/2N5/PPPQ2PP/2KR1B1R w kq - 0 12",
    "r1b1k2r/1pq3pp/p1nbpn2/3p4/3P4/2NB1N2/PP3PPP/R1BQ1RK1 w kq - 0 13",
    "rn1q1rk1/pp3ppp/3b4/3p4/3P2b1/2PB1N2/P4PPP/1RBQ1RK1 b - - 2 12",
    "r1b1kb1r/ppp2ppp/2p5/4Pn2/8/2N2N2/PPP2PPP/R1B2RK1 w - - 2 10",
    "r2qrbk1/1b1n1p1p/p2p1np1/1p1Pp3/P1p1P3/2P2NNP/1PB2PP1/R1BQR1K1 w - - 0 17",
    "r2q1rk1/pp1n1ppp/2p1pnb1/8/PbBPP3/2N2N2/1P2QPPP/R1B2RK1 w - - 1 11",
    "r1bq1rk1/1p2bppp/p1n1pn2/8/P1BP4/2N2N2/1P2QPPP/R1BR2K1 b - - 2 11",
    "r1b2rk1/pp3ppp/2n1pn2/q1bp4/2P2B2/P1N1PN2/1PQ2PPP/2KR1B1R b - - 2 10",
    "rnbq1rk1/2pnppbp/p5p1/1p2P3/3P4/1QN2N2/PP3PPP/R1B1KB1R w KQ - 1 10",
    "rnb2rk1/ppp1qppp/3p1n2/3Pp3/2P1P3/5NP1/PP1N1PBP/R2Q1RK1 w - - 1 11",
    "r2q1rk1/pbpn1pp1/1p2pn1p/3p4/2PP3B/P1Q1PP2/1P4PP/R3KBNR w KQ - 1 11",
    "r3qrk1/1ppb1pbn/n2p2pp/p2Pp3/2P1P2B/P1N5/1P1NBPPP/R2Q1RK1 w - - 1 13",
]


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
