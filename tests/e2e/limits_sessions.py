"""The largest thread counts and table sizes through the real program: a
table the system cannot give is refused with an "info string", the engine
keeps the table it had and goes on answering; 64 threads search, stop and end
cleanly, and their move is legal."""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chess_rules  # noqa: E402
from engine import Checks, run_session, uci_engine, untimed  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp()
t = Checks()


def search_lines(out):
    return [untimed(l) for l in out if l.startswith(("info depth", "bestmove"))]


def available_memory():
    """MemAvailable in bytes, or None."""
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


# ---- a table the system cannot give ----------------------------------------------------
with open(os.path.join(work, "osprey.ini"), "w") as f:
    f.write("[Osprey]\nlog-file = true\nbook-enable = false\n")
largest = 65536 << 20
memory = available_memory()
if memory is not None and memory >= largest + largest // 4:
    print(f"note: {memory >> 20} MB available: a 65536 MB table may be given, the refusal is not checked")
else:
    fresh, _ = run_session(kestrel, ["uci", "position startpos", "go depth 8", "quit"], cwd=work)
    out, status = run_session(kestrel, ["uci", "setoption name Hash value 65536", "isready", "position startpos",
                                        "go depth 8", "isready", "setoption name Hash value 16", "isready", "quit"],
                              cwd=work, timeout=120)
    note = "info string Hash 65536 MB is more than the system can give now: the table stays at 256 MB"
    t.check(out.count(note) == 1, f"the refusal is told once: {[l for l in out if l.startswith('info string')]}")
    t.check(note in out and out.index(note) < out.index("readyok"), "the refusal comes before readyok")
    # The search is the one a fresh engine makes with its 256 MB table.
    t.check(search_lines(out) == search_lines(fresh) and search_lines(fresh),
            f"the search after the refusal: {search_lines(out)[-2:]}, fresh: {search_lines(fresh)[-2:]}")
    t.check(out.count("readyok") == 3 and out[-1] == "readyok", f"every isready is answered: {out[-3:]}")
    t.check(status == 0, f"quit after the refusal: exit status {status}")
    log = open(os.path.join(work, "osprey.log")).read().splitlines()
    notes = [l.split(" ", 1)[1] for l in log if re.match(r"^\d\d:\d\d:\d\d\.\d\d\d ", l)]
    t.check([n for n in notes if n.startswith(("Hash", ">info string"))] ==
            [">" + note, note[len("info string "):], "Hash table size set to 256 Mb.", "Hash table size set to 16 Mb."],
            f"log notes: {[n for n in notes if n.startswith(('Hash', '>info string'))]}")
os.remove(os.path.join(work, "osprey.ini"))

# ---- 64 threads ------------------------------------------------------------------------
moves = ["e2e4", "c7c5", "g1f3", "d7d6"]
position = chess_rules.Position.from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
for m in moves:
    position = position.play(position.parse_uci(m))
e = uci_engine(kestrel, cwd=work, options=[("Threads", 64)])
for go in ["go depth 9", "go movetime 300", "go wtime 2000 btime 2000 winc 20 binc 20", "go infinite"]:
    e.send("position startpos moves " + " ".join(moves))
    e.send(go)
    if go == "go infinite":
        e.quiet_for(0.5)
        e.send("stop")
    got = e.read_until("bestmove", 120)
    t.check(got is not None, f"64 threads, {go}: a bestmove")
    if not got:
        break
    best = got[-1].split()[1]
    t.check(position.parse_uci(best) is not None, f"64 threads, {go}: bestmove {best} is legal")
    nodes = [int(l.split(" nodes ")[1].split()[0]) for l in got if " nodes " in l]
    t.check(nodes == sorted(nodes), f"64 threads, {go}: the node counts rise: {nodes}")
    e.send("isready")
    t.check(e.read_until("readyok", 30) is not None, f"64 threads, {go}: ready after the search")
e.send("quit")
t.check(e.wait(30) == 0, "quit after 64-thread searches: exit status 0")
err = e.proc.stderr.read().decode(errors="replace")
t.check(err == "", f"64 threads: standard error: {err[:2000]}")

t.finish()
