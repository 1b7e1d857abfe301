"""A search leaves the game alone under UCI: without a "position" between
them, every "go" searches the position the interface set (the same side to
move), "searchmoves" names moves of that position, and "go perft" (also one
kept during a search and handled after it) counts it.  The console's "go"
and "analyse" play the move found on its game, so that a person can answer."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chess_rules  # noqa: E402
from engine import Checks, bestmoves, run_session  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp()
t = Checks()


def session(lines, end="quit"):
    out, status = run_session(kestrel, lines + [end], cwd=work)
    t.check(status == 0, f"exit status {status}")
    return out


def legal(fen):
    pos = chess_rules.Position.from_fen(fen)
    return {pos.uci(m) for m in pos.legal_moves()}


def totals(out):
    return [int(l.split(":")[1]) for l in out if l.startswith("Nodes searched:")]


START = chess_rules.STANDARD_FEN
ENDGAME = "8/8/4k3/8/2p5/8/3K4/8 b - - 0 50"  # Black to move

# ---- "go" again: the same position each time -----------------------------------------
for fen, gos in ((START, ["go depth 5"] * 3),
                 (ENDGAME, ["go depth 4", "go nodes 2000", "go movetime 100", "go depth 6"])):
    out = session(["uci", f"position fen {fen}", *gos])
    got = bestmoves(out)
    moves = legal(fen)
    t.check(len(got) == len(gos) and all(m in moves for m in got),
            f"{fen}: {gos} answered {got}, each a move of the position set")

# searchmoves after a search name moves of the position set: e2e4 is White's.
out = session(["uci", "position startpos", "go depth 4", "go depth 4 searchmoves e2e4", "go depth 4 searchmoves g1f3"])
got = bestmoves(out)
t.check(got[1:] == ["e2e4", "g1f3"], f"searchmoves after a search: {got}")

# ---- "go perft" after a search: the position set ----------------------------------------
out = session(["uci", "position startpos", "go depth 3", "go perft 2", "position startpos moves e2e4",
               "go movetime 50", "go perft 1", f"position fen {ENDGAME}", "go depth 2", "go perft 1"])
t.check(totals(out) == [400, 20, len(legal(ENDGAME))], f"go perft after a search: {totals(out)}")
# Kept during "go infinite" and handled once "stop" has ended it.
out = session(["uci", "position startpos", "go infinite", "go perft 2", "stop"])
t.check(len(bestmoves(out)) == 1 and totals(out) == [400], f"go perft kept during a search: {totals(out)}")
# Pondering: the search of the ponder move ends with "ponderhit"; the game
# is still the one set.
out = session(["uci", "position startpos moves e2e4", "go ponder wtime 1000 btime 1000", "ponderhit", "go perft 1"])
t.check(len(bestmoves(out)) == 1 and totals(out) == [20], f"go perft after a ponder search: {totals(out)}")

# ---- the console plays the move it found ------------------------------------------------
out = session(["a", "stop", "fen", "a", "stop", "fen"], end="x")
fens = [l for l in out if l.count("/") == 7]
t.check(len(fens) == 2 and fens[0].split()[1] == "b" and fens[1].split()[1] == "w" and fens[1].endswith(" 2"),
        f"the console's analyse plays its moves: {fens}")
t.finish()
