#!/usr/bin/env python3
"""Games between two UCI engines, with the relay as the referee.

The relay starts each engine from its command line, sets its options
("setoption name NAME value VALUE"), and for every game sends "ucinewgame",
then before each move "position startpos|fen ... moves ..." and "go wtime
btime winc binc" from the two clocks it keeps (base + increment in seconds;
fractions allowed, as in 10+0.1 or 1+0.01).  Every "bestmove" is checked with
chess_rules.py; games end by the rules (mate, stalemate, threefold
repetition, fifty moves, insufficient material), by the move limit (a draw)
or, when asked for, by adjudication on the engines' scores.

Openings: a built-in set of opening lines (or a file of FENs and move lines),
or with --chess960 start positions drawn from the seed (both engines get
"setoption name UCI_Chess960 value true", positions go as FEN with
Shredder-FEN or X-FEN castling, and castling is king takes own rook).  Each
opening is played twice, the colours swapped, or with --to-move A (or B) once,
that engine taking the side to move (endgame studies, won positions).

Faults fail the run (exit status 1): an illegal or unparsable move (or ponder
move), a move after the clock ran out (with --time-losses-ok a time loss only
loses the game), an engine that dies, hangs (no answer within its clock plus
--hang-margin), prints a line that is not UCI, writes to standard error, lacks
an option it is given, or does not exit with status 0 on "quit".

    uci_relay.py --engine-a build/release/kestrel --option-a Threads=8 \\
        --engine-b build/release/kestrel --games 60 --control 10+0.1
    uci_relay.py --engine-a build/release/kestrel --engine-b /usr/games/stockfish \\
        --option-b UCI_LimitStrength=true --option-b UCI_Elo=1500 --games 100 --concurrency 4

A Windows program is started through its launcher (build/win64/kestrel-wine);
waits for answers then take --patience times longer (4 by default for a
command ending in "-wine").
"""

import argparse
import collections
import datetime
import math
import os
import queue
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chess_rules as rules  # noqa: E402

# Opening lines in UCI move text from the start position; some leave Black to
# move, so either side makes the first move of a game.
OPENINGS = [
    ("Ruy Lopez", "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6"),
    ("Ruy Lopez, Berlin", "e2e4 e7e5 g1f3 b8c6 f1b5 g8f6 e1g1 f6e4"),
    ("Italian", "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 c2c3 g8f6"),
    ("Two Knights", "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 d2d3"),
    ("Evans Gambit", "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 b2b4 c5b4 c2c3 b4a5"),
    ("Scotch", "e2e4 e7e5 g1f3 b8c6 d2d4 e5d4 f3d4 g8f6"),
    ("Four Knights", "e2e4 e7e5 g1f3 b8c6 b1c3 g8f6 f1b5 f8b4"),
    ("Petroff", "e2e4 e7e5 g1f3 g8f6 f3e5 d7d6 e5f3 f6e4"),
    ("Philidor", "e2e4 e7e5 g1f3 d7d6 d2d4 g8f6 b1c3 b8d7"),
    ("Vienna", "e2e4 e7e5 b1c3 g8f6 f2f4 d7d5"),
    ("King's Gambit", "e2e4 e7e5 f2f4 e5f4 g1f3 g7g5"),
    ("Sicilian, Najdorf", "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 a7a6"),
    ("Sicilian, Dragon", "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 g7g6"),
    ("Sicilian, Taimanov", "e2e4 c7c5 g1f3 e7e6 d2d4 c5d4 f3d4 b8c6"),
    ("Sicilian, Kan", "e2e4 c7c5 g1f3 e7e6 d2d4 c5d4 f3d4 a7a6"),
    ("Sicilian, Sveshnikov", "e2e4 c7c5 g1f3 b8c6 d2d4 c5d4 f3d4 g8f6 b1c3 e7e5"),
    ("Sicilian, Rossolimo", "e2e4 c7c5 g1f3 b8c6 f1b5 g7g6 e1g1 f8g7"),
    ("Sicilian, Alapin", "e2e4 c7c5 c2c3 g8f6 e4e5 f6d5 d2d4"),
    ("Sicilian, Closed", "e2e4 c7c5 b1c3 b8c6 g2g3 g7g6 f1g2 f8g7"),
    ("French, Winawer", "e2e4 e7e6 d2d4 d7d5 b1c3 f8b4 e4e5 c7c5"),
    ("French, Advance", "e2e4 e7e6 d2d4 d7d5 e4e5 c7c5 c2c3 b8c6"),
    ("French, Tarrasch", "e2e4 e7e6 d2d4 d7d5 b1d2 g8f6 e4e5 f6d7"),
    ("Caro-Kann, Classical", "e2e4 c7c6 d2d4 d7d5 b1c3 d5e4 c3e4 c8f5"),
    ("Caro-Kann, Advance", "e2e4 c7c6 d2d4 d7d5 e4e5 c8f5"),
    ("Caro-Kann, Panov", "e2e4 c7c6 d2d4 d7d5 e4d5 c6d5 c2c4 g8f6 b1c3"),
    ("Pirc", "e2e4 d7d6 d2d4 g8f6 b1c3 g7g6 f2f4 f8g7"),
    ("Modern", "e2e4 g7g6 d2d4 f8g7 b1c3 d7d6"),
    ("Alekhine", "e2e4 g8f6 e4e5 f6d5 d2d4 d7d6 g1f3"),
    ("Scandinavian", "e2e4 d7d5 e4d5 d8d5 b1c3 d5a5 d2d4 g8f6"),
    ("Nimzowitsch Defence", "e2e4 b8c6 d2d4 d7d5"),
    ("Queen's Gambit Declined", "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6 c1g5 f8e7"),
    ("Queen's Gambit, Exchange", "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6 c4d5 e6d5 c1g5"),
    ("Queen's Gambit Accepted", "d2d4 d7d5 c2c4 d5c4 g1f3 g8f6 e2e3 e7e6"),
    ("Slav", "d2d4 d7d5 c2c4 c7c6 g1f3 g8f6 b1c3 d5c4"),
    ("Semi-Slav", "d2d4 d7d5 c2c4 c7c6 b1c3 g8f6 e2e3 e7e6 g1f3 b8d7"),
    ("London", "d2d4 d7d5 c1f4 g8f6 e2e3 e7e6 g1f3 c7c5"),
    ("King's Indian", "d2d4 g8f6 c2c4 g7g6 b1c3 f8g7 e2e4 d7d6 g1f3 e8g8"),
    ("Grünfeld", "d2d4 g8f6 c2c4 g7g6 b1c3 d7d5 c4d5 f6d5 e2e4 d5c3 b2c3"),
    ("Nimzo-Indian", "d2d4 g8f6 c2c4 e7e6 b1c3 f8b4 e2e3 e8g8"),
    ("Queen's Indian", "d2d4 g8f6 c2c4 e7e6 g1f3 b7b6 g2g3 c8b7"),
    ("Bogo-Indian", "d2d4 g8f6 c2c4 e7e6 g1f3 f8b4 c1d2"),
    ("Catalan", "d2d4 g8f6 c2c4 e7e6 g2g3 d7d5 f1g2 f8e7 g1f3"),
    ("Old Indian", "d2d4 g8f6 c2c4 d7d6 b1c3 e7e5 g1f3 b8d7"),
    ("Benoni", "d2d4 g8f6 c2c4 c7c5 d4d5 e7e6 b1c3 e6d5 c4d5 d7d6"),
    ("Benko Gambit", "d2d4 g8f6 c2c4 c7c5 d4d5 b7b5 c4b5 a7a6"),
    ("Budapest Gambit", "d2d4 g8f6 c2c4 e7e5 d4e5 f6g4"),
    ("Trompowsky", "d2d4 g8f6 c1g5 f6e4 g5f4 c7c5"),
    ("Dutch, Leningrad", "d2d4 f7f5 g2g3 g8f6 f1g2 g7g6 g1f3 f8g7"),
    ("Dutch, Stonewall", "d2d4 f7f5 c2c4 g8f6 g2g3 e7e6 f1g2 d7d5 g1f3 c7c6"),
    ("English, Symmetrical", "c2c4 c7c5 b1c3 b8c6 g2g3 g7g6 f1g2 f8g7"),
    ("English, Reversed Sicilian", "c2c4 e7e5 b1c3 g8f6 g1f3 b8c6 g2g3"),
    ("Réti", "g1f3 d7d5 c2c4 e7e6 g2g3 g8f6 f1g2 f8e7"),
    ("King's Indian Attack", "g1f3 d7d5 g2g3 g8f6 f1g2 c7c6 e1g1 c8g4"),
    ("Bird", "f2f4 d7d5 g1f3 g8f6 e2e3 g7g6"),
    ("Larsen", "b2b3 e7e5 c1b2 b8c6 e2e3 d7d5"),
    ("Polish", "b2b4 e7e5 c1b2 f8b4 b2e5 g8f6"),
]

INFO_KEYWORDS = {"depth", "seldepth", "time", "nodes", "pv", "multipv", "score", "currmove",
                 "currmovenumber", "hashfull", "nps", "tbhits", "sbhits", "cpuload", "string",
                 "refutation", "currline", "wdl"}
BESTMOVE = re.compile(r"^bestmove (\S+)(?: ponder (\S+))?$")
SCORE = re.compile(r"\bscore (cp|mate) (-?\d+)")
MATE_CP = 100000


class Fault(Exception):
    """Misbehaviour of an engine: it fails the run."""


def resolve(command):
    """The command line as a list, its program looked up on PATH and in
    /usr/games (where Debian puts the chess engines) and made absolute, since
    engines run in a scratch directory."""
    argv = shlex.split(command)
    if not argv:
        raise SystemExit("an engine command is empty")
    if "/" in argv[0]:
        argv[0] = os.path.abspath(argv[0])
    else:
        found = shutil.which(argv[0], path=os.environ.get("PATH", "") + os.pathsep + "/usr/games")
        argv[0] = found or argv[0]
    return argv


class Entrant:
    """What an engine is: its label in the output, command line and options."""

    def __init__(self, label, command, options, patience, trim=False):
        self.label = label
        self.trim = trim  # white space at the end of its lines taken off
        self.command = command
        self.argv = resolve(command)
        self.options = options  # [(name, value)] in the order given
        self.patience = patience or (4.0 if self.argv[0].endswith("-wine") else 1.0)
        self.name = None  # from "id name", once an engine has started


class Engine:
    """One engine process: its output read by a thread into a queue of
    (arrival time, line), its standard error into a file."""

    def __init__(self, entrant, work, serial):
        self.entrant = entrant
        self.label = entrant.label
        self.errpath = os.path.join(work, f"{entrant.label}-{serial}.stderr")
        self.err = open(self.errpath, "wb")
        self.transcript = collections.deque(maxlen=40)
        try:
            self.proc = subprocess.Popen(entrant.argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=self.err, cwd=work, bufsize=0,
                                         start_new_session=True)
        except OSError as e:
            raise Fault(f"{self.label}: cannot start '{entrant.command}': {e}") from None
        finally:
            self.err.close()  # the engine writes to its own copy
        self.lines = queue.Queue()
        threading.Thread(target=self._reader, daemon=True).start()
        self.options = {}  # lower-case name -> name as the engine spells it
        self.ended = False

    def _reader(self):
        buffer = b""
        while True:
            try:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
            except OSError:
                chunk = b""
            now = time.monotonic()
            if not chunk:
                break
            buffer += chunk
            *complete, buffer = buffer.split(b"\n")
            for raw in complete:
                self.lines.put((now, self._text(raw)))
        if buffer:
            self.lines.put((time.monotonic(), self._text(buffer)))
        self.lines.put((time.monotonic(), None))

    def _text(self, raw):
        text = raw.decode(errors="replace")
        return text.rstrip() if self.entrant.trim else text.rstrip("\r")

    def send(self, line):
        self.transcript.append("> " + line)
        try:
            self.proc.stdin.write((line + "\n").encode())
            self.proc.stdin.flush()
        except OSError:
            raise Fault(f"{self.label}: the engine is gone (writing '{line}'){self._status()}") from None

    def _status(self):
        try:
            code = self.proc.wait(timeout=2)
        except subprocess.TimeoutExpired:
            return ""
        return f", exit status {code}"

    def read(self, deadline):
        """(arrival time, line), or None when nothing came by the deadline."""
        try:
            arrived, line = self.lines.get(timeout=max(deadline - time.monotonic(), 0.0))
        except queue.Empty:
            return None
        if line is None:
            self.lines.put((arrived, None))
            self.ended = True
            raise Fault(f"{self.label}: the engine ended its output (crash?){self._status()}")
        self.transcript.append("< " + line)
        return arrived, line

    def expect(self, word, seconds, allowed):
        """Reads up to the line `word`; every line before it must pass
        `allowed`.  No answer within seconds (times the patience) is a hang."""
        deadline = time.monotonic() + seconds * self.entrant.patience
        while True:
            got = self.read(deadline)
            if got is None:
                raise Fault(f"{self.label}: no '{word}' within {seconds * self.entrant.patience:.0f} s (hang?)")
            if got[1] == word:
                return
            if not allowed(got[1]):
                raise Fault(f"{self.label}: a line that is not UCI: '{got[1]}'")

    def start(self, extra_options):
        """The UCI handshake, the options, and "isready"."""
        self.send("uci")
        seen_id = False

        def handshake(line):
            nonlocal seen_id
            if line.startswith("id name "):
                self.entrant.name = self.entrant.name or line[8:].strip()
            if line.startswith("id ") or line.startswith("option name "):
                seen_id = True
                m = re.match(r"option name (.+?) type ", line)
                if m:
                    self.options[m.group(1).lower()] = m.group(1)
                return True
            # A banner before the identification, empty lines, info lines.
            return not seen_id or line == "" or is_info(line)
        self.expect("uciok", 30, handshake)
        for name, value in extra_options + self.entrant.options:
            spelt = self.options.get(name.lower())
            if spelt is None:
                raise Fault(f"{self.label}: the engine has no option '{name}'")
            self.send(f"setoption name {spelt} value {value}" if value is not None
                      else f"setoption name {spelt}")
        self.sync(60)

    def sync(self, seconds):
        self.send("isready")
        self.expect("readyok", seconds, is_info)

    def go(self, position, wtime, btime, winc, binc, timeout):
        """(seconds the move took, move text, ponder text, last score, last
        score as printed: ("cp" or "mate", number) or None)."""
        self.send(position)
        started = time.monotonic()
        self.send(f"go wtime {wtime} btime {btime} winc {winc} binc {binc}")
        deadline = started + timeout
        score = printed = None
        while True:
            got = self.read(deadline)
            if got is None:
                raise Fault(f"{self.label}: no bestmove within {timeout:.1f} s (hang?)")
            arrived, line = got
            if is_info(line):
                m = SCORE.search(line)
                if m and " string " not in line[:line.find(" score")]:
                    n = int(m.group(2))
                    score = n if m.group(1) == "cp" else (MATE_CP - abs(n)) * (1 if n > 0 else -1)
                    printed = (m.group(1), n)
                continue
            m = BESTMOVE.match(line)
            if not m:
                raise Fault(f"{self.label}: a line that is not UCI: '{line}'")
            return arrived - started, m.group(1), m.group(2), score, printed

    def quit(self):
        """Ends the engine with "quit"; a fault unless it exits with status 0
        in time, having printed nothing but UCI lines."""
        if self.ended and self.proc.poll() is not None:
            return
        self.send("quit")
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            code = self.proc.wait(timeout=10 * self.entrant.patience)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Fault(f"{self.label}: the engine did not exit within "
                        f"{10 * self.entrant.patience:.0f} s of 'quit'") from None
        self.ended = True
        # Lines printed after the last answer are checked too.
        while True:
            try:
                _, line = self.lines.get(timeout=2)
            except queue.Empty:
                break
            if line is None:
                break
            self.transcript.append("< " + line)
            if not is_info(line):
                raise Fault(f"{self.label}: a line that is not UCI: '{line}'")
        if code != 0:
            raise Fault(f"{self.label}: exit status {code} after 'quit'")

    def kill(self):
        """Ends the engine and whatever it started (a stuck engine must not
        outlive the relay)."""
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, 9)
            except OSError:
                self.proc.kill()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        self.ended = True

    def stderr_text(self):
        with open(self.errpath, "rb") as f:
            return f.read().decode(errors="replace")

    def tail(self):
        return "\n".join("    " + line for line in self.transcript)


def is_info(line):
    """An "info" line, or a "readyok" more than asked for (some engines,
    this one among them, answer "ucinewgame" with one)."""
    if line == "readyok":
        return True
    words = line.split()
    return len(words) >= 2 and words[0] == "info" and words[1] in INFO_KEYWORDS


def parse_control(text):
    m = re.fullmatch(r"(\d+(?:\.\d*)?)(?:\+(\d+(?:\.\d*)?))?", text)
    if not m or float(m.group(1)) <= 0:
        raise argparse.ArgumentTypeError(f"a time control is BASE+INC in seconds, e.g. 10+0.1: '{text}'")
    return float(m.group(1)), float(m.group(2) or 0)


def parse_option(text):
    name, sep, value = text.partition("=")
    if not name.strip():
        raise argparse.ArgumentTypeError(f"an option is NAME=VALUE: '{text}'")
    return name.strip(), (value.strip() if sep else None)


class Opening:
    def __init__(self, name, fen, moves):
        self.name = name
        self.fen = fen  # None: the standard start position
        self.moves = moves  # UCI move texts played before the engines take over


def load_openings(path):
    """Openings from a file: FENs (a line with "/" in its first word, EPD
    operations after the fourth field ignored) or UCI move lines from the
    start position; "#" starts a comment line."""
    out = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split(";")[0].strip()
            if not line or line.startswith("#"):
                continue
            words = line.split()
            if "/" in words[0]:
                tail = words[4:6] if len(words) >= 6 and all(w.isdigit() for w in words[4:6]) else ["0", "1"]
                out.append(Opening(f"{os.path.basename(path)}:{number}", " ".join(words[:4] + tail), []))
            else:
                out.append(Opening(f"{os.path.basename(path)}:{number}", None, words))
    return out


def check_opening(opening, chess960):
    """The game after the opening's moves; SystemExit if they are not legal."""
    try:
        game = rules.Game(opening.fen or rules.STANDARD_FEN)
    except ValueError as e:
        raise SystemExit(f"opening {opening.name}: {e}")
    for text in opening.moves:
        move = game.position.parse_uci(text, chess960)
        if move is None:
            raise SystemExit(f"opening {opening.name}: '{text}' is not a legal move")
        game.push(move)
    if game.outcome():
        raise SystemExit(f"opening {opening.name}: the game is already over")
    if not chess960 and game.start.is_chess960():
        raise SystemExit(f"opening {opening.name}: a Chess960 position (--chess960)")
    return game


class Result:
    def __init__(self, number, opening, white, black):
        self.number = number
        self.opening = opening
        self.white, self.black = white, black  # labels "A" / "B"
        self.result = "*"
        self.reason = ""
        self.game = None
        self.seconds = 0.0
        self.lowest = {}  # label -> lowest clock left after a move (seconds)
        self.fault = None
        self.time_loss = False
        self.moves = []  # (ply, FEN before the move, printed score or None) of every engine move

    def score_of(self, label):
        """Points of the engine with that label: 1, 0.5, 0, or None."""
        if self.result == "1/2-1/2":
            return 0.5
        if self.result in ("1-0", "0-1"):
            return 1.0 if (self.result == "1-0") == (label == self.white) else 0.0
        return None


class Relay:
    def __init__(self, args, entrants):
        self.args = args
        self.entrants = entrants  # {"A": Entrant, "B": Entrant}
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.results = []
        self.faults = []
        self.serial = 0
        self.extra = [("UCI_Chess960", "true")] if args.chess960 else []
        self.positions = None  # the --positions file, open while the games run
        self.base, self.inc = args.control

    def fault(self, text, tail=None):
        with self.lock:
            self.faults.append(text)
            print(f"FAIL: {text}", flush=True)
            if tail:
                print(tail, flush=True)

    def new_engine(self, label):
        with self.lock:
            self.serial += 1
            serial = self.serial
        engine = Engine(self.entrants[label], self.args.work, serial)
        try:
            engine.start(self.extra)
        except Fault:
            engine.kill()
            raise
        return engine

    def worker(self, jobs):
        engines = {}
        try:
            while not self.stop.is_set():
                try:
                    job = jobs.get_nowait()
                except queue.Empty:
                    break
                for label in ("A", "B"):
                    if label not in engines:
                        engines[label] = self.new_engine(label)
                result = self.play(job, engines)
                with self.lock:
                    self.results.append(result)
                    self.report(result)
                    self.record(result)
                if result.fault:
                    self.stop.set()
                    self.discard(engines)
                    engines = {}
                elif self.args.restart:
                    self.close(engines)
                    engines = {}
        except Fault as e:
            self.stop.set()
            self.fault(str(e))
            self.discard(engines)
            engines = {}
        except Exception:
            self.stop.set()
            self.fault("the relay itself failed:\n" + traceback.format_exc())
            self.discard(engines)
            engines = {}
        self.close(engines)

    def discard(self, engines):
        """Kills engines after a fault, showing what they wrote on standard error."""
        for engine in engines.values():
            engine.kill()
            err = engine.stderr_text()
            if err.strip():
                with self.lock:
                    print(f"{engine.label}: standard error:\n{err[-3000:]}", flush=True)

    def close(self, engines):
        for engine in engines.values():
            try:
                engine.quit()
            except Fault as e:
                self.fault(str(e), engine.tail())
            err = engine.stderr_text()
            if err.strip() and not self.args.allow_stderr:
                self.fault(f"{engine.label}: output on standard error:\n{err[:3000]}")

    def play(self, job, engines):
        number, opening, white = job
        black = "B" if white == "A" else "A"
        result = Result(number, opening, white, black)
        started = time.monotonic()
        chess960 = self.args.chess960
        game = check_opening(opening, chess960)
        result.game = game
        if opening.fen is None:
            head = "position startpos"
        else:
            head = "position fen " + game.start.fen(self.args.fen_form)
        texts = list(opening.moves)
        by_colour = [engines[white], engines[black]]
        clocks = [self.base, self.base]
        scores = [[], []]  # each side's reported scores, its own point of view
        try:
            for e in by_colour:
                e.send("ucinewgame")
                e.sync(60)
            while True:
                end = game.outcome()
                if end:
                    result.result, result.reason = end
                    break
                if len(game.moves) >= 2 * self.args.max_moves:
                    result.result, result.reason = "1/2-1/2", f"adjudicated: {self.args.max_moves} moves"
                    break
                pos = game.position
                side = pos.turn
                engine = by_colour[side]
                position = head + (" moves " + " ".join(texts) if texts else "")
                ms = [max(1, int(c * 1000)) for c in clocks]
                timeout = max(clocks[side], 0) + self.args.hang_margin * engine.entrant.patience
                used, text, ponder, score, printed = engine.go(position, ms[0], ms[1], int(self.inc * 1000),
                                                      int(self.inc * 1000), timeout)
                clocks[side] -= used
                lowest = result.lowest.get(engine.label)
                result.lowest[engine.label] = clocks[side] if lowest is None else min(lowest, clocks[side])
                colour = "White" if side == rules.WHITE else "Black"
                if clocks[side] < -self.args.time_margin / 1000:
                    result.result = "0-1" if side == rules.WHITE else "1-0"
                    result.reason = (f"{engine.label} ({colour}) lost on time at move {pos.fullmove}: "
                                     f"{used:.3f} s used of {clocks[side] + used:.3f} s")
                    result.time_loss = True
                    if not self.args.time_losses_ok:
                        result.fault = result.reason
                    break
                clocks[side] += self.inc
                move = pos.parse_uci(text, chess960)
                if move is None:
                    result.result = "0-1" if side == rules.WHITE else "1-0"
                    result.reason = f"{engine.label} ({colour}) played an illegal move '{text}'"
                    result.fault = (f"{result.reason} in {pos.fen(self.args.fen_form)}"
                                    f" after: {position}\n{engine.tail()}")
                    break
                if ponder is not None and pos.play(move).parse_uci(ponder, chess960) is None:
                    result.reason = f"{engine.label} ({colour}) gave an illegal ponder move '{ponder}'"
                    result.fault = f"{result.reason} after '{text}' in {pos.fen(self.args.fen_form)}"
                    break
                if self.positions:
                    result.moves.append((len(game.moves), pos.fen(), printed))
                game.push(move)
                texts.append(text)
                if score is not None:
                    scores[side].append(score)
                    adjudged = self.adjudicate(scores, side, game)
                    if adjudged:
                        result.result, result.reason = adjudged
                        break
        except Fault as e:
            result.fault = f"{e}\n{engine_tails(by_colour)}"
            result.reason = str(e).split("\n")[0]
        result.seconds = time.monotonic() - started
        return result

    def adjudicate(self, scores, side, game):
        """A result from the engines' scores, when the options ask for it."""
        a = self.args
        mine, theirs = scores[side], scores[1 - side]
        if a.resign:
            cp, n = a.resign
            if len(mine) >= n and len(theirs) >= n and all(s <= -cp for s in mine[-n:]) \
                    and all(s >= cp for s in theirs[-n:]):
                winner = "0-1" if side == rules.WHITE else "1-0"
                return winner, f"adjudicated: {'White' if side == rules.WHITE else 'Black'} resigns"
        if a.draw:
            cp, n, after = a.draw
            if game.position.fullmove > after and len(mine) >= n and len(theirs) >= n \
                    and all(abs(s) <= cp for s in mine[-n:] + theirs[-n:]):
                return "1/2-1/2", "adjudicated: drawn on scores"
        return None

    def record(self, r):
        """The game's moves in the --positions file (under the lock): a line
        per engine move, tab-separated: game number, ply (half moves from the
        start position, opening moves included), FEN before the move, the
        mover's last printed score ("cp N", "mate N" or "-"), the game's
        result (White's view) and how it ended (the PGN Termination).  A game
        that a fault cut short is left out."""
        if not self.positions or r.fault or r.result == "*":
            return
        end = termination(r)
        for ply, fen, printed in r.moves:
            score = f"{printed[0]} {printed[1]}" if printed else "-"
            self.positions.write(f"{r.number}\t{ply}\t{fen}\t{score}\t{r.result}\t{end}\n")
        self.positions.flush()

    def report(self, r):
        """A line for a finished game (under the lock)."""
        moves = (len(r.game.moves) + 1) // 2 if r.game else 0
        low = ", ".join(f"{k} {v:.2f} s" for k, v in sorted(r.lowest.items()))
        what = r.opening.name
        print(f"game {r.number}: White {r.white} Black {r.black}: {r.result} {r.reason}, {moves} moves, "
              f"opening {what} ({r.seconds:.1f} s, lowest clock {low or '-'})", flush=True)
        if r.fault:
            self.faults.append(r.fault)
            print(f"FAIL: {r.fault}", flush=True)


def engine_tails(engines):
    return "\n".join(f"  last lines with {e.label}:\n{e.tail()}" for e in engines)


def elo(score):
    return -400 * math.log10(1 / score - 1)


def summary(results, label="A"):
    """(wins, draws, losses, score, elo, margin) of the engine with that
    label; Elo and its 95 % margin are None where they are not finite."""
    points = [r.score_of(label) for r in results]
    points = [p for p in points if p is not None]
    n = len(points)
    w, d, l_ = points.count(1.0), points.count(0.5), points.count(0.0)
    if not n:
        return w, d, l_, None, None, None
    s = sum(points) / n
    var = sum((p - s) ** 2 for p in points) / n
    dev = 1.959964 * math.sqrt(var / n)
    e = elo(s) if 0 < s < 1 else None
    margin = None
    if e is not None and 0 < s - dev and s + dev < 1:
        margin = (elo(s + dev) - elo(s - dev)) / 2
    return w, d, l_, s, e, margin


def termination(result):
    """The PGN Termination tag's value for the way a game ended."""
    if result.time_loss:
        return "time forfeit"
    if result.fault:
        return "rules infraction" if "illegal" in result.reason else "abandoned"
    return "adjudication" if result.reason.startswith("adjudicated") else "normal"


def pgn(result, names, control, chess960, fen_form):
    g = result.game
    tags = [("Event", "uci_relay"), ("Site", "?"),
            ("Date", datetime.date.today().strftime("%Y.%m.%d")), ("Round", str(result.number)),
            ("White", names[result.white]), ("Black", names[result.black]),
            ("Result", result.result), ("TimeControl", control), ("Termination", termination(result))]
    if chess960:
        tags.append(("Variant", "Chess960"))
    if chess960 or g.start.fen() != rules.STANDARD_FEN:
        tags += [("SetUp", "1"), ("FEN", g.start.fen(fen_form))]
    tags.append(("Opening", result.opening.name))
    out = [f'[{k} "{v}"]' for k, v in tags]
    words = []
    ply = 0 if g.start.turn == rules.WHITE else 1
    number = g.start.fullmove
    for i, san in enumerate(g.sans):
        if (ply + i) % 2 == 0:
            words.append(f"{number + (ply + i) // 2}.")
        elif i == 0:
            words.append(f"{number}...")
        words.append(san)
    words += [f"{{{result.reason}}}", result.result]
    text, line = [], ""
    for w in words:
        if len(line) + len(w) + 1 > 79:
            text.append(line)
            line = w
        else:
            line = f"{line} {w}" if line else w
    text.append(line)
    return "\n".join(out) + "\n\n" + "\n".join(text) + "\n\n"


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter,
                                epilog="\n".join(__doc__.split("\n")[1:]))
    p.add_argument("--engine-a", required=True, help="command line of engine A (the engine under test)")
    p.add_argument("--engine-b", required=True, help="command line of engine B (the opponent)")
    p.add_argument("--option-a", action="append", type=parse_option, default=[], metavar="NAME=VALUE",
                   help="a UCI option of engine A (repeatable), e.g. Threads=8 or 'Skill Level=5'")
    p.add_argument("--option-b", action="append", type=parse_option, default=[], metavar="NAME=VALUE")
    p.add_argument("--option", action="append", type=parse_option, default=[], metavar="NAME=VALUE",
                   help="a UCI option of both engines")
    p.add_argument("--trim-a", action="store_true",
                   help="engine A's lines are read with white space at their end taken off (by default "
                        "it makes a line that is not UCI)")
    p.add_argument("--trim-b", action="store_true",
                   help="the same for engine B (Ethereal 12 ends some bestmove lines with a space)")
    p.add_argument("--name-a", help="engine A's name in the PGN (default: its 'id name')")
    p.add_argument("--name-b")
    p.add_argument("--games", type=int, default=2, help="games, two for each opening (default 2)")
    p.add_argument("--to-move", choices=["A", "B"], metavar="A|B",
                   help="each opening once, this engine taking the side to move in it "
                        "(default: twice, the colours swapped)")
    p.add_argument("--control", type=parse_control, default=(10.0, 0.1), metavar="BASE+INC",
                   help="seconds for the game and per move, e.g. 10+0.1 (default) or 1+0.01")
    p.add_argument("--concurrency", type=int, default=1, help="games at once, each with its own engines")
    p.add_argument("--restart", action="store_true",
                   help="new engine processes for every game (default: reused, with ucinewgame)")
    p.add_argument("--chess960", action="store_true", help="Chess960 from random start positions")
    p.add_argument("--seed", type=int,
                   help="shuffles the openings; draws the Chess960 start positions (default: from the clock)")
    p.add_argument("--openings", help="file of FENs or UCI move lines instead of the built-in openings")
    p.add_argument("--fen-form", choices=["xfen", "shredder"], default="xfen",
                   help="castling field of the FENs sent: X-FEN (KQkq) or Shredder-FEN (HAha)")
    p.add_argument("--max-moves", type=int, default=200, help="a draw after this many moves (default 200)")
    p.add_argument("--resign", type=lambda t: tuple(int(x) for x in t.split(":")), metavar="CP:N",
                   help="adjudicate a loss when the side to move has scored <= -CP and its opponent "
                        ">= CP for N moves each (off by default)")
    p.add_argument("--draw", type=lambda t: tuple(int(x) for x in t.split(":")), metavar="CP:N:MOVE",
                   help="adjudicate a draw when both sides' scores stayed within CP for N moves each, "
                        "after move MOVE (off by default)")
    p.add_argument("--time-margin", type=float, default=0.0, metavar="MS",
                   help="milliseconds a move may run past the clock before it is a time loss (default 0)")
    p.add_argument("--time-losses-ok", action="store_true",
                   help="a time loss loses the game without failing the run")
    p.add_argument("--hang-margin", type=float, default=10.0,
                   help="seconds past the clock before an engine counts as hung (default 10)")
    p.add_argument("--patience", type=float,
                   help="factor on every wait for an answer (default 4 for a command ending in -wine, else 1)")
    p.add_argument("--allow-stderr", action="store_true", help="output on standard error is no fault")
    p.add_argument("--pgn", help="write the games to this PGN file")
    p.add_argument("--positions", metavar="FILE",
                   help="write every engine move to this file as it ends its game: game, ply, FEN, "
                        "the mover's score, result, termination (tab-separated)")
    p.add_argument("--work", help="directory the engines run in (default: a scratch directory)")
    args = p.parse_args(argv)
    if not args.chess960:
        args.fen_form = "xfen"  # standard FEN (KQkq) for standard chess
    if args.games < 1 or args.concurrency < 1:
        p.error("--games and --concurrency take a positive number")
    if args.resign and len(args.resign) != 2 or args.draw and len(args.draw) != 3:
        p.error("--resign takes CP:N and --draw CP:N:MOVE")

    scratch = None
    if args.work:
        os.makedirs(args.work, exist_ok=True)
        args.work = os.path.abspath(args.work)
    else:
        scratch = tempfile.mkdtemp(prefix="uci_relay.")
        args.work = scratch
    entrants = {"A": Entrant("A", args.engine_a, args.option + args.option_a, args.patience, args.trim_a),
                "B": Entrant("B", args.engine_b, args.option + args.option_b, args.patience, args.trim_b)}

    seed = args.seed if args.seed is not None else (int(time.time()) % 100000 if args.chess960 else None)
    rng = random.Random(seed)
    if args.openings:
        openings = load_openings(args.openings)
        if not openings:
            raise SystemExit(f"no openings in {args.openings}")
    elif args.chess960:
        numbers = [rng.randrange(960) for _ in range(args.games if args.to_move else (args.games + 1) // 2)]
        openings = [Opening(f"Chess960 #{n}", rules.chess960_fen(n), []) for n in numbers]
    else:
        openings = [Opening(name, None, line.split()) for name, line in OPENINGS]
    for o in openings:
        check_opening(o, args.chess960)
    if seed is not None and not (args.chess960 and not args.openings):
        rng.shuffle(openings)

    jobs = queue.Queue()
    for n in range(args.games):
        if args.to_move:
            opening = openings[n % len(openings)]
            to_move = check_opening(opening, args.chess960).position.turn
            other = "B" if args.to_move == "A" else "A"
            jobs.put((n + 1, opening, args.to_move if to_move == rules.WHITE else other))
        else:
            jobs.put((n + 1, openings[(n // 2) % len(openings)], "A" if n % 2 == 0 else "B"))
    control = f"{args.control[0]:g}+{args.control[1]:g}"
    print(f"{args.games} games at {control}, {'Chess960' if args.chess960 else 'standard chess'}, "
          f"{args.concurrency} at a time{f', seed {seed}' if seed is not None else ''}"
          f"{f', each opening once with {args.to_move} to move' if args.to_move else ''}; "
          f"A: {args.engine_a} {fmt_options(entrants['A'].options)}; "
          f"B: {args.engine_b} {fmt_options(entrants['B'].options)}", flush=True)

    relay = Relay(args, entrants)
    if args.positions:
        relay.positions = open(args.positions, "w")
        relay.positions.write("# game\tply\tfen\tscore\tresult\ttermination\n")
    t0 = time.monotonic()
    workers = [threading.Thread(target=relay.worker, args=(jobs,), daemon=True)
               for _ in range(min(args.concurrency, args.games))]
    for w in workers:
        w.start()
    try:
        for w in workers:
            while w.is_alive():
                w.join(0.5)
    except KeyboardInterrupt:
        relay.stop.set()
        print("interrupted: the games in progress finish", flush=True)
        for w in workers:
            w.join()

    results = sorted(relay.results, key=lambda r: r.number)
    names = {label: getattr(args, "name_" + label.lower()) or entrants[label].name or label
             for label in ("A", "B")}
    if args.pgn:
        with open(args.pgn, "w") as f:
            for r in results:
                if r.game:
                    f.write(pgn(r, names, control, args.chess960, args.fen_form))
    w, d, l_, s, e, margin = summary(results)
    done = len([r for r in results if r.score_of("A") is not None])
    print(f"{done} of {args.games} games in {time.monotonic() - t0:.1f} s: "
          f"A ({names['A']}) against B ({names['B']}): +{w} ={d} -{l_}", end="")
    if s is not None:
        elo_text = "-" if e is None else f"{round(e):+d} +/- " + (f"{margin:.0f}" if margin is not None else "inf")
        print(f", score {100 * s:.1f} %, Elo difference {elo_text} (95 %)", end="")
    losses = sum(r.time_loss for r in results)
    lows = {label: min((r.lowest[label] for r in results if label in r.lowest), default=None)
            for label in ("A", "B")}
    print(f"; time losses {losses}; lowest clock "
          + ", ".join(f"{k} {v:.2f} s" for k, v in lows.items() if v is not None), flush=True)
    if relay.positions:
        relay.positions.close()
    if scratch:
        shutil.rmtree(scratch, ignore_errors=True)
    ok = not relay.faults and done == args.games
    if not ok:
        print(f"FAIL: {len(relay.faults)} fault(s)" if relay.faults else "FAIL: games missing", flush=True)
    return 0 if ok else 1


def fmt_options(options):
    return "[" + ", ".join(n if v is None else f"{n}={v}" for n, v in options) + "]"


if __name__ == "__main__":
    sys.exit(main())
