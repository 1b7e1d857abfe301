#!/usr/bin/env python3
"""Checks of the game relay's referee: the rules that end a game, FEN and
move text in both castling forms, and every engine fault the relay must
catch, played against fake_uci_engine.py.  Exit status 0 when all pass.

    relay_checks.py [work dir]
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, here)
import chess_rules as rules  # noqa: E402

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print(f"FAIL: {what}")


# -- the rules ------------------------------------------------------------------

# (FEN, moves played from it, the outcome expected)
ENDINGS = [
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "f2f3 e7e5 g2g4 d8h4",
     ("0-1", "checkmate")),
    ("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "", ("1/2-1/2", "stalemate")),
    ("8/8/8/4k3/8/8/3K4/R7 w - - 99 80", "a1a2", ("1/2-1/2", "fifty-move rule")),
    # Mate on the hundredth half move is mate.
    ("7k/8/6K1/8/8/8/8/R7 w - - 99 80", "a1a8", ("1-0", "checkmate")),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
     "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", ("1/2-1/2", "threefold repetition")),
    # Twice only: the first occurrence had castling rights that are gone.
    ("r3k3/8/8/8/8/8/8/4K2R w Kq - 0 1", "h1h2 a8a7 h2h1 a7a8 h1h2 a8a7 h2h1 a7a8", None),
    ("8/8/8/4k3/8/8/3K4/4B3 w - - 0 1", "", ("1/2-1/2", "insufficient material")),
    ("8/8/8/4k3/2b5/8/3KB3/8 w - - 0 1", "", ("1/2-1/2", "insufficient material")),
    ("8/8/8/4k3/3b4/8/3KB3/8 w - - 0 1", "", None),  # bishops on both colours
    ("8/8/8/4k3/3n4/8/3KN3/8 w - - 0 1", "", None),
    ("8/8/8/4k3/8/8/3KP3/8 w - - 0 1", "", None),
]

for fen, line, expected in ENDINGS:
    game = rules.Game(fen)
    for text in line.split():
        move = game.position.parse_uci(text)
        check(move is not None, f"{fen}: '{text}' is legal")
        if move is None:
            break
        game.push(move)
    check(game.outcome() == expected, f"{fen} {line}: outcome {game.outcome()}, expected {expected}")

# (FEN read, its Shredder-FEN and X-FEN castling fields)
CASTLING_FIELDS = [
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "HAha", "KQkq"),
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", "HAha", "KQkq"),
    ("r3kr1r/pppq1ppp/2n1bn2/4p3/4P3/2N1BN2/PPPQ1PPP/R1RK3R w KCfq - 4 9", "HCfa", "KCfq"),
    ("r3kr1r/pppq1ppp/2n1bn2/4p3/4P3/2N1BN2/PPPQ1PPP/R1RK3R w HCfa - 4 9", "HCfa", "KCfq"),
    ("bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1", "HFhf", "KQkq"),
    ("4k2r/8/8/8/8/8/8/rRK4R w Qk - 0 1", "Bh", "Qk"),
]
for fen, shredder, xfen in CASTLING_FIELDS:
    pos = rules.Position.from_fen(fen)
    check(pos.castling_text("shredder") == shredder, f"{fen}: Shredder castling {pos.castling_text('shredder')}")
    check(pos.castling_text("xfen") == xfen, f"{fen}: X-FEN castling {pos.castling_text('xfen')}")
    again = rules.Position.from_fen(pos.fen("shredder"))
    check(again.fen() == pos.fen(), f"{fen}: written and read back")

BAD_FENS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w KQkq - 0 1",  # no rook for K
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w Gkq - 0 1",  # no rook on g1
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HKkq - 0 1",  # two rights on one side
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w - - 0 1",  # no white king
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e3 0 1",  # no pawn passed over e3
    "4k3/8/8/8/8/8/8/4K2r b - - 0 1",  # the side not to move is in check
    "4k3/8/8/8/8/8/8/P3K3 w - - 0 1",  # a pawn on the first rank
    "4k3/8/8/8/8/8/8/4K3 w - - 0",
    "4k3/8/8/8/8/8/8/4K4 w - - 0 1",
]
for fen in BAD_FENS:
    try:
        rules.Position.from_fen(fen)
        check(False, f"'{fen}' is refused")
    except ValueError:
        pass

# (FEN, move text, Chess960 mode, whether it is legal there)
MOVE_TEXTS = [
    ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", False, True),
    ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1", False, False),
    ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1", True, True),
    ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1a1", True, True),
    ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", True, False),
    ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "E1G1", False, False),
    ("bqnnrkrb/pppppppp/8/8/8/8/PPPPPPPP/BQNNRKRB w KQkq - 0 1", "f1g1", True, True),
    # King on its destination c1, rook b1 to d1; the king-to-square form would be a non-move.
    ("1r2k3/8/8/8/8/8/8/1RK5 w Bb - 0 1", "c1b1", True, True),
    ("1r2k3/8/8/8/8/8/8/1RK5 w Bb - 0 1", "c1c1", True, False),
    ("4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", False, True),
    ("4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", False, False),
    ("4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8k", False, False),
    ("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", False, True),
    ("4k3/8/8/8/8/8/8/4K3 w - - 0 1", "0000", False, False),
]
for fen, text, chess960, legal in MOVE_TEXTS:
    pos = rules.Position.from_fen(fen)
    move = pos.parse_uci(text, chess960)
    check((move is not None) == legal, f"{fen}: '{text}' {'Chess960' if chess960 else 'standard'}")
    if move is not None:
        check(pos.uci(move, chess960) == text, f"{fen}: '{text}' written back")

SANS = [
    ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", "O-O-O"),
    ("4k3/8/8/8/8/8/8/R3K2R w K - 0 1", "a1a8", "Ra8+"),
    ("4k3/8/8/8/8/8/4K3/R6R w - - 0 1", "a1d1", "Rad1"),
    ("4k3/8/8/8/R7/8/8/R3K3 w - - 0 1", "a1a2", "R1a2"),
    ("k7/8/1K6/8/8/8/8/6Q1 w - - 0 1", "g1g8", "Qg8#"),
    ("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", "b8=Q+"),
]
for fen, text, san in SANS:
    pos = rules.Position.from_fen(fen)
    got = pos.san(pos.parse_uci(text))
    check(got == san, f"{fen}: {text} is {got}, expected {san}")

# -- the relay against a fake engine -------------------------------------------

relay = os.path.join(here, "uci_relay.py")
fake = f"{sys.executable} {os.path.join(here, 'fake_uci_engine.py')}"
scratch = None if len(sys.argv) > 1 else tempfile.TemporaryDirectory()
work = sys.argv[1] if len(sys.argv) > 1 else scratch.name
os.makedirs(work, exist_ok=True)
castling_fen = os.path.join(work, "castling.epd")
with open(castling_fen, "w") as f:
    f.write("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1\n")

# (what, fault of engine A, relay options, exit status, text expected in the output)
RUNS = [
    ("clean games", None, [], 0, "4 of 4 games"),
    ("clean Chess960 games", None, ["--chess960", "--seed", "7"], 0, "4 of 4 games"),
    ("Chess960 in Shredder-FEN", None, ["--chess960", "--fen-form", "shredder"], 0, "4 of 4 games"),
    ("illegal move", "illegal", [], 1, "played an illegal move"),
    ("unparsable move", "garbage", [], 1, "played an illegal move 'e2-e4'"),
    ("illegal ponder move", "ponder", [], 1, "illegal ponder move 'a1a1'"),
    ("standard castling text in Chess960", "castle --at 1", ["--chess960", "--openings", castling_fen], 1,
     "played an illegal move 'e1g1'"),
    ("Chess960 castling text in standard chess", "castle --at 1", ["--openings", castling_fen], 1,
     "played an illegal move 'e1h1'"),
    ("time loss", "slow", ["--hang-margin", "3"], 1, "lost on time"),
    ("time loss allowed", "slow", ["--hang-margin", "3", "--time-losses-ok"], 0, "lost on time"),
    ("hang", "hang", [], 1, "no bestmove within"),
    ("crash", "crash", [], 1, "the engine ended its output"),
    ("non-UCI output", "noise", [], 1, "not UCI: 'thinking hard'"),
    ("a space after the move", "spaces", [], 1, "not UCI: 'bestmove "),
    ("a space after the move, trimmed", "spaces", ["--trim-a"], 0, "1 of 1 games"),
    ("standard error", "stderr", [], 1, "output on standard error"),
    ("exit status", "status", [], 1, "exit status 1 after 'quit'"),
    ("no exit on quit", "linger", [], 1, "did not exit"),
    ("missing option", None, ["--option-a", "Threads=2"], 1, "has no option 'Threads'"),
]


def relay_run(row):
    what, fault, options, status, expected = row
    engine_a = fake + (f" --fault {fault}" + ("" if "--at" in fault else " --at 2") if fault else "")
    command = [sys.executable, relay, "--engine-a", engine_a, "--engine-b", fake,
               "--games", "1" if fault else "4", "--control", "2+0.05", "--max-moves", "30",
               "--concurrency", "2", "--hang-margin", "1", "--patience", "0.3", "--work",
               os.path.join(work, str(RUNS.index(row)))] + options
    return row, subprocess.run(command, capture_output=True, text=True, timeout=120)


# The runs mostly wait (for clocks and timeouts): all at once.
with concurrent.futures.ThreadPoolExecutor(len(RUNS)) as pool:
    for (what, fault, options, status, expected), run in pool.map(relay_run, RUNS):
        found = expected in run.stdout
        check(run.returncode == status and found,
              f"{what}: exit status {run.returncode} (expected {status}), '{expected}' "
              f"{'found' if found else 'missing'}\n{run.stdout[-3000:]}{run.stderr[-2000:]}")


# -- the --positions record -----------------------------------------------------

def pgn_games(path):
    """{round: (result, termination, plies)} of a relay PGN file."""
    games, tags = {}, {}
    with open(path) as f:
        for block in f.read().split("\n\n"):
            if block.startswith("["):
                tags = dict(re.findall(r'\[(\w+) "([^"]*)"\]', block))
            elif block.strip():
                text = re.sub(r"\{[^}]*\}", " ", block).split()
                plies = [t for t in text if not re.fullmatch(r"\d+\.(\.\.)?|1-0|0-1|1/2-1/2|\*", t)]
                games[int(tags["Round"])] = (tags["Result"], tags["Termination"], len(plies))
    return games


def check_positions():
    """Games of the fake engine (its score is the material balance, now and
    then a mate or none) recorded with --positions: a line for every engine
    move, in order, each FEN one legal move after the one before, the score
    the mover printed last, and the game's result and termination."""
    out = os.path.join(work, "positions")
    tsv, pgn = os.path.join(out, "positions.tsv"), os.path.join(out, "games.pgn")
    run = subprocess.run([sys.executable, relay, "--engine-a", fake, "--engine-b", fake, "--games", "4",
                          "--control", "2+0.05", "--max-moves", "30", "--concurrency", "2",
                          "--positions", tsv, "--pgn", pgn, "--work", out], capture_output=True, text=True,
                         timeout=120)
    check(run.returncode == 0, f"--positions run: exit status {run.returncode}\n{run.stdout[-2000:]}")
    if run.returncode != 0:
        return
    sys.path.insert(0, here)
    from fake_uci_engine import material_balance
    from uci_relay import OPENINGS
    with open(tsv) as f:
        lines = f.read().splitlines()
    check(lines[0] == "# game\tply\tfen\tscore\tresult\ttermination", f"--positions header: {lines[0]}")
    rows = {}
    for line in lines[1:]:
        game, ply, fen, score, result, end = line.split("\t")
        rows.setdefault(int(game), []).append((int(ply), fen, score, result, end))
    kinds = set()
    for number, (result, termination, plies) in pgn_games(pgn).items():
        got = rows.get(number, [])
        opening = OPENINGS[(number - 1) // 2][1].split()
        check([r[0] for r in got] == list(range(len(opening), plies)),
              f"--positions game {number}: plies {[r[0] for r in got]}, expected {len(opening)}-{plies - 1}")
        game = rules.Game()
        for text in opening:
            game.push(game.position.parse_uci(text))
        expected = game.position  # where the engines took over
        for i, (ply, fen, score, res, end) in enumerate(got):
            check(res == result and end == termination,
                  f"--positions game {number} ply {ply}: '{res}' '{end}', the PGN has '{result}' '{termination}'")
            pos = rules.Position.from_fen(fen)
            check(expected is None or pos.fen() == expected.fen(), f"--positions game {number} ply {ply}: "
                  f"{fen}, expected {expected.fen() if expected else '-'}")
            if i + 1 < len(got):  # the next line's position is one legal move on
                expected = {p.fen(): p for p in (pos.play(m) for m in pos.legal_moves())}.get(got[i + 1][1])
                check(expected is not None, f"--positions game {number} ply {ply + 1}: no move leads there")
            kinds.add(score.split()[0])
            check(score in ("-", "mate -2") or score == f"cp {material_balance(pos)}",
                  f"--positions game {number} ply {ply}: score '{score}', the mover printed "
                  f"'cp {material_balance(pos)}' last")
    check(kinds == {"cp", "mate", "-"}, f"--positions: score kinds {sorted(kinds)}")
    check(sorted(rows) == [1, 2, 3, 4], f"--positions: games {sorted(rows)}")


check_positions()


# -- each opening once, one engine to move ------------------------------------

def check_to_move():
    """--to-move gives the named engine the side to move of every opening,
    FEN or move line, White or Black to move, each opening once in order
    (the fifth game starts the list again)."""
    openings = [("8/8/8/4k3/8/8/3QK3/8 w - - 0 1", "White"), ("8/8/8/4k3/8/8/3QK3/8 b - - 0 1", "Black"),
                ("e2e4", "Black"), ("e2e4 e7e5", "White")]
    path = os.path.join(work, "to-move.epd")
    with open(path, "w") as f:
        f.write("# one of each kind\n" + "".join(line + "\n" for line, _ in openings))
    for label in ("A", "B"):
        run = subprocess.run([sys.executable, relay, "--engine-a", fake, "--engine-b", fake, "--games", "5",
                              "--control", "2+0.05", "--max-moves", "10", "--concurrency", "2",
                              "--openings", path, "--to-move", label,
                              "--work", os.path.join(work, "to-move-" + label)],
                             capture_output=True, text=True, timeout=120)
        check(run.returncode == 0 and "5 of 5 games" in run.stdout,
              f"--to-move {label}: exit status {run.returncode}\n{run.stdout[-2000:]}{run.stderr[-2000:]}")
        games = {int(n): (white, black, line) for n, white, black, line in
                 re.findall(r"^game (\d+): White (\w) Black (\w): .* opening to-move\.epd:(\d+) ",
                            run.stdout, re.M)}
        check(sorted(games) == [1, 2, 3, 4, 5], f"--to-move {label}: games {sorted(games)}")
        for n, (white, black, line) in games.items():
            opening = (n - 1) % len(openings)
            mover = white if openings[opening][1] == "White" else black
            check(int(line) == opening + 2 and mover == label,
                  f"--to-move {label}: game {n} opening line {line}, White {white} Black {black}; expected "
                  f"line {opening + 2} with {label} as {openings[opening][1]}")


check_to_move()

print(f"{len(ENDINGS) + len(CASTLING_FIELDS) + len(BAD_FENS) + len(MOVE_TEXTS) + len(SANS)} rules cases, "
      f"{len(RUNS) + 3} relay runs: {len(failures)} failed")
sys.exit(1 if failures else 0)
