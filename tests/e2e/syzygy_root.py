"""The root of a search that the Syzygy tables rank, through the real
program: with WDL files alone (no DTZ file, or a refused one) the search
plays among the winning moves and no table score comes from below a null
move; a mate the search finds outranks the tables' preference for the
quickest conversion, and "go mate" finds it; searchmoves always bound the
answer, also when the tables would rather play another move; and with
MultiPV above 1 every move gets its line, the tables' best first, each
scored with its own result (Debian's fathom's answers, data/syzygy-oracle.txt
and the lists below)."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chess_rules  # noqa: E402
import syzygy_oracle  # noqa: E402
from engine import SCORE, TABLE_BOUND, TABLE_WIN, Checks, bestmove, program_path, scores, search, uci_engine  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
data = os.path.abspath(sys.argv[2])
work = tempfile.mkdtemp()
tables = os.path.join(data, "syzygy")
t = Checks()
MATE_BOUND = 32767 - 128  # a mate score is at least this in size


def folder_of(name, keep):
    """A scratch copy of the test tables, the files `keep` accepts."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    for entry in sorted(os.listdir(tables)):
        if keep(entry):
            shutil.copyfile(os.path.join(tables, entry), os.path.join(folder, entry))
    return folder


def load(e, folder, summary):
    e.send(f"setoption name SyzygyPath value {program_path(kestrel, folder)}")
    e.send("isready")
    got = e.read_until("readyok", 30)
    t.check(got is not None and f"info string {summary}" in got, f"loading {folder}: {got}")


def last_lines(out):
    """The MultiPV lines of the last depth reported: {line number: (move, score)}."""
    rows = [l for l in out if " multipv " in l and " pv " in l]
    if not rows:
        return {}
    depth = rows[-1].split()[2]
    lines = {}
    for l in rows:
        words = l.split()
        if words[2] == depth:
            lines[int(words[words.index("multipv") + 1])] = (l.split(" pv ")[1].split()[0], int(SCORE.search(l).group(1)))
    return lines


def ends_in_mate(fen, out):
    """Whether the last line reported is a mate: its moves played from fen end in checkmate."""
    lines = [l for l in out if " pv " in l]
    if not lines:
        return False
    pos = chess_rules.Position.from_fen(fen)
    for text in lines[-1].split(" pv ")[1].split():
        pos = pos.play(pos.parse_uci(text))
    return pos.in_check() and not pos.legal_moves()


e = uci_engine(kestrel, cwd=work)
if not any(l.startswith("option name SyzygyPath") for l in e.lines):
    # A build without the library: nothing to rank.
    e.send("quit")
    t.check(e.wait() == 0, "quit")
    t.finish()
    sys.exit(0)

# WDL files alone.  The search probes after captures and pawn moves only,
# never after a null move: in KBNvK White takes nothing, so no table win
# comes from below the root and every line shows the root's own (a probe
# after the null move brought the tables' wins of the wrong distance in).
wdl_only = folder_of("wdl", lambda name: name.endswith(".rtbw"))
load(e, wdl_only, "Syzygy tables: 35 WDL and 0 DTZ of up to 4 pieces")
KBNK = "8/1k6/8/8/8/8/3B2K1/7N w - - 0 1"
out = search(e, f"fen {KBNK}", "go depth 18")
shown = scores(out)
t.check(shown and set(shown) == {TABLE_WIN}, f"KBNvK with WDL files only: scores {sorted(set(shown))}")
t.check(all(" tbhits " in l for l in out if l.startswith("info depth")), "tbhits with WDL files only")

# Without DTZ files the search keeps every winning move and chooses among
# them; a drawn root keeps its drawing moves.  The same with a DTZ file
# refused (cut short): the root is ranked by its WDL file.
oracle = [row for row in syzygy_oracle.read_data(os.path.join(data, "syzygy-oracle.txt")) if row[0].split()[4] == "0"]


def keeps_the_result(label):
    for fen, wdl, _, winning, drawing, losing, _ in oracle:
        if not (winning or drawing or losing):
            continue
        out = search(e, f"fen {fen}", "go depth 6")
        move = bestmove(out)
        if wdl == "Win":
            t.check(move in winning.split(), f"{label}: {fen}: bestmove {move}, the winning moves {winning}")
            t.check(scores(out) and scores(out)[-1] >= TABLE_BOUND, f"{label}: {fen}: a win scores {scores(out)[-1:]}")
        elif wdl == "Draw":
            t.check(move not in losing.split(), f"{label}: {fen}: bestmove {move} loses")


keeps_the_result("WDL files only")
refused = folder_of("refused", lambda name: True)
with open(os.path.join(refused, "KQvKR.rtbz"), "r+b") as f:
    f.truncate(os.path.getsize(os.path.join(refused, "KQvKR.rtbz")) - 64)
load(e, refused, "Syzygy tables: 35 WDL and 34 DTZ of up to 4 pieces")
KQKR = "8/8/8/8/8/2k5/1r6/K2Q4 w - - 0 1"
row = [r for r in oracle if r[0] == KQKR][0]
out = search(e, f"fen {KQKR}", "go depth 8")
t.check(bestmove(out) in row[3].split() and set(scores(out)) <= set(range(TABLE_BOUND, 32767)),
        f"KQvKR with its DTZ file refused: bestmove {bestmove(out)}, scores {sorted(set(scores(out)))}")

load(e, tables, "Syzygy tables: 35 WDL and 35 DTZ of up to 4 pieces")

# A mate outranks the tables' quickest conversion.  The queen wins the rook
# soonest with other moves (DTZ 3), while a5e1 and e1f2 mate in three:
# "go mate 3" answers with the mate, and so does a search that finds it.
MATES = [("1r6/8/8/Q7/8/K7/8/k7 w - - 0 1", "a5e1"), ("8/8/8/3r4/8/8/8/2Q1K2k w - - 0 1", "e1f2")]
for fen, mate in MATES:
    for go in ("go mate 3", "go depth 12"):
        out = search(e, f"fen {fen}", go)
        last = scores(out)[-1] if scores(out) else None
        t.check(bestmove(out) == mate and last is not None and last >= 32767 - 5 and ends_in_mate(fen, out),
                f"{fen}, {go}: bestmove {bestmove(out)}, score {last}, the mate in three {mate}")

# searchmoves bound the answer, whatever the tables prefer: c1c2 and c1b2
# draw here (fathom), c1c5 wins, the king's moves win more slowly than the
# quickest queen moves.
QK = "8/8/8/8/8/1k6/8/2Q1K3 w - - 0 1"
for moves, allowed, result in (("c1c2", {"c1c2"}, "draw"), ("c1c2 c1b2", {"c1c2", "c1b2"}, "draw"),
                               ("c1c2 c1c5", {"c1c5"}, "win"), ("e1d1 e1f1", {"e1d1", "e1f1"}, "win")):
    out = search(e, f"fen {QK}", f"go depth 5 searchmoves {moves}")
    last = scores(out)[-1] if scores(out) else None
    ok = last == 0 if result == "draw" else last is not None and last >= TABLE_BOUND
    t.check(bestmove(out) in allowed and ok, f"searchmoves {moves}: bestmove {bestmove(out)}, score {last}")

# MultiPV: every move its line, the tables' best first.  Here 17 of the 21
# moves win and 4 draw (fathom).
e.send("setoption name MultiPV value 256")
KQK = "8/8/8/8/8/2k5/8/KQ6 w - - 0 1"
WINS = {"a1a2", "b1c1", "b1d1", "b1e1", "b1f1", "b1g1", "b1h1", "b1a2", "b1b2", "b1e4", "b1b5", "b1f5", "b1b6",
        "b1g6", "b1b7", "b1h7", "b1b8"}
DRAWS = {"b1c2", "b1b3", "b1d3", "b1b4"}
out = search(e, f"fen {KQK}", "go depth 4")
lines = last_lines(out)
order = [lines[i][0] for i in sorted(lines)]
t.check(sorted(lines) == list(range(1, 22)) and set(order[:17]) == WINS and set(order[17:]) == DRAWS,
        f"MultiPV 256 on KQvK: lines {order}")
shown = [lines[i][1] for i in sorted(lines)]
t.check(len(shown) == 21 and all(s >= TABLE_BOUND for s in shown[:17]) and all(s == 0 for s in shown[17:]),
        f"MultiPV 256 on KQvK: scores {shown}")
t.check(bestmove(out) == lines.get(1, (None,))[0], f"MultiPV 256 on KQvK: bestmove {bestmove(out)} is line 1's")
# The quickest wins come first: fathom's DTZ after b1b2 and b1c2 is 46 for
# Black, 48 to 54 after the other winning moves.
KQKR_LONG = "3k4/8/5r2/8/8/8/8/1K5Q w - - 0 1"
out = search(e, f"fen {KQKR_LONG}", "go depth 3")
lines = last_lines(out)
t.check(len(lines) == 24 and {lines.get(1, ("",))[0], lines.get(2, ("",))[0]} == {"b1b2", "b1c2"} and
        bestmove(out) in {"b1b2", "b1c2"},
        f"MultiPV 256 on KQvKR: lines {[lines[i] for i in sorted(lines)]}, bestmove {bestmove(out)}")
# Every position of the oracle: each legal move once, in the order of the
# tables' ranks, each scored with its own result.
for fen, wdl, _, winning, drawing, losing, ranks in oracle:
    ranked = dict((r.split(":")[0], int(r.split(":")[1])) for r in ranks.split())
    if not ranked:
        continue
    out = search(e, f"fen {fen}", "go depth 2")
    lines = last_lines(out)
    moves = [lines[i][0] for i in sorted(lines)]
    t.check(sorted(moves) == sorted(ranked) and sorted(lines) == list(range(1, len(ranked) + 1)),
            f"{fen}: MultiPV lines {moves}, legal moves {sorted(ranked)}")
    t.check(all(m in ranked for m in moves) and [ranked.get(m) for m in moves] == sorted(ranked.values(), reverse=True),
            f"{fen}: lines not in the tables' order: {[(m, ranked.get(m)) for m in moves]}")
    for i in sorted(lines):
        move, score = lines[i]
        rank = ranked.get(move, 0)
        ok = score >= TABLE_BOUND if rank >= 900 else score <= -TABLE_BOUND if rank <= -900 else score == 0
        t.check(ok, f"{fen}: line {i} {move} (rank {rank}) scores {score}")
e.send("setoption name MultiPV value 1")

e.send("quit")
t.check(e.wait() == 0, "quit")
shutil.rmtree(work, ignore_errors=True)
t.finish()
