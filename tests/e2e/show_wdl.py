"""UCI_ShowWDL through the real program: off by default and then the output
is the engine's without it; on, every line with a score carries "wdl W D L"
right after the score, W + D + L = 1000, a mate gives 1000 0 0 (0 0 1000
for the side mated), a draw the search proves 0 1000 0, and lines without a
score carry none."""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Checks, search, uci_engine, untimed  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp()
t = Checks()
SCORED = re.compile(r"^info depth \d+ seldepth \d+( multipv \d+)? score cp (-?\d+)( wdl (\d+) (\d+) (\d+))? hashfull ")
START = "startpos"
MIDDLE_GAME = "fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"
MATE_IN_ONE = "fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"
MATED = "fen k7/8/1K6/8/8/8/8/7R b - - 0 1"  # Kb8, the only move, and Rh8#
DEAD_DRAW = "fen 8/8/8/4k3/8/8/3NK3/8 w - - 0 1"


def scored(lines):
    """(score, (w, d, l) or None) of each line with a score."""
    rows = []
    for line in lines:
        m = SCORED.match(line)
        if m:
            rows.append((int(m.group(2)), tuple(int(m.group(i)) for i in (4, 5, 6)) if m.group(3) else None))
    return rows


plain = uci_engine(kestrel, cwd=work)
declared = [l for l in plain.lines if "UCI_ShowWDL" in l]
t.check(declared == ["option name UCI_ShowWDL type check default false"], f"declaration: {declared}")
off = {p: search(plain, p, "go depth 7") for p in (START, MIDDLE_GAME)}
t.check(all(not any(" wdl " in l for l in out) for out in off.values()), "no wdl by default")

e = uci_engine(kestrel, cwd=work, options=[("UCI_ShowWDL", "true")])
for position, go in ((START, "go depth 7"), (MIDDLE_GAME, "go depth 8"), (MIDDLE_GAME, "go nodes 200000")):
    out = search(e, position, go)
    rows = scored(out)
    t.check(rows and all(w is not None for _, w in rows), f"{position} {go}: every scored line has wdl")
    t.check(all(sum(w) == 1000 and min(w) >= 0 for _, w in rows if w), f"{position} {go}: shares add up to 1000")
    t.check(not any(" wdl " in l for l in out if not SCORED.match(l)), f"{position} {go}: wdl only with a score")
    # The shares go with the score: a higher score never wins less.
    by_score = sorted({(s, w) for s, w in rows if w})
    t.check(all(a[1][0] <= b[1][0] and a[1][2] >= b[1][2] for a, b in zip(by_score, by_score[1:])),
            f"{position} {go}: shares not monotonic in the score: {by_score}")
    # The rest of each line is the line without the option.
    if go == "go depth 7":
        stripped = [untimed(re.sub(r" wdl \d+ \d+ \d+", "", l)) for l in out]
        t.check(stripped == [untimed(l) for l in off[position]], f"{position}: the lines differ beyond the wdl field")

rows = scored(search(e, MATE_IN_ONE, "go depth 4"))
t.check(rows and rows[-1] == (32766, (1000, 0, 0)), f"mate in one: {rows[-1:]}")
rows = scored(search(e, MATED, "go depth 4"))
t.check(rows and rows[-1] == (-32765, (0, 0, 1000)), f"mated in one move: {rows[-1:]}")
rows = scored(search(e, DEAD_DRAW, "go depth 5"))
t.check(rows and all(r == (0, (0, 1000, 0)) for r in rows), f"a dead draw: {rows}")
e.send("setoption name MultiPV value 3")
out = search(e, MIDDLE_GAME, "go depth 5")
t.check(len([l for l in out if " multipv 3 score cp " in l and " wdl " in l]) == 5, "MultiPV 3: each line has wdl")
# Off again: the engine's plain output.
e.send("setoption name MultiPV value 1")
e.send("setoption name UCI_ShowWDL value false")
again = search(e, MIDDLE_GAME, "go depth 7")
t.check([untimed(l) for l in again] == [untimed(l) for l in off[MIDDLE_GAME]], "UCI_ShowWDL off again: plain output")
for x in (plain, e):
    x.send("quit")
    t.check(x.wait() == 0, "exit status after quit")
t.finish()
