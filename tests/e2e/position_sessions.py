"""How "position" lines are read, through the real program: the moves stop at
the first one that is not legal, a FEN may leave out its clock fields, the
castling field may hold its letters in any order and more than once, and a
line's words count however many there are."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Checks, bestmoves, run_session  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp()
t = Checks()

chess960_on = "setoption name UCI_Chess960 value true"


def session(lines, timeout=60):
    return run_session(kestrel, lines, cwd=work, timeout=timeout)


def first_moves(position_lines, options=()):
    """The best move of a depth-1 search after each "position" line."""
    lines = ["uci", *options]
    for p in position_lines:
        lines += [p, "go depth 1"]
    out, _ = session(lines + ["quit"])
    return bestmoves(out)


def sides(position_lines, options=()):
    """The side to move after each "position" line: a search limited to the
    h-pawns' first moves answers with White's or Black's."""
    lines = ["uci", *options]
    for p in position_lines:
        lines += [p, "go depth 1 searchmoves h2h3 h7h6"]
    out, _ = session(lines + ["quit"])
    return ["w" if m == "h2h3" else "b" if m == "h7h6" else m for m in bestmoves(out)]


# ---- a move that leaves the mover's king attacked ends the list ----------------------
# The pinned knight's move is not made, and neither are the moves after it
# (they would be played for the wrong side): White's king moves.
got = first_moves(["position fen 4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1 moves e2c3 e1d1 g8h8"])
t.check(len(got) == 1 and got[0][:2] == "e1", f"the pinned knight's move ends the moves: {got}")
# The moves before it stay made: the pinned knight's move ends the list, and
# the move after it is not played for the side that tried it.
got = sides(["position startpos moves e2e3 d7d6 f1b5 b8c6 a2a3 c6e5 a7a6",
             "position startpos moves e2e3 d7d6 f1b5 b8c6 a2a3 a7a6",
             "position startpos moves d2d3 e7e6 b1c3 f8b4 c3e4 a2a3"])
t.check(got == ["b", "w", "w"], f"the moves before an illegal one stay made: {got}")

# ---- FENs without their clock fields -------------------------------------------------
# Four or five fields set the position (the previous one is not kept), with
# or without moves after them; seven tokens or more read as before (the
# first six, and "moves" only right after them); fewer than four fields are
# no FEN, and the start position is set.
lone = "7k/8/8/8/8/8/8/K7"  # White's king a1, Black's h8
after_e4 = "position startpos moves e2e4"
cases = [([after_e4, f"position fen {lone} w - -"], "a1"),
         ([after_e4, f"position fen {lone} w - - 0"], "a1"),
         ([f"position fen {lone} w - - moves a1b1"], "h8"),
         ([f"position fen {lone} w - - 9 MOVES a1b1 h8g8"], "b1"),
         (["position fen 4k3/8/8/8/8/8/8/4K2R w K - moves e1g1"], "e8"),
         ([f"position fen {lone} w - - 0 1 moves a1b1"], "h8"),
         ([f"position fen {lone} w - - 0 1 x moves a1b1"], "a1"),
         ([after_e4, f"position fen {lone} w -"], "start")]
lines = ["uci"]
for setup, _ in cases:
    lines += setup + ["go depth 1"]
out, _ = session(lines + ["quit"])
got = bestmoves(out)
wanted = [square for _, square in cases]
t.check(len(got) == len(cases) and [m[:2] for m in got[:-1]] == wanted[:-1] and got[-1][1] in "12"
        and got[-1][:2] != "a1", f"FENs of three to seven fields: {got}, wanted {wanted}")

# ---- castling letters in any order, repeated, or more than two a colour --------------
# Each letter gives its right unless the board contradicts it or an earlier
# letter gave that right; the moves that use the rights are played.
board = "r3k2r/p6p/8/8/8/8/P6P/R3K2R"
chess960 = [("HH", "e1h1", "b"), ("HH", "e1a1", "w"), ("hH", "e1h1 e8h8 a1b1", "b"),
            ("qK", "e1h1 e8a8 a1b1", "b"), ("qK", "e1h1 e8h8", "b"), ("KQkqA", "e1a1 e8h8 d1d2", "b"),
            ("HAhaA", "e1a1 e8a8 h1g1", "b"), ("HFAhfa", "e1a1 e8a8 h1g1", "b"), ("KKkq", "e1h1 e8a8 a1b1", "b"),
            ("KKkq", "e1a1", "w")]
got = sides([f"position fen {board} w {field} - 0 1 moves {m}" for field, m, _ in chess960], [chess960_on])
t.check(got == [side for _, _, side in chess960], f"Chess960 castling fields: {got}")
got = first_moves(["position fen 4k3/8/8/8/8/8/8/4K2R w HH - 0 1"], [chess960_on])
t.check(len(got) == 1 and got[0][:2] in ("e1", "h1"), f"HH is no start position: {got}")
standard = [("KK", "e1g1", "b"), ("KK", "e1c1", "w"), ("KKkq", "e1g1 e8c8 a1b1", "b"),
            ("qK", "e1g1 e8c8 a1b1", "b"), ("kK", "e1g1 e8g8 a1b1", "b"), ("QKQ", "e1c1 e8g8", "b"),
            ("KQkqA", "e1c1 e8g8 d1d2", "b"), ("KXkq", "e2e4", "b")]
got = sides([f"position fen {board} w {field} - 0 1 moves {m}" for field, m, _ in standard])
t.check(got == [side for _, _, side in standard], f"standard castling fields: {got}")

# The console reads the field the same way and writes the rights it gives;
# a character that is no castling letter still makes the FEN unreadable.
fields = {"HH": "K", "hH": "Kk", "qK": "Kq", "KQkqA": "KQkq", "HAhaA": "KQkq", "HFAhfa": "KQkq", "KKkq": "Kkq",
          "KK": "K", "kqKQ": "KQkq"}
lines = []
for field in fields:
    lines += [f"fen {board} w {field} - 0 1", "fen"]
out, status = session(lines + ["fen 4k3/8/8/8/8/8/8/4K2R w HH - 0 1", "fen", f"fen {board} w KX - 0 1", "fen", "x"])
t.check(status == 0, f"console exit status {status}")
t.check(out == [f"{board} w {rights} - 0 1" for rights in fields.values()]
        + ["4k3/8/8/8/8/8/8/4K2R w K - 0 1", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"],
        f"console castling fields: {out}")

# ---- long lines: every word counts ---------------------------------------------------
# Every move of a line counts, past the 1021st: 1022 moves leave White to
# move.  The game's record cap stays: of 1872 moves the last is refused.
shuffle = " g1f3 g8f6 f3g1 f6g8"
got = sides(["position startpos moves" + shuffle * 255 + " e2e4 e7e5",
             "position startpos moves" + shuffle * 467 + " e2e4 e7e5 d2d4",
             "position startpos moves" + shuffle * 467 + " e2e4 e7e5 d2d4 d7d5"])
t.check(got == ["w", "b", "b"], f"long move lists: {got}")
# The longest line the engine keeps (16383 characters) is read to its end:
# the last "depth" of the "go" line counts.
go = "go depth 2" + " x" * 8181 + " xx" + " depth 1"
t.check(len(go) == 16383, f"the go line has {len(go)} characters")
out, _ = session(["uci", "position startpos", go, "quit"])
depths = [l.split()[2] for l in out if l.startswith("info depth")]
t.check(bestmoves(out) and set(depths) == {"1"}, f"the last word of a long line counts: depths {depths}")

t.finish()
