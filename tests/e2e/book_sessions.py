"""The opening book through the console and UCI, with a real Polyglot book."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Checks, Engine, run_session  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
book = "/usr/share/games/gnuchess/book.bin"
if not os.path.exists(book):
    print(f"SKIP: no Polyglot book at {book} (Debian package gnuchess-book)")
    sys.exit(0)

work = tempfile.mkdtemp()
t = Checks()

# The moves the book holds for positions along its lines (read off once with
# PolyGlot's dump-book).
start_moves = {"b1c3", "g1f3", "a2a3", "b2b3", "b2b4", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4", "f2f4",
               "g2g3", "g2g4"}
after_e4 = {"b8c6", "g8f6", "a7a6", "b7b6", "c7c5", "c7c6", "d7d5", "d7d6", "e7e5", "e7e6", "g7g5", "g7g6",
            "h7h6"}
french_e5_d5 = {"e5d6"}
ruy_lopez = {"a4c6", "b1c3", "e1g1", "d1e2", "d2d3", "d2d4"}


def write_config(text):
    with open(os.path.join(work, "osprey.ini"), "w") as f:
        f.write(text)


def run(lines, timeout=30):
    return run_session(kestrel, lines, cwd=work, timeout=timeout)


write_config(f"[Osprey]\nlog-file = true\nbook-name = gnu  # the name of the section below\n[gnu]\nbook-file = {book}\n")

# Console: the book's answers along its lines.
out, status = run(["book", "e2e4", "book", "t", "e2e4", "e7e6", "e5e5", "e4e5", "d7d5", "book",
                   "new", "e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "book",
                   "new", "fen 8/8/8/3k4/8/8/3K4/8 w - - 0 60", "book", "x"])
t.check(status == 0, f"console exit status {status}")
answers = [l for l in out if l != "Input is not a move or a command"]
t.check(len(answers) == 5, f"five book answers: {out}")
if len(answers) == 5:
    t.check(answers[0] in start_moves, f"start position: {answers[0]}")
    t.check(answers[1] in after_e4, f"after 1. e4: {answers[1]}")
    t.check(answers[2] in french_e5_d5, f"French with ...d5 (en passant in the key): {answers[2]}")
    t.check(answers[3] in ruy_lopez, f"Ruy Lopez: {answers[3]}")
    t.check(answers[4] == "no book move", f"a position out of the book: {answers[4]}")
log = open(os.path.join(work, "osprey.log")).read()
for note in ["Book enabled.", "Book name is gnu.", f"Book file name is {book}."]:
    t.check(note in log, f"log note '{note}'")

# UCI: a timed go plays a book move at once, without info lines or ponder move.
out, _ = run(["uci", "position startpos", "go wtime 60000 btime 60000", "position startpos moves e2e4",
              "go movetime 5000", "quit"])
after = out[out.index("uciok") + 1:]
t.check(len(after) == 2 and all(l.startswith("bestmove ") and len(l.split()) == 2 for l in after),
        f"book moves without info lines or ponder: {after}")
if len(after) == 2:
    t.check(after[0].split()[1] in start_moves and after[1].split()[1] in after_e4, f"book moves: {after}")

# Depth-limited and infinite searches never use the book.
e = Engine(kestrel, cwd=work)
e.send("uci")
e.read_until("uciok", 10)
e.send("position startpos")
e.send("go depth 4")
got = e.read_until("bestmove", 30)
t.check(got is not None and any(l.startswith("info depth") for l in got), "go depth searches")
e.send("go infinite")
early = e.quiet_for(0.5)
t.check(not any(l.startswith("bestmove") for l in early), "go infinite does not answer from the book")
e.send("stop")
t.check(e.read_until("bestmove", 10) is not None, "stop ends it")
e.send("quit")
e.wait()

# A disabled book, and a book file that cannot be opened.
write_config(f"[Osprey]\nlog-file = true\nbook-enable = yes\nbook-name = gnu\n[gnu]\nbook-file = {book}\n")
out, _ = run(["book", "x"])
t.check(out == ["no book move"], f"book-enable = yes disables the book: {out}")
t.check("Book not enabled." in open(os.path.join(work, "osprey.log")).read(), "log: Book not enabled.")
write_config("[Osprey]\nlog-file = true\nbook-name = gnu\n[gnu]\nbook-file = /nonexistent/book.bin\n")
out, _ = run(["book", "x"])
t.check(out == ["no book move"], f"unreadable book: {out}")
t.check("Book file could not be openend." in open(os.path.join(work, "osprey.log")).read(), "log: unreadable book")

t.finish()
