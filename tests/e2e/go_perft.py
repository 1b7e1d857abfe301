"""The perft count over UCI ("go perft N"): a line "move: count" for each
legal root move, an empty line and "Nodes searched: N", checked against the
known counts of data/perft.epd and data/perft960.epd; answered at once for a
small depth, and a large one answers "isready" meanwhile and ends on "stop"
or "quit" with the moves counted so far."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Checks, uci_engine  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
data = os.path.abspath(sys.argv[2])
t = Checks()
LINE = re.compile(r"^([a-h][1-8][a-h][1-8][nbrq]?): (\d+)$")


def suite(name, most_leaves):
    """(fen, depth, count) of a suite file, each position's deepest count up
    to most_leaves."""
    cases = []
    for text in open(os.path.join(data, name)):
        if text.startswith("#") or ";" not in text:
            continue
        fields = text.strip().split(";")
        counts = [(int(f.split()[0][1:]), int(f.split()[1])) for f in fields[1:]]
        fitting = [c for c in counts if c[1] <= most_leaves]
        if fitting:
            cases.append((fields[0].strip(), *fitting[-1]))
    return cases


def perft(e, depth, timeout=60):
    """The lines of one "go perft" up to its total: ({move: count}, total)."""
    e.send(f"go perft {depth}")
    lines = e.read_until("Nodes searched:", timeout)
    if not t.check(lines is not None, f"go perft {depth}: no total"):
        return {}, None
    moves = {}
    for line in lines[:-2]:
        m = LINE.match(line)
        if t.check(m is not None, f"go perft {depth}: a line that is not a move's count: {line!r}"):
            moves[m.group(1)] = int(m.group(2))
    t.check(lines[-2] == "", f"go perft {depth}: no empty line before the total")
    total = int(lines[-1].split(":")[1])
    t.check(total == sum(moves.values()), f"go perft {depth}: the total is not the moves' sum")
    return moves, total


# Known counts, standard chess and Chess960 (both FEN forms are in the file).
for name, chess960 in (("perft.epd", False), ("perft960.epd", True)):
    e = uci_engine(kestrel, options=[("UCI_Chess960", "true")] if chess960 else [])
    for fen, depth, count in suite(name, 2_000_000):
        e.send(f"position fen {fen}")
        moves, total = perft(e, depth)
        t.check(total == count, f"{fen} depth {depth}: {total}, not {count}")
    e.send("quit")
    t.check(e.wait() == 0, f"{name}: quit")

e = uci_engine(kestrel)
# Depth 1 lists each legal move once; the lines come before the answer to
# the next line, and the position is as before the count.
e.send("position startpos moves e2e4 e7e5")
moves, total = perft(e, 1)
t.check(total == 29 and set(moves.values()) == {1}, f"depth 1: {total} {moves}")
e.send("isready")
t.check(e.read_until("readyok", 10) == ["readyok"], "isready after a small count")
moves, total = perft(e, 3)
t.check(moves.get("g1f3") == 779 and total == 24825, f"after the count the position is the same: {total}")  # as Stockfish counts
# "go perft" without a depth of at least 1 prints nothing.
for line in ("go perft", "go perft 0", "go perft -3", "go perft x"):
    e.send(line)
e.send("isready")
t.check(e.read_until("readyok", 10) == ["readyok"], "go perft without a depth prints nothing")

# A large count answers "isready" while it runs and ends on "stop": the
# total is that of the moves counted, each of which is complete.
e.send("position startpos")
e.send("go perft 9")
time.sleep(0.5)
e.send("isready")
got = e.read_until("readyok", 20)
t.check(got is not None and not any(l.startswith("Nodes searched") for l in got), "isready during a count")
started = time.monotonic()
e.send("stop")
rest = e.read_until("Nodes searched:", 20)
t.check(rest is not None and time.monotonic() - started < 5, "stop ends a count")
if rest:
    counted = [l for l in (got or []) + rest if LINE.match(l)]
    total = int(rest[-1].split(":")[1])
    t.check(total == sum(int(LINE.match(l).group(2)) for l in counted), "after stop the total is the moves'")
    t.check(len(counted) < 20, f"stop ends the count early: {len(counted)} moves")
moves, total = perft(e, 2)
t.check(total == 400, f"a count after a stopped one: {total}")
# "quit" during a count ends the program.
e.send("go perft 9")
time.sleep(0.3)
e.send("quit")
t.check(e.wait(20) == 0, "quit during a count ends the program with status 0")
t.finish()
