#!/usr/bin/env python3
"""Positions of play.sh games searched again at a fixed depth, as a user
analysing them would see them: every K-th engine move of each game from a
ply on, each after "ucinewgame" from its FEN ("position fen"), with
UCI_ShowWDL on; the score and the shares the engine printed on its last
line with a score replace the game's score.

    rescore.py POSITIONS OUT [--engine CMD] [--option NAME=VALUE ...] [--depth D]
               [--every K] [--from-ply P] [--jobs N]

OUT has the rows of POSITIONS (tab-separated: game, ply, FEN, "cp N" or
"mate N" of the new search, result, termination) with a seventh column, the
printed shares ("wdl W D L"); calibrate.py OUT --printed measures the
engine's own output, calibrate.py OUT the model's copy on the new scores.
A rerun keeps the rows OUT has and adds the missing ones (resumable).  The
engine runs through benchmarks/uci_engine.py; --jobs engines at once (one
thread each).  Pure Python standard library.
"""

import argparse
import os
import re
import sys
import tempfile
import threading

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(root, "benchmarks"))
sys.path.insert(0, here)
from uci_engine import UciEngine  # noqa: E402
from openings import option_pairs  # noqa: E402
import wdldata  # noqa: E402

LAST = re.compile(r"\bscore (cp|mate) (-?\d+)(?: (?:lower|upper)bound)?(?: wdl (\d+) (\d+) (\d+))?")


def chosen(path, every, from_ply):
    """The rows (fields) of every `every`-th engine move of each game from ply `from_ply`."""
    by_game = {}
    for fields in wdldata.rows(path):
        if len(fields) >= 6 and int(fields[1]) >= from_ply:
            by_game.setdefault(fields[0], []).append(fields[:6])
    return [row for rows in by_game.values() for row in rows[::every]]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("positions")
    p.add_argument("out")
    p.add_argument("--engine", default=os.path.join(root, "build", "release", "kestrel"))
    p.add_argument("--option", action="append", default=[], metavar="NAME=VALUE",
                   help="an engine option (repeatable; Hash=16 and OwnBook=false come first)")
    p.add_argument("--depth", type=int, default=12)
    p.add_argument("--every", type=int, default=6)
    p.add_argument("--from-ply", type=int, default=10)
    p.add_argument("--jobs", type=int, default=1)
    args = p.parse_args()
    rows = chosen(args.positions, args.every, args.from_ply)
    done = set()
    if os.path.exists(args.out):
        with open(args.out) as f:
            done = {tuple(line.split("\t")[:2]) for line in f if not line.startswith("#")}
    todo = [r for r in rows if (r[0], r[1]) not in done]
    print(f"{len(rows)} positions, {len(rows) - len(todo)} done before, {len(todo)} to search at depth {args.depth}",
          file=sys.stderr)
    out = open(args.out, "a")
    if not done:
        out.write("# game\tply\tfen\tscore\tresult\ttermination\twdl\n")
    lock = threading.Lock()
    options = [("Hash", "16"), ("OwnBook", "false")] + option_pairs(args.option) + [("UCI_ShowWDL", "true")]

    def work(part):
        scratch = tempfile.TemporaryDirectory(prefix="rescore.")  # no configuration file there
        engine = UciEngine(args.engine, options, cwd=scratch.name)
        for row in part:
            score = wdl = None
            for line in engine.search(row[2], f"go depth {args.depth}"):
                m = LAST.search(line) if line.startswith("info") else None
                if m:
                    score = f"{m.group(1)} {m.group(2)}"
                    wdl = f"wdl {m.group(3)} {m.group(4)} {m.group(5)}" if m.group(3) else None
            if score is None or wdl is None:
                continue  # no scored line (a position without moves is never in the file)
            with lock:
                out.write("\t".join(row[:3] + [score] + row[4:6] + [wdl]) + "\n")
                out.flush()
        engine.close()
        scratch.cleanup()

    threads = [threading.Thread(target=work, args=(todo[i::args.jobs],)) for i in range(args.jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    out.close()


if __name__ == "__main__":
    main()
