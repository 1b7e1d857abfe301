"""The Syzygy tables in UCI searches through the real program: the four
options, loading a path with an "info string" summary, the move and score of
a search of every position of data/syzygy-oracle.txt, its fifty-move counter
read from the FEN (Debian's fathom's answers: bestmove is one of the moves
that keep the best result, also when the search stops at once, and the score
is in the tables' band for a win or a loss, 0 for a draw, a cursed win or a
blessed loss), "tbhits" on the info lines while tables are loaded and nowhere
else, searchmoves among the kept moves, MultiPV showing them first, the
fifty-move rule option on a counter raised by moves, and the search without
tables exactly as before.  A program built without tablebase
support declares no Syzygy option."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import syzygy_oracle  # noqa: E402
from engine import SCORE, TABLE_BOUND, Checks, bestmove, program_path, scores, search, uci_engine, untimed  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
data = os.path.abspath(sys.argv[2])
work = tempfile.mkdtemp()
tables = os.path.join(data, "syzygy")
t = Checks()
OPTIONS = ["option name SyzygyPath type string default <empty>",
           "option name SyzygyProbeDepth type spin default 1 min 1 max 100",
           "option name Syzygy50MoveRule type check default true",
           "option name SyzygyProbeLimit type spin default 7 min 0 max 7"]


def oracle():
    """(fen, wdl, best moves) of every position, the best moves those of the top rank."""
    rows = []
    for fen, wdl, _, _, _, _, ranks in syzygy_oracle.read_data(os.path.join(data, "syzygy-oracle.txt")):
        ranked = dict((r.split(":")[0], int(r.split(":")[1])) for r in ranks.split())
        top = max(ranked.values(), default=0)
        rows.append((fen, wdl, {m for m, r in ranked.items() if r == top}))
    return rows


def last_score(out):
    return (scores(out) or [None])[-1]


e = uci_engine(kestrel, cwd=work)
declared = [l for l in e.lines if l.startswith("option name Syzygy")]
if not declared:
    # A build without the library: no option, and the search as always.
    e.send("quit")
    t.check(e.wait() == 0, "quit")
    t.finish()
    sys.exit(0)
t.check(declared == OPTIONS, f"the Syzygy options: {declared}")
options = [l for l in e.lines if l.startswith("option ")]
t.check(options[-4:] == OPTIONS, "declared after every other option")

# Without tables the search is the engine's as it was: no tbhits anywhere.
plain = {fen: search(e, f"fen {fen}", "go depth 6") for fen, _, _ in oracle()[:6]}
t.check(not any("tbhits" in l for out in plain.values() for l in out), "no tbhits without tables")

e.send(f"setoption name SyzygyPath value {program_path(kestrel, '/nonexistent/folder')}")
e.send("isready")
got = e.read_until("readyok", 30)
t.check(got and got[-2] == "info string Syzygy tables: none" and any("does not exist" in l for l in got),
        f"a folder that does not exist: {got}")
e.send(f"setoption name SyzygyPath value {program_path(kestrel, tables)}")
e.send("isready")
got = e.read_until("readyok", 30)
t.check(got == ["info string Syzygy tables: 35 WDL and 35 DTZ of up to 4 pieces", "readyok"], f"loading: {got}")

# Every position of the oracle, its counter read from the FEN: the move keeps
# the best result, the score says it (with the fifty-move rule a cursed win
# and a blessed loss are draws).
for fen, wdl, kept in oracle():
    for go in ("go depth 5", "go nodes 1"):
        out = search(e, f"fen {fen}", go)
        move = bestmove(out)
        if not kept:
            t.check(move == "0000", f"{fen}: no legal move, bestmove {move}")
            continue
        t.check(move in kept, f"{fen}, {go}: bestmove {move}, the tables keep {sorted(kept)}")
        score = last_score(out)
        if go == "go nodes 1" or score is None:
            continue
        ok = {"Win": score >= TABLE_BOUND, "Loss": score <= -TABLE_BOUND}.get(wdl, score == 0)
        t.check(ok, f"{fen}: {wdl}, score {score}")
        t.check(all(" tbhits " in l for l in out if l.startswith("info depth")), f"{fen}: tbhits on every line")
    # Stopped at once, the move is still one of them.
    out = search(e, f"fen {fen}", "go infinite", release="stop")
    t.check(not kept or bestmove(out) in kept, f"{fen}, go infinite and stop: bestmove {bestmove(out)}")

# searchmoves choose among the kept moves; naming none of them, the best of
# those named (both draw here).
KRKR = "8/8/8/4k3/8/8/4r3/4K2R w - - 0 1"  # only e1e2 wins; e1d1 and e1f1 draw
out = search(e, f"fen {KRKR}", "go depth 5 searchmoves e1d1 e1e2")
t.check(bestmove(out) == "e1e2", f"searchmoves among the kept moves: {bestmove(out)}")
out = search(e, f"fen {KRKR}", "go depth 5 searchmoves e1d1 e1f1")
t.check(bestmove(out) in ("e1d1", "e1f1") and last_score(out) == 0, f"searchmoves of no kept move: {bestmove(out)}")
# A won root plays the moves that come soonest to the next capture or pawn
# move: of the twenty winning moves here, the two king moves after which the
# rook falls soonest (fathom: Black's DTZ 46 after them, 48 to 54 after the
# others).  MultiPV shows them first, then the other moves.
KQKR = "3k4/8/5r2/8/8/8/8/1K5Q w - - 0 1"
e.send("setoption name MultiPV value 30")
out = search(e, f"fen {KQKR}", "go depth 3")
shown = [l.split(" pv ")[1].split()[0] for l in out if l.startswith("info depth 3 ") and " multipv " in l]
t.check(set(shown[:2]) == {"b1b2", "b1c2"} and len(shown) == 24 and bestmove(out) in shown[:2],
        f"KQvKR: the lines {shown}, bestmove {bestmove(out)}")
e.send("setoption name MultiPV value 1")
out = search(e, f"fen {KQKR}", "go depth 6")
t.check(bestmove(out) in ("b1b2", "b1c2"), f"KQvKR: bestmove {bestmove(out)}, the quickest wins b1b2 b1c2")
# MultiPV gives every move its line: the win first, then the two draws.
e.send("setoption name MultiPV value 3")
out = search(e, f"fen {KRKR}", "go depth 6")
lines = {int(l.split(" multipv ")[1].split()[0]): (l.split(" pv ")[1].split()[0], int(SCORE.search(l).group(1)))
         for l in out if l.startswith("info depth 6 ") and " multipv " in l}
t.check(sorted(lines) == [1, 2, 3] and lines[1][0] == "e1e2" and lines[1][1] >= TABLE_BOUND and
        {lines[2], lines[3]} == {("e1d1", 0), ("e1f1", 0)} and bestmove(out) == "e1e2",
        f"MultiPV 3 on KRvKR: lines {lines}, {bestmove(out)}")
e.send("setoption name MultiPV value 1")

# The counter the moves raise: after 92 plies of shuffles the win of the
# queen is a cursed win, a draw while the fifty-move rule counts, a win
# when it does not.
shuffle = " ".join(["h1h2", "e3d3", "h2h1", "d3e3"] * 23)
cursed = f"fen 8/8/8/8/8/4k3/8/4K2Q w - - 0 1 moves {shuffle}"
out = search(e, cursed, "go depth 5")
t.check(last_score(out) == 0, f"a cursed win with Syzygy50MoveRule: score {last_score(out)}")
e.send("setoption name Syzygy50MoveRule value false")
out = search(e, cursed, "go depth 5")
t.check(last_score(out) is not None and last_score(out) >= TABLE_BOUND,
        f"a cursed win without the rule: score {last_score(out)}")
e.send("setoption name Syzygy50MoveRule value true")

# A probe limit of 0 probes nothing: the search is the one without tables.
e.send("setoption name SyzygyProbeLimit value 0")
for fen, out in plain.items():
    again = search(e, f"fen {fen}", "go depth 6")
    t.check([untimed(l) for l in again] == [untimed(l) for l in out], f"{fen}: SyzygyProbeLimit 0 is no tables")
e.send("setoption name SyzygyProbeLimit value 7")
# Unloading ("<empty>") gives the search without tables again.
e.send("setoption name SyzygyPath value <empty>")
e.send("isready")
t.check(e.read_until("readyok", 30) == ["info string Syzygy tables: none", "readyok"], "unloading")
for fen, out in list(plain.items())[:2]:
    again = search(e, f"fen {fen}", "go depth 6")
    t.check([untimed(l) for l in again] == [untimed(l) for l in out], f"{fen}: unloaded is no tables")
e.send("quit")
t.check(e.wait() == 0, "quit")
t.finish()
