#!/usr/bin/env python3
"""Opening lines for the win/draw/loss games: a walk through a Polyglot book
from the start position (each move drawn in proportion to its book weight),
then a few random legal moves, kept when the engine finds the position
roughly balanced and no line before it reached the same position.

    openings.py [--book FILE] [--count N] [--seed S] [--engine PATH] [--avoid FILE] > openings.txt

Every line is UCI move text from the start position, with its book and random
plies and the engine's score in a comment after ";" (uci_relay.py --openings
reads the moves and ignores the comment).  Pure Python standard library.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
import chess_rules as rules  # noqa: E402


def polyglot_randoms():
    """The 781 numbers of the Polyglot key, read from the engine's own table."""
    with open(os.path.join(root, "book", "random64.cpp")) as f:
        text = f.read()
    numbers = [int(h, 16) for h in re.findall(r"0x([0-9A-Fa-f]{16})ULL", text)]
    if len(numbers) != 781:
        raise SystemExit(f"book/random64.cpp: {len(numbers)} numbers, expected 781")
    return numbers


RANDOM = polyglot_randoms()
KINDS = "pPnNbBrRqQkK"  # Polyglot's piece order: black pawn, white pawn, black knight, ...


def book_key(pos):
    """The Polyglot key of a standard-chess position."""
    key = 0
    for sq, piece in enumerate(pos.board):
        if piece != rules.EMPTY:
            key ^= RANDOM[64 * KINDS.index(piece) + sq]  # square = 8 * rank + file
    castling = pos.castling_text()
    for i, right in enumerate("KQkq"):
        if right in castling:
            key ^= RANDOM[768 + i]
    ep = pos.fen().split()[3]
    if ep != "-":
        key ^= RANDOM[772 + "abcdefgh".index(ep[0])]
    if pos.turn == rules.WHITE:
        key ^= RANDOM[780]
    return key


def read_book(path):
    """{key: [(move text, weight)]} from a Polyglot book file."""
    entries = {}
    with open(path, "rb") as f:
        data = f.read()
    for i in range(0, len(data) - 15, 16):
        key = int.from_bytes(data[i:i + 8], "big")
        move = int.from_bytes(data[i + 8:i + 10], "big")
        weight = int.from_bytes(data[i + 10:i + 12], "big")
        to, frm, promo = move & 63, (move >> 6) & 63, (move >> 12) & 7
        text = rules.square_name(frm) + rules.square_name(to) + ("", "n", "b", "r", "q")[promo if promo < 5 else 0]
        # Castling is written as king takes own rook.
        text = {"e1h1": "e1g1", "e1a1": "e1c1", "e8h8": "e8g8", "e8a8": "e8c8"}.get(text, text)
        entries.setdefault(key, []).append((text, weight))
    return entries


def book_move(entries, pos, rng):
    """A legal book move for the position, drawn by weight, or None."""
    choices = []
    for text, weight in entries.get(book_key(pos), []):
        move = pos.parse_uci(text)
        if move is not None and weight > 0:
            choices.append((move, weight))
    if not choices:
        return None
    pick = rng.uniform(0, sum(w for _, w in choices))
    for move, weight in choices:
        pick -= weight
        if pick <= 0:
            return move
    return choices[-1][0]


class Engine:
    def __init__(self, path):
        # In a scratch directory of its own, where it finds no configuration file.
        self.scratch = tempfile.TemporaryDirectory(prefix="openings.")
        self.proc = subprocess.Popen([os.path.abspath(path)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, cwd=self.scratch.name)
        self.send("uci")
        self.wait("uciok")
        self.send("setoption name OwnBook value false")
        self.send("setoption name Hash value 16")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait(self, word):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise SystemExit("the engine ended its output")
            lines.append(line.strip())
            if line.split()[:1] == [word]:
                return lines

    def score(self, moves, depth):
        """The side to move's score in centipawns (mates as +-100000)."""
        self.send("ucinewgame")
        self.send("position startpos moves " + " ".join(moves))
        self.send(f"go depth {depth}")
        score = 0
        for line in self.wait("bestmove"):
            m = re.search(r"\bscore (cp|mate) (-?\d+)", line)
            if m:
                n = int(m.group(2))
                score = n if m.group(1) == "cp" else (100000 if n > 0 else -100000)
        return score

    def quit(self):
        self.send("quit")
        self.proc.wait()
        self.scratch.cleanup()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--book", default="/usr/share/games/gnuchess/book.bin")
    p.add_argument("--count", type=int, default=1000, help="lines wanted")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--engine", default=os.path.join(root, "build", "release", "kestrel"))
    p.add_argument("--book-plies", default="4:14", help="range of book plies drawn (default 4:14)")
    p.add_argument("--random-plies", default="0:2", help="range of random plies after the book (default 0:2)")
    p.add_argument("--balance", type=int, default=80, help="largest |score| kept, in cp (default 80)")
    p.add_argument("--depth", type=int, default=10, help="search depth of the balance check")
    p.add_argument("--avoid", action="append", default=[], metavar="FILE",
                   help="an openings file whose positions are not to be met again (repeatable)")
    args = p.parse_args()
    lo_book, hi_book = (int(x) for x in args.book_plies.split(":"))
    lo_rand, hi_rand = (int(x) for x in args.random_plies.split(":"))
    entries = read_book(args.book)
    rng = random.Random(args.seed)
    engine = Engine(args.engine)
    seen = set()
    for path in args.avoid:
        with open(path) as f:
            for line in f:
                words = line.split(";")[0].split()
                if words and not line.startswith("#"):
                    game = rules.Game()
                    for text in words:
                        game.push(game.position.parse_uci(text))
                    seen.add(" ".join(game.position.fen().split()[:4]))
    tried = 0
    print(f"# {args.count} openings: {lo_book}-{hi_book} plies from {os.path.basename(args.book)}, then "
          f"{lo_rand}-{hi_rand} random plies, |score| <= {args.balance} cp at depth {args.depth}, seed {args.seed}")
    kept = 0
    while kept < args.count:
        tried += 1
        if tried > 50 * args.count:
            raise SystemExit(f"only {kept} openings after {tried} tries")
        game = rules.Game()
        texts = []
        want_book = rng.randint(lo_book, hi_book)
        from_book = 0
        while from_book < want_book:
            move = book_move(entries, game.position, rng)
            if move is None:
                break
            texts.append(game.position.uci(move))
            game.push(move)
            from_book += 1
        random_plies = rng.randint(lo_rand, hi_rand)
        over = False
        for _ in range(random_plies):
            moves = game.position.legal_moves()
            if not moves:
                over = True
                break
            move = rng.choice(moves)
            texts.append(game.position.uci(move))
            game.push(move)
        if over or game.outcome() or len(texts) < 4:
            continue
        place = " ".join(game.position.fen().split()[:4])
        if place in seen:
            continue
        seen.add(place)
        score = engine.score(texts, args.depth)
        if abs(score) > args.balance:
            continue
        kept += 1
        print(f"{' '.join(texts)} ; book {from_book} random {random_plies} score {score}", flush=True)
    engine.quit()
    print(f"# {kept} kept of {tried} tried", file=sys.stderr)


if __name__ == "__main__":
    main()
