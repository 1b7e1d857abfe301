"""The options "Clear Hash" and "Move Overhead", and option names of several
words, through the real program."""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Checks, run_session, untimed  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp()
t = Checks()


def session(lines, timeout=60):
    return run_session(kestrel, ["uci", *lines, "quit"], cwd=work, timeout=timeout)


def searches(out):
    """The lines of each search, without times and speeds, split after each bestmove."""
    result, current = [], []
    for line in out[out.index("uciok") + 1:]:
        current.append(untimed(line))
        if line.startswith("bestmove"):
            result.append(current)
            current = []
    return result


# Clear Hash: the search after it is the search of a fresh engine, line for line.
fresh = searches(session(["position startpos", "go depth 8"])[0])
cleared = searches(session(["position startpos", "go depth 8", "setoption name Clear Hash",
                            "position startpos", "go depth 8"])[0])
kept = searches(session(["position startpos", "go depth 8", "position startpos", "go depth 8"])[0])
t.check(len(fresh) == 1 and len(cleared) == 2 and len(kept) == 2, "one bestmove per search")
if len(fresh) == 1 and len(cleared) == 2 and len(kept) == 2:
    t.check(cleared[1] == fresh[0], f"after Clear Hash: {cleared[1][-2:]} fresh: {fresh[0][-2:]}")
    # Without it the table's entries shorten the second search (the check above has teeth).
    t.check(kept[1] != fresh[0], "a second search without Clear Hash differs from a fresh one")
# The name in any letter case, with a value (ignored: a button has none).
again = searches(session(["position startpos", "go depth 8", "setoption name clear hash value 1",
                          "position startpos", "go depth 8"])[0])
t.check(len(again) == 2 and again[1] == fresh[0], "clear hash in lower case, with a value")

# With Threads 4 the table is cleared (Clear Hash, ucinewgame) or set up (a new
# Hash) on four threads: the search after it, on one thread to be repeatable,
# is again that of a fresh engine.
fresh64 = searches(session(["setoption name Hash value 64", "position startpos", "go depth 8"])[0])
for clearing in (["setoption name Clear Hash"], ["ucinewgame"],
                 ["setoption name Hash value 32", "setoption name Hash value 64"]):
    after = searches(session(["setoption name Hash value 64", "position startpos", "go depth 8",
                              "setoption name Threads value 4", *clearing, "setoption name Threads value 1",
                              "position startpos", "go depth 8"])[0])
    # The second search's lines, less the readyok that ucinewgame prints.
    second = [line for line in after[1] if line != "readyok"] if len(after) == 2 else None
    t.check(len(fresh64) == 1 and second == fresh64[0],
            f"after {clearing} on four threads: {second[-2:] if second else after}")

# Move Overhead (at most 5000) comes off the clock (and off a fixed time per move) before
# the allotment: a search with it is the search of the shorter clock, line for
# line (each is stopped by its clock at the same node count); a clock shorter
# than the overhead leaves one millisecond, and a move.
for overhead, go, same_as in [(5000, "go wtime 5001 btime 5001", "go wtime 1 btime 1"),
                              (3000, "go wtime 9000 btime 3001 movestogo 5", "go wtime 6000 btime 1 movestogo 5"),
                              (4999, "go movetime 5000", "go movetime 1"),
                              (5000, "go wtime 100 btime 100", "go wtime 1 btime 1")]:
    with_overhead = searches(session([f"setoption name Move Overhead value {overhead}", "position startpos moves e2e4",
                                      go])[0])
    shorter = searches(session(["position startpos moves e2e4", same_as])[0])
    t.check(len(with_overhead) == 1 and with_overhead == shorter and with_overhead[0][-1] != "bestmove 0000",
            f"Move Overhead {overhead} with {go}: {with_overhead[0][-2:] if with_overhead else None}, "
            f"{same_as}: {shorter[0][-2:] if shorter else None}")

# The settings in the log; the range is 0 to 5000; the options of one word
# keep their behaviour (a value of several words reads as its number).
with open(os.path.join(work, "osprey.ini"), "w") as f:
    f.write("[Osprey]\nlog-file = true\nbook-enable = false\n")
session(["setoption name Move Overhead value 100", "setoption name move overhead value 9999",
         "setoption name Move Overhead value -5", "setoption name Move Overhead",
         "setoption name Move Overhead value abc", "setoption name Hash value 16 MB",
         "setoption name Threads value 2 3", "setoption name Clear Hash", "isready"])
log = open(os.path.join(work, "osprey.log")).read().splitlines()
notes = [l.split(" ", 1)[1] for l in log if re.match(r"^\d\d:\d\d:\d\d\.\d\d\d ", l)]
t.check([n for n in notes if n.startswith(("Move", "Hash", "Number", "Transposition"))] ==
        ["Move overhead set to 100 ms.", "Move overhead set to 5000 ms.", "Move overhead set to 0 ms.",
         "Move overhead set to 0 ms.", "Hash table size set to 16 Mb.", "Number of threads is set to 2.",
         "Transposition and pawn structure tables cleared."], f"log notes: {notes}")

t.finish()
