"""Input as awkward interfaces and hostile users deliver it, through the real
program: "quit" behind lines kept during a search, lines that arrive in
pieces, devices and FIFOs as standard input or as the configuration file,
unknown flags, floods of lines during a search, and the clock's resolution.
Every session must get a defined answer and leave no interface waiting.
Timeouts here only catch hangs; no check measures speed."""
import fcntl
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Checks, Engine, bestmoves, run_session, uci_engine  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
windows = kestrel.endswith("-wine")
work = tempfile.mkdtemp()
t = Checks()


def engine():
    return uci_engine(kestrel, cwd=work)


def send_bytes(e, data):
    e.proc.stdin.write(data)
    e.proc.stdin.flush()


def ends_with(e, status, what, timeout=30):
    got = e.wait(timeout)
    t.check(got == status, f"{what}: exit status {got}, expected {status}")


def run(args, data, timeout=60, **kw):
    """The program with `data` as its whole input: (output lines, status, standard error), status None on a hang."""
    try:
        p = subprocess.run([kestrel, *args], input=data, capture_output=True, cwd=work, timeout=timeout, **kw)
    except subprocess.TimeoutExpired:
        return [], None, ""
    return p.stdout.decode(errors="replace").splitlines(), p.returncode, p.stderr.decode(errors="replace")


# ---- "quit" behind lines kept during a search ------------------------------------------
# A "quit" read during a search ends the program once the lines kept before
# it are handled, whatever they are; a search that a kept line starts ends at
# once (one waiting for "stop" too), and nothing after the "quit" is read or
# answered: here neither the "isready" in the same write nor the "uci" sent
# later.
for kept, answers in [("ucinewgame", ["readyok"]), ("position startpos moves e2e4", []),
                      ("setoption name Hash value 16", []), ("no such command", []),
                      ("go depth 30", ["bestmove"]), ("go infinite", ["bestmove"]), ("go ponder", ["bestmove"]),
                      ("go wtime 600000 btime 600000", ["bestmove"])]:
    for go in ("go depth 40", "go infinite"):
        what = f"{go}, then {kept!r} and quit"
        e = engine()
        e.send("position startpos")
        e.send(go)
        e.quiet_for(0.3)
        send_bytes(e, f"{kept}\nquit\nisready\n".encode())
        got = e.read_until("bestmove", 30)
        t.check(got is not None, f"{what}: the search answers")
        time.sleep(0.3)
        try:
            e.send("uci")
            e.close_input()
        except (BrokenPipeError, OSError):
            pass
        status = e.wait(30)
        rest = [l for l in e.quiet_for(1) if not l.startswith("info")]
        t.check(status == 0, f"{what}: exit status {status}, expected 0 (the program went on: {rest[:3]})")
        t.check([l.split()[0] for l in rest] == answers, f"{what}: after the bestmove {rest[:4]}, expected {answers}")
# The same from a file: every line arrives at once, then the end of input.
for kept in ("position startpos moves e2e4", "ucinewgame", "go depth 2", "go infinite"):
    out, status = run_session(kestrel, ["uci", "position startpos", "go depth 20", kept, "quit", "isready"],
                              cwd=work)
    t.check(status == 0, f"file: go depth 20, {kept!r}, quit: exit status {status}, expected 0")
    t.check(out.count("readyok") == (kept == "ucinewgame"), f"file: {kept!r}, quit, isready: {out[-3:]}")

# ---- lines that arrive in pieces -------------------------------------------------------
# A search takes a line only once all of it has arrived: the part that came
# first waits in the reader, the search goes on and answers on its clock, and
# the line is whole when its end comes.  Lines longer than the line buffer
# (16383 characters) and than the reader's own buffer count too.
for first, rest, answer in [(b"isre", b"ady\n", "readyok"), (b"i", b"sready\n", "readyok"),
                            (b"isready\r", b"\n", "readyok"), (b"x" * 20000, b"\nisready\n", "readyok"),
                            (b"position startpos moves " + b"e2e4 " * 30000, b"\nisready\n", "readyok")]:
    what = f"a line in two pieces ({len(first)} + {len(rest)} bytes)"
    e = engine()
    e.send("position startpos")
    e.send("go movetime 200")
    time.sleep(0.05)
    send_bytes(e, first)
    got = e.read_until("bestmove", 10)
    t.check(got is not None, f"{what}: the search answers before the line is complete")
    send_bytes(e, rest)
    got = e.read_until(answer, 30)
    t.check(got is not None and not bestmoves(got), f"{what}: the line is read when complete")
    e.send("quit")
    ends_with(e, 0, what)
# A line in pieces during an infinite search: "stop" ends it once complete,
# and a position line kept in pieces is set whole after the search.
e = engine()
e.send("position startpos")
e.send("go infinite")
time.sleep(0.2)
send_bytes(e, b"position star")
time.sleep(0.2)
send_bytes(e, b"tpos moves e2e4\nst")
early = e.quiet_for(0.5)
send_bytes(e, b"op\n")
got = e.read_until("bestmove", 30)
t.check(not bestmoves(early) and got is not None, "go infinite: stop in pieces ends the search")
e.send("go depth 1")
got = e.read_until("bestmove", 30)
t.check(got is not None and got[-1].split()[1][1] in "78",
        f"go infinite: the position line kept in pieces is set after it: {got[-1:] if got else None}")
e.send("quit")
ends_with(e, 0, "go infinite, lines in pieces")

# ---- a device as standard input --------------------------------------------------------
# The null device is the end of input at once (status 1), as a closed pipe is;
# a disk file is read to its end.  The Windows program is given the device
# itself as its standard input through the relay.
null_env = dict(os.environ, OSPREY_RELAY_INPUT="NUL") if windows else None
with open(os.devnull, "rb") as null:
    out, status, _ = run([], None, timeout=60, stdin=null, env=null_env)
t.check(status == 1 and out == [], f"the null device as standard input: status {status}, output {out[:3]}")
session = os.path.join(work, "session.txt")
with open(session, "wb") as f:
    f.write(b"uci\nposition startpos\ngo depth 3\nisready\n")
file_env = dict(os.environ, OSPREY_RELAY_INPUT="Z:" + session.replace("/", "\\")) if windows else None
with open(session, "rb") as f:
    out, status, _ = run([], None, timeout=60, stdin=f, env=file_env)
t.check(status == 1 and "uciok" in out and bestmoves(out) and out[-1] == "readyok",
        f"a file as standard input: status {status}, output ends {out[-2:]}")

# ---- a device or FIFO as the configuration file ----------------------------------------
# Only a regular file is read as the configuration; anything else is no
# configuration (with a note on standard error), and the engine answers as
# with none.  /dev/stdin would otherwise take the engine's own lines.
if not windows:
    fifo = os.path.join(work, "fifo.ini")
    os.mkfifo(fifo)
    for config in ("/dev/zero", fifo, "/dev/stdin", work, "/dev/null"):
        out, status, err = run([config], b"uci\nisready\nquit\n", timeout=30)
        t.check(status == 0 and "uciok" in out and "readyok" in out,
                f"configuration file {config}: status {status}, output {out[-2:]}")
        t.check(config == "/dev/null" and err == "" or "not a regular file" in err,
                f"configuration file {config}: standard error {err[:200]!r}")
else:
    for config in ("NUL", "Z:\\dev\\zero", "Z:" + work.replace("/", "\\")):
        out, status, err = run([config], b"uci\nisready\nquit\n", timeout=60)
        t.check(status == 0 and "uciok" in out and "readyok" in out,
                f"configuration file {config}: status {status}, output {out[-2:]}")

# ---- unknown flags ---------------------------------------------------------------------
# An argument that starts with "--" and is no flag of the program prints the
# usage on standard error and ends with status 2, without reading input;
# other arguments name the configuration file.
for flag in ("--bogus", "--", "--helpme", "--version=2"):
    e = Engine(kestrel, args=[flag], cwd=work)  # the input stays open: a program that reads it waits
    status = e.wait(30)
    out = e.proc.stdout.read().decode(errors="replace")
    err = e.proc.stderr.read().decode(errors="replace")
    t.check(status == 2 and out == "" and "usage: kestrel" in err,
            f"{flag}: status {status}, output {out[:80]!r}, standard error {err[:80]!r}")
    if status is None:
        e.proc.kill()
out, status, err = run(["-x"], b"uci\nquit\n")
t.check(status == 0 and "uciok" in out and err == "", f"-x names a configuration file: status {status} {err[:80]!r}")
out, status, _ = run(["--HELP"], b"")
t.check(status == 0 and out and out[0].startswith("usage: kestrel"), f"--HELP: status {status}")

# ---- a flood of lines during a search --------------------------------------------------
# The lines kept for after a search are bounded (a few megabytes): past that
# the engine leaves the rest unread, so the writer waits, and reads it once the
# search is over; nothing is lost, and the memory of the kept lines goes back.


def memory_kb(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


flood = b"".join(b"kept line %07d of a flood sent during a search\n" % i for i in range(32 * 1024 * 1024 // 48))
e = engine()
e.send("position startpos")
e.send("isready")
e.read_until("readyok", 30)
pid = e.proc.pid
before = memory_kb(pid, "VmRSS")
e.send("go movetime 10000")
# A search reads its input at its checks, every 16384 nodes, and a pipe of
# 64 KB would hold a slow build (ThreadSanitizer) far below the limit for
# seconds: a pipe of 1 MB lets it reach the limit in a few checks.
try:
    fcntl.fcntl(e.proc.stdin.fileno(), fcntl.F_SETPIPE_SZ, 1 << 20)
except (AttributeError, OSError):
    pass
os.set_blocking(e.proc.stdin.fileno(), False)
written, stuck_since, stuck = 0, None, False
# The 32-bit program under wine reads about 1.5 MB a second, so it may take
# most of 4 seconds to reach the limit: the writer gives it up to 9.
deadline = time.monotonic() + 9
while written < len(flood) and time.monotonic() < deadline:
    try:
        n = os.write(e.proc.stdin.fileno(), flood[written:written + 65536])
        written += n
        stuck_since = None
    except BlockingIOError:
        stuck_since = stuck_since or time.monotonic()
        stuck = time.monotonic() - stuck_since > 1.0
        if stuck:
            break
        time.sleep(0.01)
os.set_blocking(e.proc.stdin.fileno(), True)
t.check(stuck and written < 8 * 1024 * 1024,
        f"flood: the engine read {written} of {len(flood)} bytes during the search and "
        f"{'left' if stuck else 'did not leave'} the writer waiting (at most a few MB are kept)")
got = e.read_until("bestmove", 60)
t.check(got is not None, "flood: the search answers on its clock")


def write_rest():
    rest = memoryview(flood[written:] + b"position startpos moves e2e4\nisready\n")
    try:
        while rest:
            rest = rest[os.write(e.proc.stdin.fileno(), rest):]
    except OSError:
        pass


writer = threading.Thread(target=write_rest)
writer.start()
got = e.read_until("readyok", 300)
writer.join(60)
t.check(got is not None and not bestmoves(got), "flood: every line is read after the search")
e.send("go depth 1")
got = e.read_until("bestmove", 30)
t.check(got is not None and got[-1].split()[1][1] in "78",
        f"flood: the position after the flood is set: {got[-1:] if got else None}")
peak, after = memory_kb(pid, "VmHWM"), memory_kb(pid, "VmRSS")
e.send("quit")
ends_with(e, 0, "flood")
sanitized = any(f"/{b}/" in kestrel for b in ("asan", "tsan"))
if before is not None and peak is not None and not sanitized and not windows:
    t.check(peak - before < 24 * 1024 and after - before < 24 * 1024,
            f"flood: memory grew from {before} kB to a peak of {peak} kB, {after} kB after")

# ---- the clock's resolution -------------------------------------------------------------
# The search's times come from a clock that counts milliseconds, not one that
# moves in steps of about 16 ms as the Windows timer does: the first
# iterations, a few milliseconds apart, show times a few milliseconds apart.
small_gaps = 0
for _ in range(3):
    out, _ = run_session(kestrel, ["uci", "position startpos", "go depth 9", "quit"], cwd=work)
    times = [int(m.group(1)) for l in out for m in [re.search(r" time (\d+)", l)] if m]
    small_gaps += sum(1 for a, b in zip(times, times[1:]) if 0 < b - a < 10)
t.check(small_gaps >= 2, f"the search's clock moves in steps of 10 ms or more: {small_gaps} smaller steps")

t.finish()
