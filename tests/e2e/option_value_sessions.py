"""Option values through the real program.  The value is the text after
"value " as it was written, runs of spaces and all (a folder whose name holds
two spaces), and "value" with nothing after it is the empty string: for
SyzygyPath no tables, as "<empty>" is.  A spin or a check given nothing
keeps what it had, a button applies with any value or none, and a name of
several words matches however its words are spaced."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Checks, program_path, run_session  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
data = os.path.abspath(sys.argv[2])
work = tempfile.mkdtemp()
t = Checks()
with open(os.path.join(work, "osprey.ini"), "w") as f:
    f.write("[Osprey]\nlog-file = true\nbook-enable = false\n")


def session(lines):
    out, status = run_session(kestrel, ["uci", *lines, "quit"], cwd=work)
    t.check(status == 0, f"exit status {status}")
    return out[out.index("uciok") + 1:] if "uciok" in out else out


def log():
    with open(os.path.join(work, "osprey.log"), errors="replace") as f:
        return f.read()


# ---- a string: SyzygyPath --------------------------------------------------------------
# Two tables in a folder whose name holds two spaces; none where one space is.
uci = run_session(kestrel, ["uci", "quit"], cwd=work)[0]
if any(l.startswith("option name SyzygyPath") for l in uci):
    two = os.path.join(work, "my  tables")
    os.mkdir(two)
    for name in ("KQvK.rtbw", "KQvK.rtbz", "KRvK.rtbw", "KRvK.rtbz"):
        shutil.copy(os.path.join(data, "syzygy", name), two)
    loaded = "info string Syzygy tables: 2 WDL and 2 DTZ of up to 3 pieces"
    none = "info string Syzygy tables: none"
    kqk = "position fen 8/8/8/8/8/4k3/8/4K2Q w - - 0 1"
    out = session([f"setoption name SyzygyPath value {program_path(kestrel, two)}", "isready",
                   kqk, "go depth 3",
                   "setoption name SyzygyPath value", "isready",
                   kqk, "go depth 3",
                   f"setoption name syzygypath value {program_path(kestrel, two)}", "isready",
                   "setoption name SyzygyPath value <empty>", "isready"])
    notes = [l for l in out if l.startswith("info string") or l == "readyok"]
    t.check(notes == [loaded, "readyok", none, "readyok", loaded, "readyok", none, "readyok"],
            f"SyzygyPath as written, empty, again and <empty>: {notes}")
    searches = " ".join(out).split("bestmove")
    t.check(len(searches) == 3 and " tbhits " in searches[0] and " tbhits " not in searches[1],
            "tbhits while the tables are loaded, none after the empty value")

# ---- a string: BookFile ----------------------------------------------------------------
# Debian's gnuchess book in a folder of two spaces: its move at once.
gnu = "/usr/share/games/gnuchess/book.bin"
if os.path.exists(gnu):
    books = os.path.join(work, "my  books")
    os.mkdir(books)
    shutil.copy(gnu, books)
    out = session(["setoption name OwnBook value true",
                   f"setoption name BookFile value {program_path(kestrel, os.path.join(books, 'book.bin'))}",
                   "position startpos", "go movetime 2000"])
    t.check([l for l in out if l.startswith("info depth")] == [] and out[-1:] and out[-1].startswith("bestmove"),
            f"BookFile in a folder of two spaces: the book's move at once: {out[-3:]}")
else:
    print(f"SKIP: no Polyglot book at {gnu} (Debian package gnuchess-book)")

# ---- spin and check: an empty value keeps the value ------------------------------------
out = session(["setoption name MultiPV value  3", "setoption name MultiPV value",
               "setoption name UCI_ShowWDL value true", "setoption name UCI_ShowWDL value",
               "position startpos", "go depth 4"])
depth4 = [l for l in out if l.startswith("info depth 4 ")]
t.check(len(depth4) == 3 and all(" wdl " in l for l in depth4),
        f"MultiPV 3 and UCI_ShowWDL on, kept after empty values: {depth4}")
out = session(["setoption name UCI_ShowWDL value true", "setoption name UCI_ShowWDL value  false",
               "position startpos", "go depth 3"])
t.check(out and not any(" wdl " in l for l in out), "UCI_ShowWDL off with two spaces before its value")

# Hash: an empty value sets nothing; a value after two spaces counts.
session(["setoption name Hash value", "setoption name hash value  16"])
t.check(log().count("Hash table size set to") == 1 and "Hash table size set to 16 Mb." in log(),
        "Hash: nothing for an empty value, 16 after two spaces")

# ---- a button: any value or none, its words spaced anyhow --------------------------------
session(["setoption name Clear Hash", "setoption name Clear Hash value", "setoption name clear   hash value x"])
t.check(log().count("Transposition and pawn structure tables cleared.") == 3, "Clear Hash three times")
t.finish()
