"""UCI sessions piped into the real program."""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Checks, bestmoves, network_file, run_session, uci_engine  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp()
t = Checks()


def session(lines, timeout=60):
    """Runs a whole session written at once; returns (output lines, exit status)."""
    return run_session(kestrel, lines, cwd=work, timeout=timeout)


# Identification, readiness, new game, quit.
out, status = session(["UCI", "isready", "ucinewgame", "quit"])
# The endgame tables' options last, where the program can read tables
# (tests/e2e/syzygy_search.py checks them).
tables = [l for l in out if l.startswith("option name Syzygy")]
t.check(tables == [] or out[-3 - len(tables):-3] == tables, f"the Syzygy options last: {out}")
out = [l for l in out if l not in tables]
# The specified lines first, in order; the further options after them.
t.check(out == ["id name Osprey 3.25", "id author Tarnwick",
                "option name Hash type spin default 256 min 8 max 65536",
                "option name Ponder type check default true",
                "option name Threads type spin default 1 min 1 max 256",
                "option name MultiPV type spin default 1 min 1 max 256",
                "option name Clear Hash type button",
                "option name Move Overhead type spin default 0 min 0 max 5000",
                "option name OwnBook type check default true",
                "option name BookFile type string default c:/Projects/books/KVOPEN.bin",
                "option name UCI_Chess960 type check default false",
                "option name UCI_LimitStrength type check default false",
                "option name UCI_Elo type spin default 1500 min 1000 max 2100",
                "option name Skill Level type spin default 20 min 0 max 20",
                "option name UCI_ShowWDL type check default false",
                "option name Use NNUE type check default false",
                f"option name EvalFile type string default {os.path.basename(network_file())}",
                "uciok", "readyok", "readyok"],
        f"identification block: {out}")
t.check(status == 0, f"quit: exit status {status}")

# Unknown commands and console commands get no reply in UCI mode.
out, status = session(["uci", "d", "x", "stop", "ponderhit", "foo bar", "position", "position nonsense",
                       "setoption name", "go depth", "quit"])
after = out[out.index("uciok") + 1:] if "uciok" in out else out
t.check(after == [l for l in after if l.startswith(("info", "bestmove"))], f"no replies: {after}")
t.check(status == 0, "quit after garbage")

# Positions and moves: the side to move shows in the best move of a short search.
def side_of(move, fen_side):
    return move[1] in "78" if fen_side == "b" else move[1] in "12"

out, _ = session(["uci", "position startpos moves e2e4 e7e5", "go depth 2", "quit"])
t.check(bestmoves(out) and bestmoves(out)[0][1] in "12", f"after e4 e5 White moves: {bestmoves(out)}")
out, _ = session(["uci", "position startpos moves e2e4 e2e4", "go depth 2", "quit"])
t.check(bestmoves(out) and bestmoves(out)[0][1] in "78", f"only the first e2e4 is made: {bestmoves(out)}")
out, _ = session(["uci", "position startpos moves e2e4 e1e2 g1f3", "go depth 2", "quit"])
t.check(bestmoves(out) and bestmoves(out)[0][1] in "78", f"e1e2 is not a move there: {bestmoves(out)}")
# A four-field FEN is read without its clocks, and the moves after it are made.
out, _ = session(["uci", "position fen 4k3/8/8/8/8/8/8/4K2R w K - moves e1g1", "go depth 1", "quit"])
t.check(bestmoves(out) and bestmoves(out)[0][:2] == "e8", f"four-field fen: {bestmoves(out)}")
# A FEN the engine cannot play gives the start position.
out, _ = session(["uci", "position fen 8/8/8/8/8/8/8/8 w - - 0 1", "go depth 1", "quit"])
t.check(bestmoves(out) and bestmoves(out)[0][1] in "12", f"invalid fen: {bestmoves(out)}")

# go depth 5: five iterations.
out, _ = session(["uci", "position startpos", "go depth 5", "quit"])
depths = [int(m.group(1)) for l in out for m in [re.match(r"info depth (\d+) ", l)] if m]
t.check(depths and max(depths) == 5, f"go depth 5 reached {max(depths) if depths else None}")
pv = [l for l in out if " pv " in l]
t.check(all(l.endswith(" ") for l in pv), "info pv lines end with a space")
t.check(all(re.match(r"info depth \d+ seldepth \d+ score cp -?\d+ hashfull \d+ nodes \d+ nps \d+ time \d+ pv ", l)
            for l in pv), "info line format")
t.check(re.match(r"bestmove [a-h][1-8][a-h][1-8][nbrq]?( ponder [a-h][1-8][a-h][1-8][nbrq]?)?$",
                 [l for l in out if l.startswith("bestmove")][0]) is not None, "bestmove format")

# Every keyword of go.
for go in ["go movetime 300", "go wtime 3000 btime 3000 winc 100 binc 100", "go wtime 2000 btime 2000 movestogo 5",
           "go depth 3 nodes 100 searchmoves e2e4", "go btime 500 wtime -1000", "go movetime"]:
    out, status = session(["uci", "position startpos moves e2e4", go, "quit"], timeout=30)
    t.check(len(bestmoves(out)) == 1 and status == 0, f"{go}: {bestmoves(out)} status {status}")

# A mate in one scores 32766 and ends the search.
out, _ = session(["uci", "position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "go depth 30", "quit"])
t.check("bestmove a1a8" in out, f"mate in one: {bestmoves(out)}")
t.check(any(" score cp 32766 " in l for l in out), "mate score 32766")

# No legal move: "bestmove 0000" rather than nothing.
out, _ = session(["uci", "position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "go movetime 100",
                  "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "go depth 3", "isready", "quit"])
t.check(bestmoves(out) == ["0000", "0000"] and out[-1] == "readyok", f"no legal move: {out}")

# Interactive sessions.
def engine():
    return uci_engine(kestrel, cwd=work, timeout=10)

# go infinite: no bestmove until stop; isready is answered at once while it runs.
e = engine()
e.send("position startpos")
e.send("go infinite")
early = e.quiet_for(1.0)
t.check(not any(l.startswith("bestmove") for l in early), "infinite search printed bestmove before stop")
e.send("isready")
got = e.read_until("readyok", 5)
t.check(got is not None, "isready during an infinite search is answered")
e.send("stop")
got = e.read_until("bestmove", 10)
t.check(got is not None, "stop ends the infinite search")
e.send("isready")
t.check(e.read_until("readyok", 5) is not None, "engine ready after stop")
e.send("quit")
t.check(e.wait() == 0, "quit after an infinite search")

# Mate position searched infinitely: bestmove 0000 only after stop.
e = engine()
e.send("position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1")
e.send("go infinite")
t.check(not any(l.startswith("bestmove") for l in e.quiet_for(0.5)), "no bestmove before stop (mated)")
e.send("stop")
got = e.read_until("bestmove", 5)
t.check(got is not None and got[-1] == "bestmove 0000", f"bestmove 0000 after stop: {got}")
e.send("quit")
e.wait()

# quit during an infinite search: stops it, prints bestmove, ends with 0.
e = engine()
e.send("position startpos")
e.send("go infinite")
e.quiet_for(0.5)
e.send("quit")
got = e.read_until("bestmove", 10)
t.check(got is not None, "quit during a search prints bestmove")
t.check(e.wait(10) == 0, "quit during a search ends with status 0")

# Lines that arrive during a depth-limited search are handled after it, in order.
e = engine()
e.send("position startpos")
e.send("go depth 9")
e.send("position startpos moves e2e4")
e.send("go depth 1")
e.send("quit")
got = e.read_until("bestmove", 60)
got2 = e.read_until("bestmove", 60)
t.check(got is not None and got2 is not None and got2[-1].split()[1][1] in "78",
        f"queued position and go handled after the search: {got2[-1:] if got2 else None}")
t.check(e.wait(10) == 0, "queued quit ends the program")

# Pondering: no bestmove while pondering; ponderhit turns it into a timed search.
e = engine()
e.send("position startpos moves e2e4")
e.send("go ponder wtime 2000 btime 2000")
t.check(not any(l.startswith("bestmove") for l in e.quiet_for(1.5)), "no bestmove while pondering")
e.send("ponderhit")
got = e.read_until("bestmove", 10)
t.check(got is not None, "ponderhit leads to a bestmove on the clock")
e.send("go ponder wtime 60000 btime 60000")
e.quiet_for(0.3)
e.send("stop")
t.check(e.read_until("bestmove", 10) is not None, "stop ends pondering")
e.send("quit")
e.wait()

# Four threads: the main thread alone reports; stop waits for the helpers.
e = engine()
e.send("setoption name Threads value 4")
e.send("position startpos")
e.send("go depth 9")
got = e.read_until("bestmove", 120)
t.check(got is not None, "four-thread depth search ends")
if got:
    depths = [int(l.split()[2]) for l in got if l.startswith("info depth") and " pv " in l]
    t.check(depths == sorted(depths) and depths[-1] == 9, f"one main search reports: {depths}")
e.send("go infinite")
e.quiet_for(1.0)
e.send("stop")
t.check(e.read_until("bestmove", 20) is not None, "stop ends a four-thread infinite search")
e.send("isready")
t.check(e.read_until("readyok", 10) is not None, "ready after the helpers are gone")
e.send("quit")
t.check(e.wait(20) == 0, "quit after four-thread searches")

# Options and the log.
with open(os.path.join(work, "osprey.ini"), "w") as f:
    f.write("[Osprey]\nlog-file=true\nbook-enable=false\n")
out, status = session(["uci", "setoption name Hash value 100", "setoption name Hash value 2000",
                       "setoption name hash value abc", "setoption name Threads value 9",
                       "setoption name Threads value 0", "setoption name Threads", "setoption name Clear Hash",
                       "setoption name Ponder value false", "isready", "go depth 2", "quit"])
log = open(os.path.join(work, "osprey.log")).read().splitlines()
stamp = re.compile(r"^\d\d:\d\d:\d\d\.\d\d\d ")
notes = [l.split(" ", 1)[1] for l in log if stamp.match(l)]
t.check([n for n in notes if n.startswith(("Hash", "Number"))] ==
        ["Hash table size set to 64 Mb.", "Hash table size set to 1024 Mb.", "Hash table size set to 8 Mb.",
         "Number of threads is set to 9.", "Number of threads is set to 1."], f"option log lines: {notes}")
t.check("<setoption name Hash value 100" in notes, "received lines are logged")
t.check(">id name Osprey 3.25" in notes and "uciok" in log, "the identification block is logged")
t.check(any(n.startswith(">bestmove") for n in notes) and any(n.startswith(">info depth") for n in notes),
        "bestmove and info lines are logged")
t.check(">readyok" in notes, "readyok is logged like every line printed")
os.remove(os.path.join(work, "osprey.ini"))

# End of input inside the protocol ends with status 1.
out, status = session(["uci", "isready"])
t.check(status == 1, f"end of input: status {status}")

# Output nobody reads any more ends the program with status 1 at once, even
# in the middle of a search that would not otherwise end.
if kestrel.endswith("-wine"):  # the Windows program, started through its wine launcher
    e = engine()
    e.proc.stdout.close()
    e.send("position startpos")
    e.send("go infinite")
    t.check(e.wait(60) == 1, "output without a reader ends the program with status 1")

t.finish()
