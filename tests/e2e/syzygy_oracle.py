#!/usr/bin/env python3
"""The answers of Debian's fathom command (the Syzygy probing library's own
tool) for a table of positions, kept in data/syzygy-oracle.txt so that the
tests need no fathom (the Windows programs' tests run under wine).

    tests/e2e/syzygy_oracle.py --write [--fathom CMD] [--tables DIR]
        runs fathom on every position and writes the data file;
    tests/e2e/syzygy_oracle.py --check [--fathom CMD] [--tables DIR]
        runs it again and fails on any difference from the data file
        (exit status 77, skipped, where fathom is not installed).

Each line of the data file is a position and fathom's answer, tab-separated:

    FEN  WDL  DTZ  WINNING  DRAWING  LOSING  RANKS

with the moves in coordinate text (fathom prints SAN; tests/e2e/chess_rules.py
turns it into coordinates), WDL one of Win, CursedWin, Draw, BlessedLoss,
Loss (the fifty-move counter of the FEN counted), DTZ in plies, DRAWING
holding the cursed wins and blessed losses too (as fathom groups them), and
RANKS every legal move with the rank of the library's DTZ ranking
(tb_probe_root_dtz with the fifty-move rule on, no repetition), "e2e4:1000".
The positions: every material of the 3- and 4-piece tables with both sides
to move (placed at random from a fixed seed), and chosen ones for wins,
draws, losses, cursed wins and blessed losses where the fifty-move counter
decides, en passant, captures into smaller tables, promotions and
underpromotions, and Chess960 start squares without castling rights."""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chess_rules  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "data", "syzygy-oracle.txt")
TABLES = os.path.join(ROOT, "data", "syzygy")

CHOSEN = [
    # Wins and losses, both sides to move.
    "8/8/8/8/8/4k3/8/4K2Q w - - 0 1",
    "8/8/8/8/8/4k3/8/4K2Q b - - 0 1",
    "8/8/8/4k3/8/8/8/R3K3 w - - 0 1",
    "8/8/8/4k3/8/8/8/R3K3 b - - 0 1",
    "8/8/8/8/3k4/8/3P4/3K4 w - - 0 1",
    "8/8/8/8/3k4/8/3P4/3K4 b - - 0 1",
    "k7/8/8/8/8/8/8/KBN5 w - - 0 1",
    "8/8/8/8/8/2k5/1r6/K2Q4 w - - 0 1",
    "8/8/8/2r5/8/2k5/8/K2Q4 b - - 0 1",
    # Draws: bare minor pieces, a rook pawn, opposition.
    "8/8/8/4k3/8/8/8/1N2K3 w - - 0 1",
    "8/8/8/8/8/8/8/k1K1B3 w - - 0 1",
    "7k/8/8/8/8/8/P7/K7 w - - 0 1",
    "8/8/8/4k3/8/4P3/8/4K3 b - - 0 1",
    "8/8/8/4k3/8/8/4r3/4K2R w - - 0 1",
    "4k3/8/8/8/8/8/8/3QK2q w - - 0 1",
    # Cursed wins and blessed losses: the same positions with a fifty-move
    # counter that the distance to a zeroing move no longer fits into.
    "8/8/8/8/8/4k3/8/4K2Q w - - 95 60",
    "8/8/8/8/8/4k3/8/4K2Q b - - 90 60",
    "8/8/8/4k3/8/8/8/R3K3 w - - 70 60",
    "8/8/8/4k3/8/8/8/R3K3 b - - 80 60",
    "8/8/8/8/8/4k3/8/4K2Q b - - 92 60",
    "k7/8/8/8/8/8/8/KBN5 w - - 60 60",
    "8/8/8/8/3k4/8/3P4/3K4 w - - 99 60",
    # A blessed loss whose pawn move loses; a cursed win at a counter of 100.
    "8/8/5K2/2k5/6rP/8/8/8 w - - 99 60",
    "6k1/1K6/8/p7/8/8/5R2/8 w - - 100 60",
    # En passant: the capture as the only draw or the only win, and one that
    # does not matter.
    "8/8/8/8/3pP3/8/8/k1K5 b - e3 0 1",
    "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1",
    "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
    "8/8/8/K7/1pP5/8/8/7k b - c3 0 1",
    # Captures into smaller tables.
    "8/8/8/8/8/4k3/2q5/1K1R4 w - - 0 1",
    "8/8/8/8/3k4/8/3r4/3QK3 w - - 0 1",
    "8/8/8/8/8/2k5/8/1K1n1N2 b - - 0 1",
    # Promotions and underpromotions.
    "8/4P3/8/8/8/2k5/8/4K3 w - - 0 1",
    "8/1P6/8/8/8/8/k7/2K4r w - - 0 1",
    "1n6/P7/8/8/8/8/k7/2K5 w - - 0 1",
    "8/8/8/8/8/k7/1p6/3K4 b - - 0 1",
    "8/6P1/7k/8/8/8/8/K7 w - - 0 1",
    "8/8/8/8/8/K7/1pk5/8 b - - 0 1",
    # Chess960 start squares, no castling rights left.
    "1r2k3/8/8/8/8/8/8/1R2K3 w - - 0 1",
    "2k3r1/8/8/8/8/8/8/1K4R1 b - - 0 1",
    "nk6/8/8/8/8/8/8/1K4N1 w - - 0 1",
]

WDL_NAMES = ("Win", "CursedWin", "Draw", "BlessedLoss", "Loss")


def random_positions(seed=20260101):
    """One position of every 3- and 4-piece material for each side to move:
    legal (the side not to move is not in check), not mate or stalemate,
    pawns off the first and last ranks."""
    rng = random.Random(seed)
    names = sorted({os.path.splitext(n)[0] for n in os.listdir(TABLES) if n.endswith(".rtbw")})
    fens = []
    for name in names:
        strong, weak = name.split("v")
        for turn in "wb":
            for _ in range(10000):
                board = [None] * 64
                ok = True
                for colour, side in (("w", strong), ("b", weak)):
                    for letter in side:
                        squares = [s for s in range(64) if board[s] is None and (letter != "P" or 8 <= s < 56)]
                        board[rng.choice(squares)] = letter if colour == "w" else letter.lower()
                fen = chess_rules.placement(board) + f" {turn} - - 0 1"
                try:
                    pos = chess_rules.Position.from_fen(fen)
                except Exception:
                    ok = False
                if ok and legal_position(pos):
                    fens.append(fen)
                    break
    return fens


def legal_position(pos):
    # The rules module refuses a position whose side not to move is in check;
    # the side to move needs a move.
    return bool(pos.legal_moves())


def san_to_uci(pos):
    """Every spelling fathom may give a legal move (it disambiguates by the
    pieces that attack the square, sometimes by rank where the file would
    do), mapped to the move's coordinate text; a spelling two moves share is
    left out."""
    spellings = {}
    for m in pos.legal_moves():
        uci = pos.uci(m)
        san = pos.san(m).rstrip("+#")
        forms = {san}
        if san[0] in "KQRBN":
            capture = "x" if "x" in san else ""
            for extra in ("", uci[0], uci[1], uci[:2]):
                forms.add(san[0] + extra + capture + uci[2:4])
        for form in forms:
            spellings.setdefault(form, set()).add(uci)
    return {form: ucis.pop() for form, ucis in spellings.items() if len(ucis) == 1}


def ask_fathom(fathom, tables, fen):
    """fathom's answer for one FEN as the data file's fields."""
    run = subprocess.run([*fathom, f"--path={tables}", fen], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise RuntimeError(f"fathom failed on {fen}: {run.stderr.strip()}")
    out = run.stdout
    tags = dict(re.findall(r'^\[(\w+) "([^"]*)"\]$', out, re.MULTILINE))
    pos = chess_rules.Position.from_fen(fen)
    to_uci = san_to_uci(pos)

    def moves(tag):
        return " ".join(sorted(to_uci[m.strip().rstrip("+#")] for m in tags[tag].split(",") if m.strip()))

    # The ranking block that follows "N moves returned from DTZ probe".
    block = out.split("moves returned from DTZ probe", 1)[1].split("moves returned from WDL probe", 1)[0]
    ranks = []
    for san, rank in re.findall(r"^(\S+) rank = (-?\d+) score=", block, re.MULTILINE):
        ranks.append(f"{to_uci[san.rstrip('+#')]}:{rank}")
    fields = [fen, tags["WDL"], tags["DTZ"], moves("WinningMoves"), moves("DrawingMoves"), moves("LosingMoves"),
              " ".join(sorted(ranks))]
    if fields[1] not in WDL_NAMES:
        raise RuntimeError(f"fathom gave an unknown WDL for {fen}: {fields[1]}")
    return fields


def read_data(path):
    lines = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            lines.append(line.rstrip("\n").split("\t"))
    return lines


HEADER = """# Debian's fathom on the Syzygy tables of data/syzygy, made by
# tests/e2e/syzygy_oracle.py --write (see there).  Tab-separated:
# FEN, WDL, DTZ (plies), winning moves, drawing moves (cursed wins and blessed
# losses among them), losing moves, every move with its DTZ rank.
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", action="store_true")
    mode.add_argument("--check", action="store_true")
    parser.add_argument("--fathom", default="fathom")
    parser.add_argument("--tables", default=TABLES)
    parser.add_argument("--data", default=DATA)
    args = parser.parse_args()
    fathom = shutil.which(args.fathom) or shutil.which(args.fathom, path="/usr/games")
    if fathom is None:
        print(f"{args.fathom} is not installed (apt-get install fathom): skipped")
        return 77
    if args.write:
        fens = CHOSEN + random_positions()
        rows = [ask_fathom([fathom], args.tables, fen) for fen in fens]
        with open(args.data, "w", encoding="utf-8") as f:
            f.write(HEADER)
            for row in rows:
                f.write("\t".join(row) + "\n")
        print(f"{len(rows)} positions written to {args.data}")
        return 0
    rows = read_data(args.data)
    faults = 0
    for row in rows:
        now = ask_fathom([fathom], args.tables, row[0])
        if now != row:
            faults += 1
            print(f"differs: {row[0]}\n  file:   {row[1:]}\n  fathom: {now[1:]}")
    print(f"{len(rows)} positions: {faults} differ from fathom")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
