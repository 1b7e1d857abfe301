#!/usr/bin/env python3
"""Opening lines for the win/draw/loss games: a walk through a Polyglot book
from the start position (each move drawn in proportion to its book weight),
optionally followed by a few random legal moves, kept when the engine finds
the position roughly balanced and no line before it (nor any line of an
--avoid file) reached the same position.

    openings.py [--book FILE] [--count N] [--seed S] [--engine CMD] [--option NAME=VALUE ...]
                [--book-plies LO:HI] [--random-plies LO:HI] [--min-plies N] [--avoid FILE ...] > openings.txt
    openings.py --named > named.txt

Every line is UCI move text from the start position, with its book and random
plies and the engine's score in a comment after ";" (uci_relay.py --openings
reads the moves and ignores the comment).  By default the lines are book
plies only, as the opening suites of engine matches are: random plies make
openings no user plays (the fit's games are meant to be played as users play
them).  --named writes the relay's built-in named opening lines instead (a
suite of well-known balanced lines, for validation games), each checked as
the book lines are.  The engine runs through benchmarks/uci_engine.py.  Pure
Python standard library.
"""

import argparse
import os
import random
import re
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
sys.path.insert(0, os.path.join(root, "benchmarks"))
import chess_rules as rules  # noqa: E402
import polyglot_book  # noqa: E402
from uci_engine import UciEngine  # noqa: E402


def book_move(book, pos, rng):
    """A legal book move for the position, drawn by weight, or None."""
    choices = book.choices(pos)
    if not choices:
        return None
    pick = rng.uniform(0, sum(w for _, w in choices))
    for move, weight in choices:
        pick -= weight
        if pick <= 0:
            return move
    return choices[-1][0]


def balance_score(engine, moves, depth):
    """The side to move's score in centipawns after the moves from the start
    position (mates as +-100000), from a search to the depth after a new game."""
    engine.send("ucinewgame")
    engine.send("position startpos moves " + " ".join(moves))
    engine.send(f"go depth {depth}")
    score = 0
    for line in engine.until("bestmove"):
        m = re.search(r"\bscore (cp|mate) (-?\d+)", line)
        if m:
            n = int(m.group(2))
            score = n if m.group(1) == "cp" else (100000 if n > 0 else -100000)
    return score


def named_openings():
    """The relay's built-in opening lines (tests/e2e/uci_relay.py): (name, moves)."""
    import uci_relay
    return [(name, moves.split()) for name, moves in uci_relay.OPENINGS]


def end_position(moves):
    game = rules.Game()
    for text in moves:
        game.push(game.position.parse_uci(text))
    return " ".join(game.position.fen().split()[:4])


def option_pairs(texts):
    """[(name, value)] of NAME=VALUE texts."""
    out = []
    for text in texts:
        name, sep, value = text.partition("=")
        if not sep or not name.strip():
            raise SystemExit(f"--option {text!r}: NAME=VALUE expected")
        out.append((name.strip(), value.strip()))
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--book", default="/usr/share/games/gnuchess/book.bin")
    p.add_argument("--count", type=int, default=1000, help="lines wanted")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--engine", default=os.path.join(root, "build", "release", "kestrel"),
                   help="the engine's command (default build/release/kestrel)")
    p.add_argument("--option", action="append", default=[], metavar="NAME=VALUE",
                   help="an engine option for the balance check (repeatable; Hash=16 and OwnBook=false "
                        "come first)")
    p.add_argument("--book-plies", default="6:14", help="range of book plies drawn (default 6:14)")
    p.add_argument("--random-plies", default="0:0", help="range of random plies after the book (default 0:0)")
    p.add_argument("--min-plies", type=int, default=4,
                   help="fewest plies of a line kept, where the book ends early (default 4)")
    p.add_argument("--balance", type=int, default=80, help="largest |score| kept, in cp (default 80)")
    p.add_argument("--depth", type=int, default=10, help="search depth of the balance check")
    p.add_argument("--avoid", action="append", default=[], metavar="FILE",
                   help="an openings file whose positions are not to be met again (repeatable)")
    p.add_argument("--named", action="store_true",
                   help="the relay's built-in named lines instead of book walks (those within --balance)")
    args = p.parse_args()
    lo_book, hi_book = (int(x) for x in args.book_plies.split(":"))
    lo_rand, hi_rand = (int(x) for x in args.random_plies.split(":"))
    scratch = tempfile.TemporaryDirectory(prefix="openings.")  # no configuration file there
    engine = UciEngine(args.engine, [("Hash", "16"), ("OwnBook", "false")] + option_pairs(args.option),
                       cwd=scratch.name)
    seen = set()
    for path in args.avoid:
        with open(path) as f:
            for line in f:
                words = line.split(";")[0].split()
                if words and not line.startswith("#"):
                    seen.add(end_position(words))
    if args.named:
        print(f"# the relay's named opening lines with |score| <= {args.balance} cp at depth {args.depth}")
        kept = 0
        lines = named_openings()
        for name, moves in lines:
            if end_position(moves) in seen:
                continue
            score = balance_score(engine, moves, args.depth)
            if abs(score) <= args.balance:
                kept += 1
                print(f"{' '.join(moves)} ; {name}, score {score}", flush=True)
        engine.close()
        print(f"# {kept} kept of {len(lines)}", file=sys.stderr)
        return
    book = polyglot_book.Book(args.book)
    rng = random.Random(args.seed)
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
            move = book_move(book, game.position, rng)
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
        if over or game.outcome() or len(texts) < max(args.min_plies, 1):
            continue
        place = " ".join(game.position.fen().split()[:4])
        if place in seen:
            continue
        seen.add(place)
        score = balance_score(engine, texts, args.depth)
        if abs(score) > args.balance:
            continue
        kept += 1
        print(f"{' '.join(texts)} ; book {from_book} random {random_plies} score {score}", flush=True)
    engine.close()
    print(f"# {kept} kept of {tried} tried", file=sys.stderr)


if __name__ == "__main__":
    main()
