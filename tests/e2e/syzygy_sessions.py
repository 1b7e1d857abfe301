"""Syzygy tables through the real program: the console's "tb" on every
position of data/syzygy-oracle.txt (Debian's fathom's answers, the FEN's
fifty-move counter counted), a fifty-move counter that the moves played raise, tables that are empty, cut
short, padded or of another format, copies with bytes changed in each part
of the file, folders that are missing or hold something else under a
table's name, and a UCI session with tables loaded that prints nothing but
UCI.  A program built without tablebase support must
say so."""
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Checks, program_path  # noqa: E402
import syzygy_damage  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
data = os.path.abspath(sys.argv[2])
windows = kestrel.endswith("-wine")  # a Windows program, started under wine
patience = 4 if windows else 1
work = tempfile.mkdtemp()
tables = os.path.join(data, "syzygy")
t = Checks()

WORDS = {"Win": "win", "CursedWin": "cursed win", "Draw": "draw", "BlessedLoss": "blessed loss", "Loss": "loss"}


def configure(*folders):
    separator = ";" if windows else ":"
    with open(os.path.join(work, "osprey.ini"), "w") as f:
        f.write("[Osprey]\nlog-file = true\nbook-enable = false\n")
        if folders:
            f.write("syzygy-path = " + separator.join(program_path(kestrel, p) for p in folders) + "\n")


def session(lines, timeout=60):
    """The output lines, standard error and exit status of a session."""
    run = subprocess.run([kestrel], input="".join(l + "\n" for l in lines), capture_output=True, text=True,
                         cwd=work, timeout=timeout * patience)
    return run.stdout.splitlines(), run.stderr, run.returncode


def log():
    with open(os.path.join(work, "osprey.log"), errors="replace") as f:
        return f.read()


def oracle():
    rows = []
    with open(os.path.join(data, "syzygy-oracle.txt")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fen, wdl, dtz, winning, drawing, losing, ranks = line.rstrip("\n").split("\t")
            ranked = dict((r.split(":")[0], int(r.split(":")[1])) for r in ranks.split())
            top = max(ranked.values())
            best = sorted(m for m, r in ranked.items() if r == top)
            rows.append((fen, f"tb: {WORDS[wdl]}, dtz {dtz}, best moves ({len(best)}): {' '.join(best)}"))
    return rows


configure()
out, err, status = session(["tb", "x"])
if out == ["tb: this program has no tablebase support"]:
    # A build without the library: no tables, whatever the configuration says.
    configure(tables)
    out, err, status = session(["fen 8/8/8/8/8/4k3/8/4K2Q w - - 0 1", "tb", "uci", "quit"])
    t.check(out[0] == "tb: this program has no tablebase support" and status == 0 and err == "",
            f"no tablebase support: {out[:1]}, status {status}, {err!r}")
    t.check(not any("Syzygy" in l for l in out), "no Syzygy option without tablebase support")
    t.finish()
    sys.exit(0)
t.check(out == ["tb: no tables loaded"] and status == 0 and err == "", f"no tables: {out}, {err!r}")

# Every position of the oracle, its fifty-move counter read from the FEN
# (the cursed wins and blessed losses are those of a counter above 0).
rows = oracle()
t.check(sum(fen.split()[4] != "0" for fen, _ in rows) >= 7, "the oracle holds positions with a counter")
configure(tables)
lines = []
for fen, _ in rows:
    lines += [f"fen {fen}", "tb"]
out, err, status = session(lines + ["x"])
t.check(status == 0 and err == "", f"oracle session: status {status}, {err!r}")
t.check(len(out) == len(rows), f"{len(out)} answers for {len(rows)} positions")
for (fen, want), got in zip(rows, out):
    t.check(got == want, f"{fen}:\n  expected {want}\n  printed  {got}")
t.check("Syzygy tables: 35 WDL and 35 DTZ of up to 4 pieces" in log(), "the start-up's note in the log")

# Castling rights are never probed, in standard chess or Chess960; the same
# Chess960 position without them is.
chess960 = "1r2k3/8/8/8/8/8/8/1R2K3 w - - 0 1"
out, err, status = session([f"fen {chess960[:-8]} Bb - 0 1", "tb", f"fen {chess960}", "tb", "x"])
t.check(out == ["tb: not in the tables (castling rights)", dict(oracle())[chess960]], f"Chess960: {out}")

# The counter counts the moves played after the FEN: 92 plies of king and
# queen shuffles turn the loss into a blessed loss (fathom's answer for the
# FEN with the counter at 92 is in the oracle).
shuffle = ["e3d3", "h1h2", "d3e3", "h2h1"] * 23
want = dict(oracle())["8/8/8/8/8/4k3/8/4K2Q b - - 92 60"]
out, err, status = session(["fen 8/8/8/8/8/4k3/8/4K2Q b - - 0 1", "tb", *shuffle, "tb", "x"])
t.check(len(out) == 2 and out[0].startswith("tb: loss, dtz 16,") and out[1] == want,
        f"counter raised by the moves: {out}, expected {want} last")

# Bad tables in a scratch folder: refused with a note naming the file, the
# positions that need them are not in the tables, the others are, and
# nothing but the console's lines is printed.
kqkr = "8/8/8/8/8/2k5/1r6/K2Q4 w - - 0 1"
kqk = "8/8/8/8/8/4k3/8/4K2Q w - - 0 1"
kqkr_answer = dict(oracle())[kqkr]
kqk_answer = dict(oracle())[kqk]
refused = "tb: not in the tables (a table it needs is missing or was refused)"


def bad_folder(name, suffix, damage):
    folder = os.path.join(work, name)
    shutil.copytree(tables, folder)
    for entry in os.listdir(folder):
        os.chmod(os.path.join(folder, entry), 0o644)
    path = os.path.join(folder, "KQvKR" + suffix)
    with open(path, "rb") as f:
        content = f.read()
    with open(path, "wb") as f:
        f.write(damage(content))
    return folder, path


cases = [
    ("empty", ".rtbw", lambda b: b"", "it is empty"),
    ("cut short to a size the library takes", ".rtbw", lambda b: b[:-128], "cut short or padded"),
    ("cut short anywhere", ".rtbw", lambda b: b[:len(b) // 2], "cut short or padded"),
    ("padded", ".rtbw", lambda b: b + bytes(64), "cut short or padded"),
    ("another format", ".rtbw", lambda b: b"\x89PNG\r\n\x1a\n" + bytes(len(b) - 8), "not a Syzygy table"),
    ("a DTZ table under the WDL name", ".rtbw", lambda b: open(os.path.join(tables, "KQvKR.rtbz"), "rb").read(),
     "holds a DTZ table"),
    ("an empty DTZ table", ".rtbz", lambda b: b"", "it is empty"),
    ("a DTZ table cut short", ".rtbz", lambda b: b[:-64], "cut short or padded"),
]
for number, (what, suffix, damage, why) in enumerate(cases):
    folder, path = bad_folder(f"bad{number}", suffix, damage)
    configure(folder)
    out, err, status = session([f"fen {kqkr}", "tb", f"fen {kqk}", "tb", "uci", "isready", "quit"])
    if suffix == ".rtbw":
        first = refused
    else:
        # The WDL table still answers; the moves are ranked by it alone.
        first = kqkr_answer.split(", dtz")[0] + ", dtz unknown"
    t.check(out[:1] and out[0].startswith(first) and out[1:2] == [kqk_answer], f"{what}: {out[:2]}")
    t.check(out[-1:] == ["readyok"] and not any(l.startswith("info") for l in out), f"{what}: UCI lines {out[2:]}")
    t.check(err == "" and status == 0, f"{what}: standard error {err!r}, status {status}")
    t.check(f"Syzygy table {program_path(kestrel, path)} refused: " in log() and why in log(), f"{what}: log note\n{log()}")

# Copies of tables with bytes changed in each part (header, index tables,
# size tables, blocks, last blocks), each in a folder of the other tables,
# probed by "tb" in positions of its material and one capture away and by
# UCI searches that capture into it: the program refuses the table with a
# note, or uses it and may answer wrongly, but always ends with status 0.
# A run of 0xFF over an index table is always refused.  (The long random
# run of this is benchmarks/syzygy_mutations.py.)
damaged = os.path.join(work, "damaged")
shutil.copytree(tables, damaged)
for entry in os.listdir(damaged):
    os.chmod(os.path.join(damaged, entry), 0o644)
changes = [("header", "byte"), ("index", "all 0xff"), ("sizes", "random run"), ("blocks", "0xff run"),
           ("last blocks", "zero run")]
files = ["KQvKR.rtbw", "KQvKR.rtbz", "KPvKP.rtbw", "KRvKP.rtbz", "KBBvK.rtbw", "KQvK.rtbw"]
rng = random.Random(20261226)
for number, (name, (part, change)) in enumerate((n, c) for n in files for c in changes):
    if windows and number % 3:
        continue  # each start under wine costs seconds: a third of them
    genuine = open(os.path.join(tables, name), "rb").read()
    span = syzygy_damage.parts(genuine, name)[part]
    if span[1] <= span[0]:
        continue
    bad, what = syzygy_damage.damage(genuine, span, change, rng)
    path = os.path.join(damaged, name)
    with open(path, "wb") as f:
        f.write(bad)
    fault, out, err = syzygy_damage.session(kestrel, work, program_path(kestrel, damaged), name.split(".")[0], rng,
                                     probes=8, searches=2, depth=5, timeout=60 * patience)
    with open(path, "wb") as f:
        f.write(genuine)
    t.check(fault == "", f"{name}, {part}, {what}: {fault} {err[-500:]!r}")
    note = syzygy_damage.refusal(work, program_path(kestrel, path))
    if change == "all 0xff" and part == "index":
        t.check(note is not None and "index table" in note, f"{name}, {what}: refused? {note}")

# Folders: missing, a file, one without tables; the others are used.
missing = os.path.join(work, "missing")
empty = os.path.join(work, "empty")
os.mkdir(empty)
a_file = os.path.join(work, "osprey.ini")
configure(missing, a_file, empty, tables)
out, err, status = session([f"fen {kqk}", "tb", "x"])
t.check(out == [kqk_answer] and err == "" and status == 0, f"folders left out: {out}, {err!r}")
for folder, note in ((missing, "does not exist"), (a_file, "is not a folder"), (empty, "holds no Syzygy table")):
    t.check(f"Syzygy folder {program_path(kestrel, folder)} {note}" in log(), f"log note: {folder} {note}")
configure(missing)
out, err, status = session([f"fen {kqk}", "tb", "x"])
t.check(out == ["tb: no tables loaded"] and err == "", f"only a missing folder: {out}")

if not windows:
    # Something else under a table's name (a FIFO would keep the library
    # waiting for ever): the folder is left out, at once.
    odd = os.path.join(work, "odd")
    shutil.copytree(tables, odd)
    os.remove(os.path.join(odd, "KRvK.rtbw"))
    os.mkfifo(os.path.join(odd, "KRvK.rtbw"))
    configure(odd, tables)
    out, err, status = session([f"fen {kqk}", "tb", "x"], timeout=20)
    t.check(out == [kqk_answer] and err == "", f"a FIFO among the tables: {out}, {err!r}")
    t.check(f"Syzygy folder {odd} holds KRvK.rtbw, which is not a regular file" in log(), "FIFO note")
    # The library opens the DTM file of each table as well.
    os.remove(os.path.join(odd, "KRvK.rtbw"))
    shutil.copy(os.path.join(tables, "KRvK.rtbw"), odd)
    os.mkfifo(os.path.join(odd, "KQvK.rtbm"))
    out, err, status = session([f"fen {kqk}", "tb", "x"], timeout=20)
    t.check(out == [kqk_answer] and err == "", f"a FIFO as a DTM table: {out}, {err!r}")
    t.check(f"Syzygy folder {odd} holds KQvK.rtbm, which is not a regular file" in log(), "DTM FIFO note")
    # A folder that cannot be read (as root every folder can).
    if os.geteuid() != 0:
        locked = os.path.join(work, "locked")
        shutil.copytree(tables, locked)
        os.chmod(locked, 0)
        configure(locked)
        out, err, status = session([f"fen {kqk}", "tb", "x"])
        os.chmod(locked, stat.S_IRWXU)
        t.check(out == ["tb: no tables loaded"] and err == "", f"unreadable folder: {out}")
        t.check(f"Syzygy folder {locked} cannot be read" in log(), "unreadable folder note")

# UCI with tables loaded: only UCI lines, nothing on standard error.
configure(tables)
out, err, status = session(["uci", "isready", f"position fen {kqkr}", "go depth 6", "quit"], timeout=60)
uci_words = ("id ", "option ", "uciok", "readyok", "info ", "bestmove ")
t.check(all(l.startswith(uci_words) for l in out) and not any(l.startswith("info string") for l in out),
        f"UCI lines only: {[l for l in out if not l.startswith(uci_words)]}")
t.check(err == "" and status == 0 and any(l.startswith("bestmove ") for l in out), f"UCI session: {err!r}, {status}")

shutil.rmtree(work, ignore_errors=True)
t.finish()
