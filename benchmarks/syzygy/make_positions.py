#!/usr/bin/env python3
"""Makes the position sets of benchmarks/syzygy.sh (the files beside this
script); each file's head says how it was made.

    make_positions.py won [--seed S] [--fathom CMD] > won4.epd
        100 won 4-piece positions (and 3-piece KPvK ones), the winning
        side to move, for the games against Stockfish: kings and
        pieces placed at random (seed S) for each material of the list
        below, kept when Debian's fathom says "Win" (within the fifty-move
        rule, the counter at 0), no winning move is a capture (no position
        won by taking the piece at once), the distance to a zeroing move is
        at least the material's least (pawnless endings: a long win), and,
        with pawns, at most half of the moves keep the win.
    make_positions.py games --out DIR --seed S
        plays games the other two sets are drawn from: kestrel against
        itself at 2 s + 0.02 s from the relay's 56 built-in openings, each
        four times (224 games, shuffled by the seed), every position
        recorded (DIR/positions.tsv).  The sets were drawn from two such
        runs, seeds 1 and 2.
    make_positions.py endgames --games DIR... [--stockfish CMD] > endgames.epd
        100 positions of 6 to 9 pieces: from each game in turn (the runs
        one after the other) a quiet position with at most N pieces (N going
        9, 8, 7, 6 from game to game; 9 for a game that has none with N):
        the first one where the next two moves capture nothing, with no
        castling rights, the side to move not in check, the mover's own
        score within 250 cp, Stockfish (depth 18, Hash 64, one thread, no
        tables) scoring it within 250 cp, and not a position taken already.
    make_positions.py nps --games DIR... --kestrel PROG --tables DIR
                      --exclude endgames.epd > nps.epd
        24 positions for the speed measurement: from games not used for
        endgames.epd, five each of 8, 7, 6 and 5 pieces (a quiet position
        of a game with that many, as above, the mover's score within
        400 cp) and four of 4 pieces of different materials; each kept when
        a search of it with the tables (kestrel, 500000 nodes) probes them
        (tbhits above 0).

    make_positions.py check [--fathom CMD] [--dir DIR]
        checks the three files: legal FENs of games not yet over, no
        castling rights, counters "0 1", no position twice, the counts and
        pieces each file's head gives, and (where fathom is installed) that
        every won4.epd position is still a win for the side to move with
        the DTZ noted.  Exit status 1 on a fault.

The FEN lines end in "0 1": the fifty-move counter starts from nothing.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
sys.path.insert(0, here)
import chess_rules as rules  # noqa: E402
from nps import Engine, fields, pieces, read_fens  # noqa: E402

# (material: winning side v losing side, positions, least DTZ in plies,
#  relative ranks allowed for the losing side's pawn)
WON = [
    ("QvR", 20, 20, None),
    ("BNv", 15, 30, None),
    ("RvB", 10, 20, None),
    ("RvN", 5, 20, None),
    ("BBv", 5, 20, None),
    ("QvP", 15, 0, (6, 7)),  # the pawn one or two steps from promoting
    ("RvP", 10, 0, (4, 5, 6)),
    ("Pv", 15, 0, None),
    ("PvP", 5, 0, None),
]


def fathom(command, tables, fen):
    """{tag: value} of fathom's answer for a position."""
    out = subprocess.run(command + [f"--path={tables}", fen], capture_output=True, text=True, timeout=60).stdout
    tags = {}
    for line in out.splitlines():
        if line.startswith("[") and line.endswith('"]'):
            key, _, value = line[1:-2].partition(' "')
            tags[key] = value
    return tags


def random_won(rng, material, least_dtz, pawn_ranks, command, tables):
    strong, weak = material.split("v")
    for _ in range(200000):
        winner = rng.choice("wb")
        board = [None] * 64
        for colour, side in ((winner, "K" + strong), ("b" if winner == "w" else "w", "K" + weak)):
            for letter in side:
                squares = [s for s in range(64) if board[s] is None and (letter != "P" or 8 <= s < 56)]
                if letter == "P" and pawn_ranks and colour != winner:
                    # relative rank r of the loser's pawn: rank r for White, 9 - r for Black
                    ranks = [r if colour == "w" else 9 - r for r in pawn_ranks]
                    squares = [s for s in squares if (s >> 3) + 1 in ranks]
                board[rng.choice(squares)] = letter if colour == "w" else letter.lower()
        fen = rules.placement(board) + f" {winner} - - 0 1"
        try:
            pos = rules.Position.from_fen(fen)
        except ValueError:
            continue
        if not pos.legal_moves():
            continue
        tags = fathom(command, tables, fen)
        if tags.get("WDL") != "Win" or int(tags.get("DTZ", "0")) < least_dtz:
            continue
        winning = [m.strip() for m in tags.get("WinningMoves", "").split(",") if m.strip()]
        if any("x" in m for m in winning):
            continue
        if "P" in material and 2 * len(winning) > len(pos.legal_moves()):
            continue
        return fen, tags
    raise SystemExit(f"no won {material} position found")


def make_won(args):
    rng = random.Random(args.seed)
    command = args.fathom.split()
    print("# Won 4-piece positions (and KPvK, 3 pieces), the winning side to move (benchmarks/syzygy.sh).")
    print(f"# Made by: benchmarks/syzygy/make_positions.py won --seed {args.seed}")
    print("# Random placements kept when Debian's fathom says Win (counter 0), no winning move is a")
    print("# capture, DTZ at least the least below (pawnless), and with pawns at most half the moves win.")
    print("# Each line: FEN ; material, fathom's DTZ in plies")
    seen = set()
    for material, count, least, pawn_ranks in WON:
        print(f"# K{material.replace('v', 'vK')}: {count}" + (f", DTZ >= {least}" if least else "")
              + (f", the loser's pawn on its rank {'/'.join(map(str, pawn_ranks))}" if pawn_ranks else ""))
        made = 0
        while made < count:
            fen, tags = random_won(rng, material, least, pawn_ranks, command, args.tables)
            if fen in seen:
                continue
            seen.add(fen)
            made += 1
            print(f"{fen} ; K{material.replace('v', 'vK')} dtz {tags['DTZ']}", flush=True)


def read_games(directories):
    """{"run:game": [(fen, score text)]} of relay --positions files (one per
    folder, "run" its place in the list), the games in order."""
    games = {}
    for run, directory in enumerate(directories, 1):
        with open(os.path.join(directory, "positions.tsv")) as f:
            rows = [line.rstrip("\n").split("\t") for line in f if not line.startswith("#")]
        for game, _ply, fen, score, _result, _end in sorted(rows, key=lambda r: (int(r[0]), int(r[1]))):
            games.setdefault(f"{run}:{game}", []).append((fen, score))
    return games


def candidates(game, fewest, most, cp_limit):
    """The quiet positions of a game with fewest to most pieces, in order:
    the next two moves capture nothing (the game's next two positions have
    as many pieces), no castling rights, the side to move not in check,
    the mover's score a centipawn one within the limit."""
    for i, (fen, score) in enumerate(game[:-2]):
        n = pieces(fen)
        if n < fewest:
            return
        if n > most or pieces(game[i + 2][0]) != n:
            continue
        pos = rules.Position.from_fen(fen)
        kind, _, value = score.partition(" ")
        if pos.castling or pos.in_check() or kind != "cp" or abs(int(value)) > cp_limit:
            continue
        yield fen, n


def reset_counters(fen):
    return " ".join(fen.split()[:4] + ["0", "1"])


def make_games(args):
    os.makedirs(args.out, exist_ok=True)
    command = [sys.executable, os.path.join(root, "tests", "e2e", "uci_relay.py"),
               "--engine-a", args.kestrel, "--engine-b", args.kestrel, "--option", "Hash=64",
               "--option", "Threads=1", "--games", "224", "--concurrency", "4", "--control", "2+0.02",
               "--seed", str(args.seed), "--time-losses-ok", "--time-margin", "500",
               "--positions", os.path.join(args.out, "positions.tsv"), "--pgn", os.path.join(args.out, "games.pgn")]
    sys.exit(subprocess.run(command).returncode)


def make_endgames(args):
    games = read_games(args.games)
    engine = Engine(args.stockfish.split(), [("Hash", 64), ("Threads", 1)])
    print("# Endgame openings of 6 to 9 pieces, roughly balanced (benchmarks/syzygy.sh, tables against none).")
    print("# Made by: benchmarks/syzygy/make_positions.py games (seeds 1 and 2), then endgames: from each game")
    print("# of kestrel against itself at 2+0.02 a quiet position with at most N pieces (N = 9, 8, 7, 6 in")
    print("# turn, or 9 where there is none): the next two moves capture nothing, no castling rights, not")
    print("# in check, the mover's score within 250 cp, Stockfish at depth 18 (no tables) within 250 cp.")
    print("# Each line: FEN ; pieces, Stockfish's score (run:game it came from).")
    taken, made = set(), 0
    for i, name in enumerate(games):
        if made == args.count:
            break
        for most in sorted({9 - i % 4, 9}):
            found = None
            for fen, n in candidates(games[name], 6, most, 250):
                key = " ".join(fen.split()[:4])
                if key in taken:
                    continue
                kind, value = engine.search(fen, "depth 18")[0].get("score", ("mate", 0))
                if kind == "cp" and abs(value) <= 250:
                    found = key
                    made += 1
                    print(f"{reset_counters(fen)} ; {n} pieces, stockfish cp {value} (game {name})", flush=True)
                    break
            if found:
                taken.add(found)
                break
    engine.quit()
    if made < args.count:
        raise SystemExit(f"only {made} positions: play more games")


def make_nps(args):
    games = read_games(args.games)
    excluded = {line.split("(game ")[1].rstrip(")\n") for line in open(args.exclude) if "(game " in line}
    engine = Engine([args.kestrel], [("Hash", 64), ("Threads", 1), ("SyzygyPath", os.path.abspath(args.tables))])
    print("# Endgame positions for the speed with and without the tables (benchmarks/syzygy.sh).")
    print("# Made by: benchmarks/syzygy/make_positions.py games (seeds 1 and 2), then nps: from games not")
    print("# used for endgames.epd a quiet position with exactly N pieces, five each of N = 8, 7, 6, 5 (the")
    print("# next two moves capture nothing, the mover's score within 400 cp, no castling rights, not in")
    print("# check), and four of 4 pieces of different materials; each kept when kestrel with the tables")
    print("# (500000 nodes) has tbhits.  Each line: FEN ; pieces, tbhits at 500000 nodes (run:game).")
    taken, materials = set(excluded), set()
    for n, count in ((8, 5), (7, 5), (6, 5), (5, 5), (4, 4)):
        made = 0
        for name in games:
            if made == count:
                break
            if name in taken:
                continue
            for fen, _ in candidates(games[name], n, n, 400):
                material = "".join(sorted(c for c in fen.split()[0] if c.isalpha()))
                if n == 4 and material in materials:
                    break
                last = engine.search(fen, "nodes 500000")[0]
                if last.get("tbhits", 0) > 0:
                    taken.add(name)
                    materials.add(material)
                    made += 1
                    print(f"{reset_counters(fen)} ; {n} pieces, tbhits {last['tbhits']} (game {name})", flush=True)
                break
        if made < count:
            raise SystemExit(f"only {made} positions of {n} pieces")
    engine.quit()


def check(args):
    faults = []
    # file: (positions, fewest pieces, most pieces)
    for name, count, fewest, most in (("won4.epd", 100, 3, 4), ("endgames.epd", 100, 6, 9), ("nps.epd", 24, 4, 8)):
        path = os.path.join(args.dir, name)
        fens = read_fens(path)
        with open(path) as f:
            notes = [line.split(";", 1)[1].strip() for line in f if not line.startswith("#") and ";" in line]
        if len(fens) != count or len(notes) != count:
            faults.append(f"{name}: {len(fens)} positions ({len(notes)} with a note), expected {count}")
        if len({" ".join(fen.split()[:4]) for fen in fens}) != len(fens):
            faults.append(f"{name}: a position twice")
        for fen, note in zip(fens, notes):
            try:
                game = rules.Game(fen)
            except ValueError as e:
                faults.append(f"{name}: {fen}: {e}")
                continue
            if game.outcome() or game.position.castling or fen.split()[4:] != ["0", "1"]:
                faults.append(f"{name}: {fen}: over, castling rights or counters not 0 1")
            if not fewest <= pieces(fen) <= most:
                faults.append(f"{name}: {fen}: {pieces(fen)} pieces")
            if name == "won4.epd":
                material, _, dtz = note.partition(" dtz ")
                board = fen.split()[0]
                have = ["".join(sorted((c.upper() for c in board if c.isalpha() and c.isupper() == white),
                                       key="KQRBNP".index)) for white in (True, False)]
                if fen.split()[1] == "b":
                    have.reverse()
                if "v".join(have) != material:
                    faults.append(f"{name}: {fen}: material {'v'.join(have)} (side to move first), noted {material}")
                if shutil.which(args.fathom):
                    tags = fathom([args.fathom], args.tables, fen)
                    if tags.get("WDL") != "Win" or tags.get("DTZ") != dtz:
                        faults.append(f"{name}: {fen}: fathom says {tags.get('WDL')} dtz {tags.get('DTZ')}, noted win dtz {dtz}")
    if not shutil.which(args.fathom):
        print(f"no {args.fathom}: the wins of won4.epd are not checked")
    for fault in faults:
        print("FAIL:", fault)
    print(f"position files: {len(faults)} faults")
    sys.exit(1 if faults else 0)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter,
                                epilog="\n".join(__doc__.split("\n")[1:]))
    sub = p.add_subparsers(dest="what", required=True)
    w = sub.add_parser("won")
    w.add_argument("--seed", type=int, default=325)
    w.add_argument("--fathom", default="/usr/games/fathom")
    w.add_argument("--tables", default=os.path.join(root, "data", "syzygy"))
    g = sub.add_parser("games")
    g.add_argument("--out", required=True)
    g.add_argument("--seed", type=int, default=1)
    g.add_argument("--kestrel", default=os.path.join(root, "build", "release", "kestrel"))
    e = sub.add_parser("endgames")
    e.add_argument("--games", required=True, nargs="+", help="folders of the games runs")
    e.add_argument("--count", type=int, default=100)
    e.add_argument("--stockfish", default="/usr/games/stockfish")
    n = sub.add_parser("nps")
    n.add_argument("--games", required=True, nargs="+", help="folders of the games runs")
    n.add_argument("--kestrel", default=os.path.join(root, "build", "release", "kestrel"))
    n.add_argument("--tables", default=os.path.join(root, "data", "syzygy"))
    n.add_argument("--exclude", default=os.path.join(here, "endgames.epd"))
    c = sub.add_parser("check")
    c.add_argument("--fathom", default="/usr/games/fathom")
    c.add_argument("--tables", default=os.path.join(root, "data", "syzygy"))
    c.add_argument("--dir", default=here, help="the folder of the files (default this script's)")
    args = p.parse_args()
    {"check": check, "won": make_won, "games": make_games, "endgames": make_endgames, "nps": make_nps}[args.what](args)


if __name__ == "__main__":
    main()
