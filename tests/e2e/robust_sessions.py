"""Hostile and awkward input, the clock and the threads, through the real
program: every session must get a defined answer and leave no interface
waiting.  Timeouts here only catch hangs; no check measures speed."""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Checks, Engine, bestmoves, run_session, uci_engine, untimed  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp()
t = Checks()


def engine():
    return uci_engine(kestrel, cwd=work)


def search_lines(out):
    """The info lines without their time and speed, which vary from run to run."""
    return [untimed(l) for l in out if l.startswith(("info", "bestmove"))]


# ---- the hash table after a search on several threads --------------------------------
# A new game empties the table whatever its count of used entries says, so the
# search after it is that of a fresh engine.
fresh, _ = run_session(kestrel, ["uci", "position startpos", "go depth 1", "quit"], cwd=work)
for threads in (2, 4):
    out, status = run_session(kestrel, ["uci", f"setoption name Threads value {threads}", "position startpos",
                                        "go depth 1", "ucinewgame", "setoption name Threads value 1",
                                        "position startpos", "go depth 1", "quit"], cwd=work)
    after = out[out.index("readyok") + 1:] if "readyok" in out else out
    t.check(search_lines(after) == search_lines(fresh),
            f"Threads {threads}: the search after ucinewgame differs from a fresh engine's:\n"
            f"{search_lines(after)}\n{search_lines(fresh)}")

# The info lines of a search on several threads count every thread's nodes so
# far: never the 1 of a count that the helpers' batches have not reached, and
# never fewer than the line before.
for threads in (2, 4):
    out, _ = run_session(kestrel, ["uci", f"setoption name Threads value {threads}", "position startpos",
                                   "go depth 6", "quit"], cwd=work)
    nodes = [int(m.group(1)) for l in out for m in [re.search(r" nodes (\d+) ", l)] if m]
    t.check(nodes and nodes[0] >= 2, f"Threads {threads}: first info line counts {nodes[:1]} nodes")
    t.check(nodes == sorted(nodes), f"Threads {threads}: node counts go down: {nodes}")

# ---- depth limits --------------------------------------------------------------------
# Depths below 1 count as 1: the search of "go depth 1", without waiting for
# "stop".
one, _ = run_session(kestrel, ["uci", "position startpos", "go depth 1", "quit"], cwd=work)
for depth in ("0", "-1", "-2147483648", "-99999999999"):
    out, status = run_session(kestrel, ["uci", "position startpos", f"go depth {depth}"], cwd=work, timeout=30)
    t.check(search_lines(out) == search_lines(one), f"go depth {depth} searches as depth 1: {search_lines(out)}")
# Depths above the iteration limit count as the limit: the search runs on
# until "stop", and no depth overflows (the sanitizer builds report that on
# standard error).
for depth in ("96", "97", "1073741824", "2147483647", "99999999999"):
    e = engine()
    e.send("position startpos")
    e.send(f"go depth {depth}")
    early = e.quiet_for(0.5)
    e.send("stop")
    got = e.read_until("bestmove", 30)
    t.check(not bestmoves(early) and got is not None, f"go depth {depth}: runs until stop")
    e.send("quit")
    t.check(e.wait(30) == 0, f"go depth {depth}: quit")
    err = e.proc.stderr.read().decode(errors="replace")
    t.check(err == "", f"go depth {depth}: standard error: {err[:2000]}")

# ---- huge clock values ----------------------------------------------------------------
# The allotment saturates; the search runs on its (long) clock until "stop".
for go in ("go wtime 2147483647 winc 2147483647 movestogo 2", "go wtime 2147483647 btime 2147483647 winc "
           "2147483647 binc 2147483647 movestogo 1", "go wtime 2147483647 winc 2147483647",
           "go movetime 2147483647"):
    e = engine()
    e.send("position startpos")
    e.send(go)
    early = e.quiet_for(0.5)
    e.send("stop")
    got = e.read_until("bestmove", 30)
    t.check(not bestmoves(early) and got is not None, f"{go}: answers stop")
    e.send("quit")
    e.wait(30)
    err = e.proc.stderr.read().decode(errors="replace")
    t.check(err == "", f"{go}: standard error: {err[:2000]}")

# ---- input during a timed search ------------------------------------------------------
# "stop" ends it and plays the move found, "isready" is answered at once,
# "quit" ends the search and then the program; other lines wait until the
# search has answered, in order.
for go in ("go movetime 600000", "go wtime 600000 btime 600000", "go wtime 600000 btime 600000 movestogo 1",
           "go wtime 600000 btime 600000 winc 5000 binc 5000"):
    for threads in (1, 3):
        what = f"{go}, Threads {threads}"
        e = engine()
        e.send(f"setoption name Threads value {threads}")
        e.send("position startpos")
        e.send(go)
        e.quiet_for(0.3)
        e.send("isready")
        got = e.read_until("readyok", 30)
        t.check(got is not None and not bestmoves(got), f"{what}: isready answered during the search")
        e.send("position startpos moves e2e4")  # kept for after the search
        e.send("stop")
        got = e.read_until("bestmove", 30)
        t.check(got is not None and re.match(r"bestmove [a-h][1-8][a-h][1-8]", got[-1]) is not None
                and got[-1].split()[1][1] in "12", f"{what}: stop plays White's move: {got[-1:] if got else None}")
        e.send("go depth 1")
        got = e.read_until("bestmove", 30)
        t.check(got is not None and got[-1].split()[1][1] in "78",
                f"{what}: the position sent during the search is set after it: {got[-1:] if got else None}")
        e.send(go)
        e.quiet_for(0.3)
        e.send("quit")
        got = e.read_until("bestmove", 30)
        t.check(got is not None, f"{what}: quit during the search prints its bestmove")
        t.check(e.wait(30) == 0, f"{what}: quit during the search ends with status 0")

# ---- a depth limit together with a clock ----------------------------------------------
# Whichever limit comes first ends the search: here the clock, long before
# the depth.  The generous timeout only catches a search left to run.
for go in ("go movetime 200 depth 40", "go wtime 1000 btime 1000 depth 30", "go depth 60 wtime 500 btime 500 "
           "winc 10 binc 10", "go movetime 100 depth 2147483647"):
    e = engine()
    e.send("position startpos")
    e.send(go)
    got = e.read_until("bestmove", 60)
    t.check(got is not None, f"{go}: answers on its clock without stop")
    e.send("quit")
    e.wait(30)
# And here the depth, long before the clock.
out, _ = run_session(kestrel, ["uci", "position startpos", "go depth 3 movetime 600000", "quit"], cwd=work,
                     timeout=60)
depths = [int(m.group(1)) for l in out for m in [re.match(r"info depth (\d+) ", l)] if m]
t.check(bestmoves(out) and max(depths) == 3, f"go depth 3 movetime 600000 ends at depth 3: {depths}")

# ---- a stop behind a queue of lines ---------------------------------------------------
# Every waiting line is read at each check, so "stop" after 3000 queued lines
# still ends the search at once (the timeout only catches a search that reads
# one line per check); each "isready" among them is answered.
for threads in (1, 2):
    e = engine()
    e.send(f"setoption name Threads value {threads}")
    e.send("position startpos")
    e.send("go infinite")
    e.quiet_for(0.2)
    e.proc.stdin.write(b"isready\n" * 1500 + b"nonsense line\n" * 1500 + b"stop\n")
    e.proc.stdin.flush()
    got = e.read_until("bestmove", 20)
    t.check(got is not None, f"Threads {threads}: stop behind 3000 queued lines ends the search")
    t.check(got is not None and got.count("readyok") == 1500,
            f"Threads {threads}: every queued isready is answered: {got.count('readyok') if got else None}")
    e.send("isready")
    t.check(e.read_until("readyok", 30) is not None, f"Threads {threads}: ready after the queue")
    e.send("quit")
    e.wait(30)

# ---- a last line without a newline ----------------------------------------------------
# It is read as a line; then the input has ended (status 1), or "quit" ends
# the program (status 0).
for text, wanted, status_wanted in [
        (b"uci\nposition startpos\ngo depth 2", "bestmove", 1),
        (b"uci\nposition startpos moves e2e4\ngo movetime 100", "bestmove", 1),
        # A search that ends by itself answers before the end of input ends
        # the program; one that waits for "stop" ends with it.
        (b"uci\nposition startpos\ngo depth 9\n", "bestmove", 1),
        (b"uci\nposition startpos\ngo wtime 2000 btime 2000\n", "bestmove", 1),
        (b"uci\nposition startpos\ngo infinite\n", "uciok", 1),
        (b"uci\nisready", "readyok", 1),
        (b"uci\r\nisready\r", "readyok", 1),
        (b"uci\nquit", "uciok", 0)]:
    p = subprocess.run([kestrel], input=text, capture_output=True, cwd=work, timeout=60)
    lines = p.stdout.decode(errors="replace").splitlines()
    t.check(any(l.startswith(wanted) for l in lines) and p.returncode == status_wanted,
            f"{text!r}: {lines[-2:]} status {p.returncode}")
    if wanted == "bestmove":
        t.check(lines[-1].startswith("bestmove"), f"{text!r}: the search answers: {lines[-1:]}")

# A "go infinite" queued behind a search that meets the end of input still
# meets it when it runs: the first search answers, then the program ends.
p = subprocess.run([kestrel], input=b"uci\nposition startpos\ngo depth 9\ngo infinite\n", capture_output=True,
                   cwd=work, timeout=60)
lines = p.stdout.decode(errors="replace").splitlines()
t.check(sum(l.startswith("bestmove") for l in lines) == 1 and p.returncode == 1,
        f"a queued go infinite after the end of input: {lines[-2:]} status {p.returncode}")

# ---- a reader of the output that goes away --------------------------------------------
# The session ends with status 1 (as when the input ends), not by a signal.
for threads in (1, 4):
    e = Engine(kestrel, cwd=work)
    e.send("uci")
    e.read_line(30)
    e.proc.stdout.close()
    e.send(f"setoption name Threads value {threads}")
    e.send("position startpos")
    try:
        e.send("go depth 12")
        e.send("isready")
    except BrokenPipeError:
        pass
    status = e.wait(60)
    t.check(status == 1, f"Threads {threads}: output reader gone: exit status {status}")
    err = e.proc.stderr.read().decode(errors="replace")
    t.check(err == "", f"Threads {threads}: output reader gone: standard error: {err[:2000]}")
# The same in the console.
e = Engine(kestrel, cwd=work)
e.send("d")
e.read_line(30)
e.proc.stdout.close()
try:
    for _ in range(5):
        e.send("d")
except BrokenPipeError:
    pass
status = e.wait(60)
t.check(status == 1, f"console: output reader gone: exit status {status}")

t.finish()
