"""Chess960 through UCI (the option UCI_Chess960, castling written and read as
the king moving onto its own rook, the book left alone) and the console (a
FEN whose castling is Chess960's makes a Chess960 game)."""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Checks, bestmoves, run_session  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp()
t = Checks()


def session(lines, timeout=60):
    return run_session(kestrel, lines, cwd=work, timeout=timeout)


def pv_moves(out):
    return [m for l in out if " pv " in l for m in l.split(" pv ", 1)[1].split()]


def sides(position_lines, options=()):
    """The side to move after each "position" line: a search limited to the
    untouched h-pawns' first moves answers with White's or Black's."""
    lines = ["uci", *options]
    for p in position_lines:
        lines += [p, "go depth 1 searchmoves h2h3 h7h6"]
    out, _ = session(lines + ["quit"])
    return ["w" if m == "h2h3" else "b" if m == "h7h6" else m for m in bestmoves(out)]


chess960_on = "setoption name UCI_Chess960 value true"
chess960_off = "setoption name UCI_Chess960 value false"

# The option is declared after the book's options, before the playing level's.
out, _ = session(["uci", "quit"])
at = out.index("option name UCI_Chess960 type check default false") if "option name UCI_Chess960 type check default false" in out else -1
t.check(at > 0 and out[at - 1].startswith("option name BookFile ") and out[at + 1] == "option name UCI_LimitStrength type check default false",
        f"declared option: {out[at - 1:at + 2] if at > 0 else out}")

# Castling is the only mate: Ka1 b1 ... the king b1 and the rook a1 castle long
# (king c1, rook d1), in either FEN form; the move is written king onto rook.
mate_by_castling = ["2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", "2rkr3/2p1p3/8/8/8/8/8/RK6 w Q - 0 1"]
for fen in mate_by_castling:
    out, _ = session(["uci", chess960_on, f"position fen {fen}", "go depth 3", "quit"])
    t.check(bestmoves(out) == ["b1a1"], f"{fen}: castling mates: {bestmoves(out)}")
    t.check(any(" score cp 32766 " in l and l.endswith(" pv b1a1 ") for l in out), f"{fen}: mate line")

# Castling in the move list, king onto rook: king f1 and rook g1 change
# places; afterwards the rook on f1 moves on (a move only the castled
# position has).  "f1f2" is no move there (f2 holds a pawn): the moves stop
# before it.
start3 = "bqnnrkrb/pppppppp/8/8/8/8/PPPPPPPP/BQNNRKRB"
lines = [("f1g1", "b"), ("f1g1 f8g8", "w"), ("f2f4 f7f5 f1g1 f8g8 f1f3", "b"), ("f1g1 f8g8 f1f2", "w")]
for castling in ["GEge", "KQkq"]:
    got = sides([f"position fen {start3} w {castling} - 0 1 moves {m}" for m, _ in lines], [chess960_on])
    t.check(got == [side for _, side in lines], f"{castling}: castling in the move list: {got}")

# Standard chess with UCI_Chess960 on: e1h1 is castling, and so is the
# king's two-square move; the engine writes e1h1.
opening = "position startpos moves e2e4 e7e5 g1f3 g8f6 f1c4 f8c5"
got = sides([f"{opening} e1h1", f"{opening} e1h1 e8g8", f"{opening} e1h1 e8g8 f1e1"], [chess960_on])
t.check(got == ["b", "w", "b"], f"e1h1 and e8g8 as castling: {got}")
standard_mates = "2rkr3/2p1p3/8/8/8/8/8/R3K3 w Q - 0 1"  # castling long or the rook to d1
out, _ = session(["uci", chess960_on, f"position fen {standard_mates}", "go depth 3", "quit"])
t.check(bestmoves(out) and bestmoves(out)[0] in ("e1a1", "a1d1"), f"Chess960 text: {bestmoves(out)}")

# The option off again: standard text, e1h1 is no move.
out, _ = session(["uci", chess960_on, chess960_off, f"position fen {standard_mates}", "go depth 3", "quit"])
t.check(bestmoves(out) and bestmoves(out)[0] in ("e1c1", "a1d1"), f"standard text again: {bestmoves(out)}")
t.check(not any(m in ("e1a1", "e1h1") for m in pv_moves(out)), "no king-onto-rook text")
got = sides([f"{opening} e1g1", f"{opening} e1h1"], [chess960_on, chess960_off])
t.check(got == ["b", "w"], f"e1g1 castles, e1h1 does not: {got}")

# A principal variation from a Chess960 start position reads back as moves.
start249 = "position fen nrkbbqnr/pppppppp/8/8/8/8/PPPPPPPP/NRKBBQNR w HBhb - 0 1"
out, _ = session(["uci", chess960_on, start249, "go depth 6", "quit"])
line = [l for l in out if " pv " in l][-1].split(" pv ", 1)[1].split()
got = sides([f"{start249} moves {' '.join(line)}"], [chess960_on])
t.check(got == ["w" if len(line) % 2 == 0 else "b"] and "h2h3" not in line and "h7h6" not in line,
        f"the pv {line} reads back: {got}")

# The book is not consulted while UCI_Chess960 is on.
book = "/usr/share/games/gnuchess/book.bin"
if os.path.exists(book):
    with open(os.path.join(work, "osprey.ini"), "w") as f:
        f.write(f"[Osprey]\nbook-name = gnu\n[gnu]\nbook-file = {book}\n")
    out, _ = session(["uci", "position startpos", "go wtime 60000 btime 60000", "quit"])
    t.check(not any(l.startswith("info") for l in out), "the book answers in standard chess")
    out, _ = session(["uci", chess960_on, "position startpos", "go wtime 2000 btime 2000", "quit"])
    t.check(any(l.startswith("info depth") for l in out) and bestmoves(out), "no book with UCI_Chess960 on")
    os.remove(os.path.join(work, "osprey.ini"))
else:
    print(f"note: no book at {book}; the book check is left out")

# The console: a FEN with Chess960 castling makes a Chess960 game; its move
# list, its moves and divide write and read castling as king onto rook.
out, status = session(["fen 4k3/8/8/8/8/8/8/RK5R w HA - 0 1", "m", "b1a1", "fen", "t",
                       "fen 4k3/8/8/8/8/8/8/RK5R w KQ - 0 1", "b1h1", "fen", "t", "b1c1", "fen", "x"])
t.check(status == 0, f"console exit status {status}")
t.check("1. b1h1   0" in out and "2. b1a1   0" in out, f"castling listed king onto rook: {out[:3]}")
fens = [l for l in out if "/" in l]
t.check(fens == ["4k3/8/8/8/8/8/8/2KR3R b - - 1 1", "4k3/8/8/8/8/8/8/R4RK1 b - - 1 1",
                 "4k3/8/8/8/8/8/8/R1K4R b - - 1 1"], f"castled positions: {fens}")
out, _ = session(["fen r5kr/8/8/8/8/8/8/R5KR w HAha - 0 1", "divide", "new", "m", "x"])
t.check("   g1h1      242584" in out and "   g1a1      225488" in out, "divide writes castling king onto rook")
t.check("total positions is 5651372" in out, "divide total")
t.check(out[-20:] == [l for l in out[-20:] if re.match(r"\d+\. [a-h][1-8][a-h][1-8]   0$", l)]
        and len(out) >= 20, "a new game after the Chess960 one lists the start position's moves")
t.finish()
