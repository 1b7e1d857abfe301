"""The FEN's clocks through the real program.  The halfmove clock is the
fifty-move counter: without tables a position at 99 whose every quiet move
reaches the fifty-move draw scores 0, and with the Syzygy tables of
data/syzygy a blessed loss plays a drawing move and a cursed win shows as a
draw (Debian's fathom's answers, kept in data/syzygy-oracle.txt).  The
console's "fen" writes the clock and the move number back, counted on by the
moves played; a FEN of four or five fields reads its missing clocks as 0 and
1."""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import syzygy_oracle  # noqa: E402
from engine import SCORE, TABLE_BOUND, Checks, bestmoves, program_path, run_session  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
data = os.path.abspath(sys.argv[2])
work = tempfile.mkdtemp()
tables = os.path.join(data, "syzygy")
t = Checks()
WDL = re.compile(r" wdl (\d+ \d+ \d+) ")


def session(lines, end="quit"):
    """The output of a session (UCI, or the console's ended by "x")."""
    out, status = run_session(kestrel, lines + [end], cwd=work)
    t.check(status == 0, f"exit status {status}")
    return out


def searches(out):
    """The (last score, bestmove) of each search of a session's output."""
    results, score = [], None
    for line in out:
        if m := SCORE.search(line):
            score = int(m.group(1))
        elif line.startswith("bestmove"):
            results.append((score, line.split()[1]))
            score = None
    return results


# ---- the fifty-move rule without tables ----------------------------------------------
# King and rook against king: won at a counter of 0, drawn at 99 (no move
# mates, none captures or moves a pawn), for either side to move, at every
# depth (at depth 1 the quiescence search scores the replies).  A mate in one
# at 99 still counts.
KRK = "8/8/8/4k3/8/8/8/R3K3"
cases = [(f"{KRK} w - - 0 80", "go depth 6", "won"),
         (f"{KRK} w - - 99 80", "go depth 1", 0),
         (f"{KRK} w - - 99 80", "go depth 6", 0),
         (f"{KRK} w - - 99 80", "go movetime 300", 0),
         (f"{KRK} b - - 0 80", "go depth 6", "lost"),
         (f"{KRK} b - - 99 80", "go depth 6", 0),
         ("6k1/8/6K1/8/8/8/8/R7 w - - 99 80", "go depth 4", "mate"),
         # Five fields: the clock read, the move number 1; four: both missing.
         (f"{KRK} w - - 99", "go depth 3", 0),
         (f"{KRK} w - -", "go depth 3", "won")]
lines = ["uci"]
for fen, go, _ in cases:
    lines += ["ucinewgame", f"position fen {fen}", go]
got = searches(session(lines))
t.check(len(got) == len(cases), f"{len(got)} answers to {len(cases)} searches")
for (fen, go, want), (score, move) in zip(cases, got):
    ok = {"won": score is not None and score > 300, "lost": score is not None and score < -300,
          "mate": score == 32766 and move == "a1a8"}.get(want, score == want)
    t.check(ok, f"{fen}, {go}: score {score}, bestmove {move}, expected {want}")

# ---- the Syzygy tables count the counter ---------------------------------------------
oracle = {row[0]: row for row in syzygy_oracle.read_data(os.path.join(data, "syzygy-oracle.txt"))}
BLESSED = "8/8/5K2/2k5/6rP/8/8/8 w - - 99 60"  # fathom: BlessedLoss; only h4h5 loses
CURSED = "6k1/1K6/8/p7/8/8/5R2/8 w - - 100 60"  # fathom: CursedWin, a draw
probe = session(["uci"])
if any(l.startswith("option name SyzygyPath") for l in probe):
    t.check(oracle[BLESSED][1] == "BlessedLoss" and oracle[BLESSED][5] == "h4h5", f"the oracle: {oracle[BLESSED]}")
    t.check(oracle[CURSED][1] == "CursedWin", f"the oracle: {oracle[CURSED]}")
    drawing = set(oracle[BLESSED][4].split())
    lines = ["uci", f"setoption name SyzygyPath value {program_path(kestrel, tables)}", "setoption name UCI_ShowWDL value true"]
    gos = ["go depth 10", "go nodes 1", "go movetime 300"]
    for go in gos:
        lines += ["ucinewgame", f"position fen {BLESSED}", go]
    for go in gos:
        lines += ["ucinewgame", f"position fen {CURSED}", go]
    out = session(lines)
    got = searches(out)
    t.check(len(got) == 2 * len(gos), f"{len(got)} answers to {2 * len(gos)} searches")
    for go, (score, move) in zip(gos, got[:len(gos)]):
        t.check(move in drawing, f"blessed loss, {go}: bestmove {move}, fathom's drawing moves {sorted(drawing)}")
        t.check(score is None or abs(score) < TABLE_BOUND, f"blessed loss, {go}: score {score}")
    for go, (score, move) in zip(gos, got[len(gos):]):
        t.check(score is None or score == 0, f"cursed win, {go}: score {score}")
    shares = [m.group(1) for l in out if (m := WDL.search(l))]
    t.check(shares and "1000 0 0" not in shares and "0 0 1000" not in shares,
            f"neither a won nor a lost wdl at a cursed win or a blessed loss: {sorted(set(shares))}")

    # The console's "tb" ranks the root with the FEN's counter.
    with open(os.path.join(work, "osprey.ini"), "w") as f:
        f.write(f"[Osprey]\nsyzygy-path = {program_path(kestrel, tables)}\n")
    tb = session([f"fen {BLESSED}", "tb", f"fen {CURSED}", "tb"], end="x")
    os.remove(os.path.join(work, "osprey.ini"))
    t.check(len(tb) == 2 and tb[0].startswith("tb: blessed loss, dtz 2,") and "h4h5" not in tb[0]
            and tb[1].startswith("tb: cursed win, dtz 3,"), f"the console's tb: {tb}")

# ---- the console writes both clocks back ---------------------------------------------
# The counter counts on with the moves and a pawn move or a capture resets
# it; the move number goes up after Black's move; a take-back counts back.
# Words after the six fields are left out.
out = session([f"fen {KRK} b - - 98 60", "fen", "e5d5", "fen", "a1a5", "fen", "t", "fen",
               "fen 4k3/8/8/8/8/8/4P3/4K3 w - - 37 12", "e2e4", "fen",
               "fen 4k3/8/8/8/8/8/4P3/4K3 b - - 37 12 trailing words", "fen"], end="x")
want = [f"{KRK} b - - 98 60",
        "8/8/8/3k4/8/8/8/R3K3 w - - 99 61",
        "8/8/8/R2k4/8/8/8/4K3 b - - 100 61",
        "8/8/8/3k4/8/8/8/R3K3 w - - 99 61",
        "4k3/8/8/8/4P3/8/8/4K3 b - e3 0 12",
        "4k3/8/8/8/8/8/4P3/4K3 b - - 37 12"]
t.check(out == want, f"the console's fen: {out}, expected {want}")
t.finish()
