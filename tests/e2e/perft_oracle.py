#!/usr/bin/env python3
"""Perft counts from another engine, for the reference files in data/.

Reads FENs (one a line, or the lines of a perft EPD file, whose counts are
dropped) and prints each as an EPD line `FEN ;D1 n ;D2 n ...` with the counts
of Debian's Stockfish: `setoption name UCI_Chess960 value true` (with
--chess960), `position fen FEN`, `go perft N`, depth after depth until one
takes longer than --seconds or --max-depth is reached.  With --check each
count is also computed with chess_rules.py, up to --check-nodes leaves, and a
difference is shown with both engines' divide.

    perft_oracle.py --chess960 --seconds 3 < fens.txt > counts.epd
"""

import argparse
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chess_rules  # noqa: E402


class Oracle:
    def __init__(self, command, chess960):
        self.proc = subprocess.Popen([command], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.send("uci")
        self.wait_for("uciok")
        if chess960:
            self.send("setoption name UCI_Chess960 value true")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, prefix):
        for line in self.proc.stdout:
            if line.startswith(prefix):
                return line
        raise RuntimeError(f"the oracle ended before '{prefix}'")

    def divide(self, fen, depth):
        """({move text: count}, total) of a perft to the depth."""
        self.send(f"position fen {fen}")
        self.send(f"go perft {depth}")
        moves = {}
        for line in self.proc.stdout:
            line = line.strip()
            if line.startswith("Nodes searched:"):
                return moves, int(line.split(":")[1])
            if ": " in line:
                move, n = line.split(": ")
                moves[move] = int(n)
        raise RuntimeError("the oracle ended during perft")

    def close(self):
        self.send("quit")
        self.proc.wait(timeout=10)


def own_divide(pos, depth, chess960):
    return {pos.uci(m, chess960): pos.play(m).perft(depth - 1) for m in pos.legal_moves()}


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--engine", default="/usr/games/stockfish")
    p.add_argument("--chess960", action="store_true", help="UCI_Chess960 on (castling as king takes rook)")
    p.add_argument("--seconds", type=float, default=3.0,
                   help="no depth whose time, estimated from the one before, would exceed this")
    p.add_argument("--max-depth", type=int, default=7)
    p.add_argument("--check", action="store_true", help="compare with chess_rules.py's counts")
    p.add_argument("--check-nodes", type=int, default=2000000)
    args = p.parse_args()
    oracle = Oracle(args.engine, args.chess960)
    bad = 0
    for line in sys.stdin:
        fen = line.split(";")[0].strip()
        if not fen or fen.startswith("#"):
            continue
        pos = chess_rules.Position.from_fen(fen)
        counts = []
        previous = 1
        for depth in range(1, args.max_depth + 1):
            started = time.monotonic()
            theirs, total = oracle.divide(fen, depth)
            took = time.monotonic() - started
            counts.append(f";D{depth} {total}")
            if args.check and total <= args.check_nodes:
                ours = own_divide(pos, depth, args.chess960)
                if ours != theirs:
                    bad += 1
                    print(f"# MISMATCH {fen} depth {depth}: ours {sum(ours.values())}, theirs {total}",
                          file=sys.stderr)
                    for m in sorted(set(ours) | set(theirs)):
                        if ours.get(m) != theirs.get(m):
                            print(f"#   {m}: ours {ours.get(m)} theirs {theirs.get(m)}", file=sys.stderr)
            # The next depth takes about as much longer as it has more leaves.
            if took * total / previous > args.seconds:
                break
            previous = total
        print(fen + " " + " ".join(counts), flush=True)
    oracle.close()
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
