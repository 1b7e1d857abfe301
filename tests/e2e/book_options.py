"""Book files of every kind and the options OwnBook and BookFile, through the
real program: only a regular file is opened as a book (a FIFO would block the
start-up for ever), only a legal move of a book is shown or played, and the
options open and drop the book while the engine runs."""
import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Checks, run_session  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
data = os.path.abspath(sys.argv[2])
windows = kestrel.endswith("-wine")  # a Windows program, started under wine
work = tempfile.mkdtemp()
t = Checks()
start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
pinned = "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1"  # the bishop on e2 may not leave the file


def run(lines, timeout=20):
    return run_session(kestrel, lines, cwd=work, timeout=timeout)


def log():
    return open(os.path.join(work, "osprey.log")).read()


def use_book(path, enable="true"):
    with open(os.path.join(work, "osprey.ini"), "w") as f:
        f.write(f"[Osprey]\nlog-file = true\nbook-enable = {enable}\nbook-name = b\n[b]\nbook-file = {path}\n")


# The Polyglot key of a position without an en-passant square, from the
# published random numbers.
random64 = [int(l, 16) for l in open(os.path.join(data, "polyglot-random64.txt")) if l.strip()]


def polyglot_key(fen):
    placement, side, castling = fen.split()[:3]
    key = 0
    for r, row in enumerate(placement.split("/")):
        f = 0
        for c in row:
            if c.isdigit():
                f += int(c)
            else:
                key ^= random64[64 * "pPnNbBrRqQkK".index(c) + 8 * (7 - r) + f]
                f += 1
    for c in castling:
        if c in "KQkq":
            key ^= random64[768 + "KQkq".index(c)]
    return key ^ random64[780] if side == "w" else key


def book_with(fen, move):
    """A book of one entry: the move (coordinate text) for the position."""
    word = (ord(move[2]) - 97) | (int(move[3]) - 1) << 3 | (ord(move[0]) - 97) << 6 | (int(move[1]) - 1) << 9
    path = os.path.join(work, "one.bin")
    with open(path, "wb") as f:
        f.write(struct.pack(">QHHI", polyglot_key(fen), word, 1, 0))
    return path


# The console's "book" shows only a move that is legal in the position.
for fen, move, answer in [(start, "h8h8", "no book move"),   # no move at all
                          (start, "e2e5", "no book move"),   # not a move of the position
                          (pinned, "e2d3", "no book move"),  # leaves the own king attacked
                          (pinned, "e1d1", "e1d1"),          # a legal move is shown
                          (start, "g1f3", "g1f3")]:
    use_book(book_with(fen, move))
    out, status = run([f"fen {fen}", "book", "x"])
    t.check(out == [answer] and status == 0, f"book move {move} in {fen}: {out}, status {status}")
# A timed search does not play the illegal one either.
use_book(book_with(pinned, "e2d3"))
out, _ = run(["uci", f"position fen {pinned}", "go movetime 100", "quit"])
best = [l for l in out if l.startswith("bestmove")]
t.check(len(best) == 1 and best[0].split()[1] != "e2d3" and any(l.startswith("info depth") for l in out),
        f"illegal book move not played: {best}")

# Only a regular file is opened: a FIFO, a directory or a device means no
# book and a note in the log, and the engine starts at once.
fifo = os.path.join(work, "fifo.bin")
os.mkfifo(fifo)
for path in [fifo, work, "/dev/null"]:
    use_book(path)
    out, status = run(["book", "uci", "isready", "quit"], timeout=10)
    t.check(out[:1] == ["no book move"] and out[-1:] == ["readyok"] and status == 0,
            f"book file {path}: {out}, status {status}")
    # Under wine a Unix FIFO or device is no Windows file at all: it cannot be
    # opened, which also means no book.
    notes = ("Book file is not a regular file.",) + (("Book file could not be openend.",) if windows else ())
    t.check(any(n in log() for n in notes), f"log note for {path}")
# A missing file keeps its note.
use_book(os.path.join(work, "missing.bin"))
run(["x"])
t.check("Book file could not be openend." in log() and "not a regular" not in log(), "missing book file")

# OwnBook and BookFile, with Debian's gnuchess book.
gnu = "/usr/share/games/gnuchess/book.bin"
if not os.path.exists(gnu):
    print(f"SKIP: no Polyglot book at {gnu} (Debian package gnuchess-book)")
    t.finish()
start_moves = {"b1c3", "g1f3", "a2a3", "b2b3", "b2b4", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4", "f2f4",
               "g2g3", "g2g4"}


def go_answers(out):
    """For each search after "uciok": (searched, best move)."""
    result, searched = [], False
    for line in out[out.index("uciok") + 1:]:
        if line.startswith("info"):
            searched = True
        if line.startswith("bestmove"):
            result.append((searched, line.split()[1]))
            searched = False
    return result


# Defaults from the configuration file; setting the options opens and drops the book.
use_book(gnu, enable="false")
go = ["position startpos", "go movetime 300"]
out, status = run(["uci", *go, "setoption name OwnBook value true", *go, "setoption name OwnBook value yes", *go,
                   "setoption name ownbook value false", *go, "quit"], timeout=30)
t.check("option name OwnBook type check default false" in out and
        f"option name BookFile type string default {gnu}" in out, f"defaults from the configuration: {out}")
answers = go_answers(out)
t.check(len(answers) == 4 and answers[0][0] and not answers[1][0] and answers[1][1] in start_moves and
        not answers[2][0] and answers[3][0], f"OwnBook false, true, (yes ignored), false: {answers}")
t.check("Book enabled.\n" in log() and f"Book file name is {gnu}." in log(), "log notes when the book is opened")

# BookFile names another file; a path may hold spaces.
spaced = os.path.join(work, "my books", "gnu chess.bin")
os.makedirs(os.path.dirname(spaced))
shutil.copy(gnu, spaced)
use_book(os.path.join(work, "missing.bin"))
out, status = run(["uci", *go, f"setoption name BookFile value {spaced}", *go,
                   "setoption name BookFile value <empty>", *go, f"setoption name BookFile value {fifo}", *go,
                   "quit"], timeout=40)
answers = go_answers(out)
t.check(len(answers) == 4 and answers[0][0] and not answers[1][0] and answers[1][1] in start_moves and
        answers[2][0] and answers[3][0], f"BookFile missing, spaced, empty, a FIFO: {answers}")
t.check(f"Book file name is {spaced}." in log(), "the spaced path is logged")
# With OwnBook off, BookFile only remembers the path.
use_book(os.path.join(work, "missing.bin"), enable="false")
out, status = run(["uci", f"setoption name BookFile value {gnu}", *go, "setoption name OwnBook value true", *go,
                   "quit"], timeout=30)
answers = go_answers(out)
t.check(len(answers) == 2 and answers[0][0] and not answers[1][0], f"BookFile, then OwnBook: {answers}")

t.finish()
