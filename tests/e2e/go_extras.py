"""The go limits "nodes", "mate" and "searchmoves" and the MultiPV option,
alone, together and with the clock, in the real program.  Each search is
sent once the answer to the line before it has come, so that no later line
reaches the search's input poll."""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Checks, uci_engine, untimed  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp()
t = Checks()

INFO = re.compile(r"info depth (\d+) seldepth \d+( multipv (\d+))? score cp (-?\d+) hashfull \d+ nodes (\d+) "
                  r"nps \d+ time \d+ pv (.*)$")
START = "startpos"
MATE_IN_TWO = "fen r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1"  # Nf6+ gxf6 Bxf7#
MATE_IN_TWO_SCORE = 32767 - 3
MIDDLE_GAME = "fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"
PINNED = "fen 4k3/8/8/8/4r3/8/4N3/4K3 w - - 0 1"  # the knight on e2 may not move
THREE_MOVES = "fen k7/8/8/8/8/8/8/K7 w - - 0 1"  # Ka2, Kb1, Kb2


class Info:
    def __init__(self, line):
        m = INFO.match(line)
        self.depth, self.line, self.score = int(m.group(1)), int(m.group(3) or 0), int(m.group(4))
        self.nodes, self.pv = int(m.group(5)), m.group(6).split()
        self.move = self.pv[0]


class Result:
    def __init__(self, lines):
        self.lines = lines or []
        self.ended = lines is not None and lines[-1].startswith("bestmove")
        self.infos = [Info(l) for l in self.lines if INFO.match(l)]
        self.best = self.lines[-1].split()[1] if self.ended else None
        # Everything but the speeds and times, which differ from run to run.
        self.text = [untimed(l) for l in self.lines if not l.startswith("info currmove")]

    def depths(self):
        return sorted({i.depth for i in self.infos})


def engine(*options):
    return uci_engine(kestrel, cwd=work, options=options)


def search(e, position, go, release=None, reached=None):
    """Searches after "ucinewgame".  An infinite or pondering search gets
    `release` ("stop" or "ponderhit") once it has printed a line for which
    `reached` (given the line without its times) is true, if given, and then
    no bestmove for a while: a slow machine (a sanitizer's build, say) is not
    stopped before it has come as far as the test needs."""
    e.send("ucinewgame")
    e.read_until("readyok", 30)
    e.send(f"position {position}")
    e.send(go)
    if release is None:
        return Result(e.read_until("bestmove", 120))
    early = []
    while reached is not None:
        line = e.read_line(120 * e.patience)
        if line is None:
            break
        early.append(line)
        if line.startswith("bestmove") or reached(untimed(line)):
            break
    early += e.quiet_for(0.5)
    t.check(not any(l.startswith("bestmove") for l in early), f"{go}: bestmove before {release}")
    e.send(release)
    rest = e.read_until("bestmove", 60)
    return Result(early + rest if rest is not None else None)


def fresh(position, go, *options, release=None, reached=None):
    e = engine(*options)
    r = search(e, position, go, release, reached)
    e.send("quit")
    t.check(e.wait() == 0, f"{go}: exit status after quit")
    return r


# ---- go nodes --------------------------------------------------------------------
# A search stopped at N nodes prints just the lines a deeper search prints
# below N nodes, and none beyond: it neither ends early nor runs on.
deep = fresh(MIDDLE_GAME, "go depth 10")
t.check(deep.ended and len(deep.infos) > 6, f"go depth 10: {deep.lines[-3:]}")
counts = [i.nodes for i in deep.infos]
for at in (len(counts) // 2, len(counts) - 2):
    limit = (counts[at] + counts[at + 1]) // 2
    expected = [l for l, i in zip([x for x in deep.text if x.startswith("info depth")], deep.infos) if i.nodes < limit]
    for go, release in ((f"go nodes {limit}", None), (f"go wtime 600000 btime 600000 nodes {limit}", None),
                        (f"go movetime 600000 nodes {limit}", None), (f"go nodes {limit} depth 30", None),
                        (f"go infinite nodes {limit}", "stop"), (f"go ponder nodes {limit}", "ponderhit")):
        # Infinite and pondering searches end at the limit but answer only
        # once released.
        r = fresh(MIDDLE_GAME, go, release=release, reached=lambda line: line == expected[-1])
        t.check(r.ended, f"{go}: no bestmove")
        t.check([x for x in r.text if x.startswith("info depth")] == expected,
                f"{go}: lines differ from the deeper search's below {limit} nodes:\n" +
                "\n".join(r.text[-3:]) + "\nexpected\n" + "\n".join(expected[-3:]))
        t.check(r.infos and r.best == r.infos[-1].move, f"{go}: bestmove {r.best} is not the last line's move")

# A tiny limit still answers with a legal move; a limit of 0 or none is no limit.
for go in ("go nodes 1", "go nodes 2 depth 5", "go nodes 0 depth 3", "go nodes -7 depth 3", "go depth 3 nodes"):
    r = fresh(START, go)
    t.check(r.ended and re.match(r"[a-h][1-8][a-h][1-8]$", r.best or ""), f"{go}: {r.lines[-2:]}")
    if "depth 3" in go:
        t.check(r.depths() and r.depths()[-1] == 3, f"{go}: depths {r.depths()}")

# The clock or the depth may end the search first.
r = fresh(MIDDLE_GAME, "go movetime 300 nodes 2000000000")
t.check(r.ended, "go movetime 300 nodes 2000000000 ends")
r = fresh(MIDDLE_GAME, "go depth 4 nodes 2000000000")
t.check(r.ended and r.depths()[-1] == 4, f"go depth 4 nodes: depths {r.depths()}")

# With helper threads the count is that of all threads, checked by the main
# search (the helpers may count on a little before a line is printed); the
# helpers stop with the main search.
for threads in (2, 4):
    r = fresh(MIDDLE_GAME, "go nodes 300000", ("Threads", threads))
    t.check(r.ended and r.infos and all(i.nodes <= 450000 for i in r.infos),
            f"Threads {threads}, go nodes 300000: {r.lines[-2:]}")

# ---- go mate ---------------------------------------------------------------------
# The iteration that finds the mate in two is the last one for mate 2 and 3,
# not for mate 1; a mate against the side to move ends nothing.
ref = fresh(MATE_IN_TWO, "go depth 9")
found = min((i.depth for i in ref.infos if i.score == MATE_IN_TWO_SCORE), default=None)
t.check(found is not None, f"go depth 9 finds no mate in two: {ref.lines[-2:]}")
for go, release in (("go mate 2", None), ("go mate 3", None), ("go mate 2 wtime 600000 btime 600000", None),
                    ("go mate 2 movetime 600000", None), ("go mate 1000000 depth 9", None),
                    ("go ponder mate 2", "ponderhit"), ("go infinite mate 2", "stop")):
    r = fresh(MATE_IN_TWO, go, release=release, reached=lambda line: f" score cp {MATE_IN_TWO_SCORE} " in line)
    t.check(r.ended and r.best == "d5f6", f"{go}: bestmove {r.best}")
    t.check(r.depths() and r.depths()[-1] == found and r.infos[-1].score == MATE_IN_TWO_SCORE,
            f"{go}: depths {r.depths()}, the mate is found at depth {found}")
r = fresh(MATE_IN_TWO, "go mate 1 depth 9")
t.check(r.ended and r.depths()[-1] == 9, f"go mate 1 depth 9: depths {r.depths()}")
r = fresh(MATE_IN_TWO + " moves d5f6", "go mate 5 depth 6")  # Black is mated in one
t.check(r.ended and r.depths()[-1] == 6 and r.infos[-1].score == -(32767 - 2),
        f"mated side, go mate 5 depth 6: {r.lines[-2:]}")
# A mate never found: the search reads "stop", and so does one limited by nodes alone.
for go in ("go mate 3", "go nodes 2000000000"):
    r = fresh(MIDDLE_GAME, go, release="stop")
    t.check(r.ended, f"{go} ends on stop")

# ---- go searchmoves --------------------------------------------------------------
cases = [
    # position, go, the moves the search may choose from (None: all)
    (START, "go depth 5 searchmoves e2e4 e2e5 xyz a1a1 g1f3 e2e4", {"e2e4", "g1f3"}),
    (START, "go searchmoves b1a3 depth 5", {"b1a3"}),
    (START, "go wtime 3000 btime 3000 searchmoves h2h3 a2a3", {"h2h3", "a2a3"}),
    (START, "go movetime 300 searchmoves d2d4", {"d2d4"}),
    (START, "go nodes 30000 searchmoves g2g4", {"g2g4"}),
    (PINNED, "go depth 5 searchmoves e2c3 e2g1 e1d1", {"e1d1"}),  # the knight's moves are illegal
    (MATE_IN_TWO, "go mate 2 searchmoves e5f7 c4f7", {"e5f7", "c4f7"}),  # no mate among them: ends at depth 5
]
for position, go, allowed in cases:
    if "mate" in go:
        go += " depth 5"
    r = fresh(position, go)
    t.check(r.ended and r.best in allowed, f"{go}: bestmove {r.best}, allowed {sorted(allowed)}")
    t.check(r.infos and all(i.move in allowed for i in r.infos),
            f"{go}: lines start with {sorted({i.move for i in r.infos})}")

# Only moves the position does not have: every move is searched, as without the keyword.
for position, plain, go in [(START, "go depth 6", "go depth 6 searchmoves e2e5 zz9 e1e2"),
                            (PINNED, "go depth 6", "go searchmoves e2c3 e2c1 depth 6"),
                            (MIDDLE_GAME, "go depth 5", "go searchmoves depth 5")]:
    a, b = fresh(position, plain), fresh(position, go)
    t.check(a.ended and a.text == b.text, f"{go}: differs from {plain}:\n" + "\n".join(b.text[-2:]))

# ---- MultiPV ---------------------------------------------------------------------
def check_lines(r, name, per_depth, allowed=None):
    t.check(r.ended, f"{name}: no bestmove")
    for d in r.depths():
        rows = [i for i in r.infos if i.depth == d]
        t.check([i.line for i in rows] == list(range(1, per_depth + 1)),
                f"{name}: depth {d} prints lines {[i.line for i in rows]}")
        t.check(len({i.move for i in rows}) == len(rows), f"{name}: depth {d} repeats a first move")
        if allowed is not None:
            t.check(all(i.move in allowed for i in rows), f"{name}: depth {d} leaves the searchmoves")
    last_first = [i for i in r.infos if i.line == 1]
    t.check(last_first and r.best == last_first[-1].move, f"{name}: bestmove {r.best} is not line 1's move")


for position, go, options, per_depth, allowed in [
    (START, "go depth 6", [("MultiPV", 3)], 3, None),
    (MIDDLE_GAME, "go depth 7", [("MultiPV", 8)], 8, None),
    (MIDDLE_GAME, "go depth 6", [("multipv", 20)], 20, None),
    (MIDDLE_GAME, "go depth 4", [("MultiPV", 300)], 33, None),  # held within 1 to 256: every legal move
    (THREE_MOVES, "go depth 4", [("MultiPV", 8)], 3, None),  # no more lines than moves
    (START, "go depth 5 searchmoves e2e4 d2d4", [("MultiPV", 3)], 2, {"e2e4", "d2d4"}),
    (START, "go depth 5 searchmoves g1f3", [("MultiPV", 3)], 1, {"g1f3"}),
    (MATE_IN_TWO, "go depth 6", [("MultiPV", 2)], 2, None),
    (MIDDLE_GAME, "go depth 5", [("MultiPV", 3), ("Threads", 3)], 3, None),
]:
    name = f"MultiPV {options}, {position[:20]}, {go}"
    r = fresh(position, go, *options)
    check_lines(r, name, per_depth, allowed)
    t.check(all(re.match(r"info depth \d+ seldepth \d+ multipv \d+ score cp ", l) for l in r.lines if " pv " in l),
            f"{name}: info line format")

# Line 1's score is the best move's: the same mate as without MultiPV.
r = fresh(MATE_IN_TWO, "go depth 6", ("MultiPV", 3))
t.check([i.score for i in r.infos if i.line == 1][-1] == MATE_IN_TWO_SCORE and r.best == "d5f6",
        f"MultiPV 3 on the mate in two: {r.lines[-4:]}")
# With the clock, nodes and mate limits: whatever ends the search, bestmove is
# the move of the last first line printed.
for go in ("go movetime 400", "go wtime 2000 btime 2000", "go nodes 50000", "go nodes 123457", "go mate 2"):
    position = MATE_IN_TWO if "mate" in go else MIDDLE_GAME
    r = fresh(position, go, ("MultiPV", 3))
    t.check(r.ended and [i for i in r.infos if i.line == 1] and r.best == [i for i in r.infos if i.line == 1][-1].move,
            f"MultiPV 3, {go}: bestmove {r.best}, lines {r.lines[-4:]}")
r = fresh(MIDDLE_GAME, "go infinite", ("MultiPV", 2), release="stop")
t.check(r.ended and r.best == [i for i in r.infos if i.line == 1][-1].move, f"MultiPV 2, go infinite: {r.lines[-3:]}")
# Back to one line and a plain go: exactly the output of an engine that never
# had more lines or limits.
e = engine(("MultiPV", 3))
search(e, MIDDLE_GAME, "go depth 5 searchmoves a2a3 h2h3 nodes 5000 mate 1")
e.send("setoption name MultiPV value 1")
a = search(e, MIDDLE_GAME, "go depth 7")
e.send("quit")
e.wait()
b = fresh(MIDDLE_GAME, "go depth 7")
t.check(a.text == b.text and not any(" multipv " in l for l in a.lines), "MultiPV 1 again: today's output")

t.finish()
