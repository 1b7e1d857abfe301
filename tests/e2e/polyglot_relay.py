#!/usr/bin/env python3
"""Engine-against-engine games of kestrel against itself through PolyGlot.

Two PolyGlot adapters (polyglot -noini -ec kestrel) are started; each speaks
the xboard protocol to this relay and UCI to its own kestrel.  The relay acts
as the xboard interface of both: it sets up each game (new, level, force and
the moves of a fixed opening line), keeps both chess clocks, sends "time" and
"otim" before every move, and passes each side's "move" to the other side as
"usermove".  The games vary the opening line, the colours, the time control
and the engine's hash size and threads.  They end by the rules as PolyGlot
announces them (mate, stalemate, repetition, fifty moves, insufficient
material); a game that reaches the move limit is adjudicated a draw.  The
clock time per move is fitted to the speed of the build under test (measured
first), so that slow sanitizer builds are not flagged for the coarseness of
the engine's clock checks.

Any of these fails the run: an illegal move (PolyGlot's "Illegal move" or its
"illegal engine move" resignation), a move that arrives after its side's clock
ran out, no answer within the clock plus a generous margin (a hang), an
adapter or engine that dies, any line from an adapter that is not part of the
xboard conversation (error messages), the two adapters disagreeing on the
result, engine output that is not UCI (PolyGlot passes the engine's standard
error on with its output, so sanitizer reports are caught there; the adapter's
log records it), output on an adapter's own standard error, or an engine that
does not exit with status 0 on "quit".

With --control BASE+INC every game is played at that fixed control instead
(an increment below a second is added by the relay's clocks, PolyGlot passing
only whole seconds on), and --cores A,B gives each engine its own number of
threads, e.g. a clock benchmark of four threads against two at 1 s + 10 ms:
  polyglot_relay.py kestrel --games 16 --control 1+0.01 --cores 4,2

Exit status 0 when every game completed, 1 otherwise.
"""

import argparse
import math
import os
import queue
import re
import shlex
import subprocess
import sys
import threading
import time

# Opening lines in coordinate notation; some leave Black to move so that the
# first engine move of a game is Black's.
OPENINGS = [
    ("Italian", "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5"),
    ("Queen's Gambit Declined", "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6"),
    ("Sicilian", "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4"),
    ("English", "c2c4 e7e5 b1c3 g8f6 g2g3"),
    ("French", "e2e4 e7e6 d2d4 d7d5 e4e5 c7c5"),
    ("King's Indian", "d2d4 g8f6 c2c4 g7g6 b1c3 f8g7 e2e4 d7d6"),
    ("Caro-Kann", "e2e4 c7c6 d2d4 d7d5 e4d5 c6d5 c2c4"),
    ("Queen's Indian", "d2d4 g8f6 c2c4 e7e6 g1f3 b7b6"),
]

# Time controls: moves per session (the clock gets the base time again after
# each session) and the engine's settings for the game, sent as the xboard
# commands "memory" (hash megabytes) and "cores" (threads); None sends nothing
# and keeps the engine's defaults.  PolyGlot reads an increment in whole
# seconds only, so the fast controls are repeating sessions without one: they
# take "movestogo" down to 1.  The base time of a session follows from the
# time per move (see calibrate).
GAME_SETTINGS = [
    # moves per session, hash MB, threads
    (40, None, None),
    (20, 32, 1),
    (30, 64, 2),
    (10, 128, 1),
]

RESULTS = {
    "1-0 {White mates}",
    "0-1 {Black mates}",
    "1/2-1/2 {Stalemate}",
    "1/2-1/2 {Draw by repetition}",
    "1/2-1/2 {Draw by insufficient material}",
    "1/2-1/2 {Draw by fifty-move rule}",
}
RESULT_LINE = re.compile(r"^(1-0|0-1|1/2-1/2|\*) \{.*\}$")
MOVE_LINE = re.compile(r"^move ([a-h][1-8][a-h][1-8][qrbn]?)$")
# Lines the engine may print in UCI mode ("EOF" is PolyGlot's note of its end).
UCI_MOVE = r"[a-h][1-8][a-h][1-8][qrbn]?"
ENGINE_LINE = re.compile(r"^(id (name|author) .+|option name .+|uciok|readyok|info .+"
                         rf"|bestmove {UCI_MOVE}( ponder {UCI_MOVE})?|EOF)$")
# Lines an adapter prints that are part of an orderly conversation.
HARMLESS = re.compile(r"^(feature .*|pong \d+|PolyGlot \d[\d.]* by .*|)$")


class Failure(Exception):
    pass


class Adapter:
    """One PolyGlot process in xboard mode, read by a thread into a queue."""

    def __init__(self, name, polyglot, kestrel, work):
        self.name = name
        self.work = work
        self.transcript = []  # (direction, line) of the xboard conversation
        self.pglog = os.path.join(work, name + ".polyglot.log")
        self.errpath = os.path.join(work, name + ".stderr")
        self.err = open(self.errpath, "w")
        command = [polyglot, "-noini", "-log", "true", "-lf", self.pglog,
                   "-ec", shlex.quote(kestrel)]
        # HOME points into the scratch directory so that no settings file
        # saved by an earlier PolyGlot session is read.
        env = dict(os.environ, HOME=work)
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.err, cwd=work, env=env, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._reader, daemon=True).start()

    def _reader(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\r\n"))
        self.lines.put(None)

    def send(self, line):
        self.transcript.append((">", line))
        try:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
        except OSError:
            raise Failure(f"{self.name}: the adapter is gone (writing '{line}')")

    def read(self, timeout):
        """The next line, or None when nothing came within timeout seconds."""
        try:
            line = self.lines.get(timeout=max(timeout, 0.0))
        except queue.Empty:
            return None
        if line is None:
            self.lines.put(None)
            raise Failure(f"{self.name}: the adapter ended its output (crash?), "
                          f"exit status {self.proc.poll()}")
        self.transcript.append(("<", line))
        return line

    def expect(self, wanted, timeout, what):
        """Reads until a line matching wanted; unexpected lines fail."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.read(deadline - time.monotonic())
            if line is None:
                raise Failure(f"{self.name}: no {what} within {timeout:.0f} s")
            if wanted(line):
                return line
            self.check(line)

    def check(self, line):
        if HARMLESS.match(line):
            return
        raise Failure(f"{self.name}: unexpected line from the adapter: '{line}'")

    def quit(self):
        try:
            self.send("quit")
            self.proc.stdin.close()
        except (Failure, OSError):
            pass
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            # A hung engine would outlive its adapter: end both.
            for pid in self.children():
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
            self.proc.kill()
            self.proc.wait()
            raise Failure(f"{self.name}: the adapter did not end within 20 s of 'quit'")
        self.err.close()

    def children(self):
        try:
            with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children") as f:
                return [int(pid) for pid in f.read().split()]
        except (OSError, ValueError):
            return []

    def tail(self, n=25):
        return "\n".join(f"  {d} {l}" for d, l in self.transcript[-n:])


def clock_text(cs):
    return str(max(int(cs), 0))


def level_text(mps, base, inc):
    # PolyGlot passes whole seconds of increment on; a smaller one is kept by
    # the relay's clocks alone (the engine sees it in the "time" values).
    return f"level {mps} {base // 60}:{base % 60:02d} {int(inc)}"


# The engine reads its clock once every 16384 nodes, so a move may run past
# its allotment by the time of that many nodes.  calibrate measures the
# engine's speed in this build on this machine (sanitizer builds are several
# times slower) and gives each move enough time that the overrun is a small
# part of it.
CHECK_NODES = 16384
CALIBRATION_FEN = "r2q1rk1/ppp1bppp/1nn1b3/4p3/1P6/P1NP1NP1/4PPBP/R1BQ1RK1 b - - 0 10"


def calibrate(kestrel, work):
    """Nodes per second of a one-second search, after a warm-up search."""
    session = ("uci\nucinewgame\nisready\nposition fen " + CALIBRATION_FEN + "\n"
               "go movetime 300\ngo movetime 1000\n")
    proc = subprocess.Popen([kestrel], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, cwd=work, text=True)
    proc.stdin.write(session)
    proc.stdin.flush()
    nps = 0
    searches = 0
    deadline = time.monotonic() + 120
    for line in proc.stdout:
        m = re.search(r" nps (\d+)", line)
        if m:
            nps = int(m.group(1))
        if line.startswith("bestmove"):
            searches += 1
        if searches == 2 or time.monotonic() > deadline:
            break
    try:
        proc.stdin.write("quit\n")
        proc.stdin.close()
        proc.wait(timeout=20)
    except (OSError, subprocess.TimeoutExpired):
        proc.kill()
    if searches < 2 or nps <= 0:
        raise Failure("calibration: the engine did not finish two timed searches with nps")
    return nps


class Game:
    def __init__(self, number, opening, settings, per_move, white, black, max_moves, margin, control=None,
                 cores=None):
        self.number = number
        self.name, line = opening
        self.opening = line.split()
        self.mps, self.hash, self.threads = settings
        self.cores = cores  # {adapter: threads} instead of the settings' threads
        per_move = per_move(self.threads or 1)
        self.base = max(1, math.ceil(self.mps * per_move))  # seconds a session
        self.inc = 0
        if control:  # a fixed base and increment (seconds) instead of sessions
            self.mps, self.base, self.inc = 0, control[0], control[1]
        self.white, self.black = white, black
        self.max_moves = max_moves
        self.margin = margin
        self.moves = list(self.opening)
        self.result = None
        self.lowest = self.base * 1000.0

    def describe(self):
        text = level_text(self.mps, self.base, self.inc)
        if self.hash:
            text += f", memory {self.hash}"
        if self.cores:
            text += ", cores " + " ".join(f"{a.name} {n}" for a, n in self.cores.items())
            text += f", increment {self.inc * 1000:.0f} ms"
        elif self.threads:
            text += f", cores {self.threads}"
        return text

    def setup(self, ping):
        for a in (self.white, self.black):
            a.send("new")
            a.send("easy")
            if self.hash:
                a.send(f"memory {self.hash}")
            if self.cores:
                a.send(f"cores {self.cores[a]}")
            elif self.threads:
                a.send(f"cores {self.threads}")
            a.send(level_text(self.mps, self.base, self.inc))
            a.send("force")
            for m in self.opening:
                a.send("usermove " + m)
            a.send(f"ping {ping}")
        # "pong" comes once the adapter has dealt with everything before it;
        # the engines may still be clearing or resizing their hash tables, which
        # a pause keeps off the first move's clock.
        for a in (self.white, self.black):
            a.expect(lambda l: l == f"pong {ping}", 60, f"'pong {ping}'")
        time.sleep(1.0)

    def play(self):
        clocks = [self.base * 1000.0, self.base * 1000.0]  # milliseconds
        engines = [self.white, self.black]
        started = [False, False]  # in force mode until the first "go"
        last = None  # the move the side to move has not been told yet
        while True:
            ply = len(self.moves)
            side = ply % 2
            if ply >= 2 * self.max_moves:
                self.result = f"1/2-1/2 {{adjudicated after {self.max_moves} moves}}"
                return
            mover = engines[side]
            mover.send(f"time {clock_text(clocks[side] / 10)}")
            mover.send(f"otim {clock_text(clocks[1 - side] / 10)}")
            started_at = time.monotonic()
            if last is not None:
                mover.send("usermove " + last)
            if not started[side]:
                mover.send("go")
                started[side] = True
            timeout = clocks[side] / 1000 + self.margin
            line = mover.expect(lambda l: MOVE_LINE.match(l) or RESULT_LINE.match(l)
                                or l.startswith("Illegal move"), timeout, "move (hang?)")
            used = (time.monotonic() - started_at) * 1000
            if line.startswith("Illegal move"):
                raise Failure(f"{mover.name} rejects the move {last}: '{line}'")
            if RESULT_LINE.match(line):
                if line not in RESULTS:
                    raise Failure(f"the game did not end by the rules: '{line}' from {mover.name}")
                # The move just passed on ended the game; the side that made it
                # must announce the same result.
                other = engines[1 - side]
                theirs = other.expect(lambda l: RESULT_LINE.match(l), 10, "result")
                if theirs != line:
                    raise Failure(f"the adapters disagree on the result: "
                                  f"'{line}' ({mover.name}), '{theirs}' ({other.name})")
                self.result = line
                return
            move = MOVE_LINE.match(line).group(1)
            clocks[side] -= used
            if clocks[side] < 0:
                to_go = f" ({self.mps - (ply // 2) % self.mps} moves to go)" if self.mps else ""
                raise Failure(f"{mover.name} ({'White' if side == 0 else 'Black'}) lost on time "
                              f"at move {ply // 2 + 1}{to_go}: used {used:.0f} ms, "
                              f"had {clocks[side] + used:.0f} ms")
            self.lowest = min(self.lowest, clocks[side])
            clocks[side] += self.inc * 1000
            if self.mps and (ply // 2 + 1) % self.mps == 0:
                clocks[side] += self.base * 1000
            self.moves.append(move)
            last = move

    def pgn_moves(self):
        out = []
        for i, m in enumerate(self.moves):
            if i % 2 == 0:
                out.append(f"{i // 2 + 1}.")
            out.append(m)
        return " ".join(out)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("kestrel")
    p.add_argument("--polyglot", default="/usr/games/polyglot")
    p.add_argument("--games", type=int, default=4)
    p.add_argument("--max-moves", type=int, default=200,
                   help="adjudicate a draw after this many moves (default 200)")
    p.add_argument("--budget", type=float, default=170.0,
                   help="seconds of clock time all games may take at most; the move limit is "
                        "lowered to stay within it (default 170)")
    p.add_argument("--per-move", type=float, default=0.15,
                   help="least seconds of clock a move for one thread (default 0.15)")
    p.add_argument("--margin", type=float, default=30.0,
                   help="seconds past the clock before an engine counts as hung")
    p.add_argument("--work", default=".", help="directory for the adapters' files")
    p.add_argument("--memory", type=int, default=int(os.environ.get("OSPREY_E2E_POLYGLOT_MEMORY", "0")),
                   help="every game's hash megabytes (default: the games' own, or OSPREY_E2E_POLYGLOT_MEMORY); "
                        "PolyGlot gives an engine some 700 ms after 'quit' before it ends it, and a sanitizer's "
                        "build releases a large table more slowly")
    p.add_argument("--control", metavar="BASE+INC",
                   help="every game at this fixed control in seconds, e.g. 1+0.01 (no move limit from "
                        "the budget; the increment below a second is kept by the relay's clocks)")
    p.add_argument("--cores", metavar="A,B", help="threads of engine A and of engine B in every game")
    args = p.parse_args()
    control = tuple(float(x) for x in args.control.split("+")) if args.control else None
    if control:
        control = (max(1, int(control[0])), control[1])

    work = os.path.abspath(args.work)
    kestrel = os.path.abspath(args.kestrel)
    t0 = time.monotonic()
    try:
        # The fastest of three: a busy moment of the machine during one of
        # them would otherwise stretch every game's clock (and the test past
        # its time) to fit a speed the engine does not have.
        nps = max(calibrate(kestrel, work) for _ in range(3))
    except Failure as e:
        print(f"FAIL: {e}")
        return 1
    check_interval = CHECK_NODES / nps

    def per_move(threads):
        # The main search may overrun its allotment by up to one check interval;
        # the clock, the centisecond "time" values and the adapter's round trip
        # add a few milliseconds.  With helper threads it is more: the main
        # thread reads the clock only when its own node brings the shared count
        # to a multiple of 16384, which takes several intervals now and then,
        # and each helper, stopped one after the other once the main search
        # has returned, may run until its own next check.  Every repeating
        # session spends nearly all of its base time (0.95 of the remaining
        # time over the moves to go, half of it at the last move), so these
        # overruns add up within a session and land on its last moves.
        return (2 * threads - 1) * max(args.per_move, 8 * check_interval)

    settings = [GAME_SETTINGS[n % len(GAME_SETTINGS)] for n in range(args.games)]
    if args.memory:
        # Every game sets this table size instead (see --memory).
        settings = [(mps, args.memory, threads) for mps, _, threads in settings]
    clock_per_move = sum(2 * per_move(s[2] or 1) for s in settings)
    max_moves = min(args.max_moves, max(16, int(args.budget / clock_per_move)))
    if control:
        max_moves = args.max_moves
    print(f"engine speed {nps} nodes/s: clock read every {check_interval * 1000:.0f} ms, "
          f"{per_move(1):.2f} s a move ({per_move(2):.2f} s with two threads), "
          f"draw adjudicated after {max_moves} moves", flush=True)

    adapters = [Adapter("A", args.polyglot, kestrel, work),
                Adapter("B", args.polyglot, kestrel, work)]
    score = {"1-0": 0, "0-1": 0, "1/2-1/2": 0}
    games = []
    ok = True
    game = None
    try:
        for a in adapters:
            a.send("xboard")
            a.send("protover 2")
        for a in adapters:
            a.expect(lambda l: l == "feature done=1", 60, "'feature done=1'")
        for n in range(args.games):
            white, black = (adapters[0], adapters[1]) if n % 2 == 0 else (adapters[1], adapters[0])
            cores = dict(zip(adapters, (int(c) for c in args.cores.split(",")))) if args.cores else None
            game = Game(n + 1, OPENINGS[n % len(OPENINGS)], settings[n],
                        per_move, white, black, max_moves, args.margin, control, cores)
            started = time.monotonic()
            game.setup(ping=n + 1)
            game.play()
            games.append(game)
            score[game.result.split()[0]] += 1
            print(f"game {game.number}: {game.name}, {game.describe()}, "
                  f"White {white.name} Black {black.name}: {(len(game.moves) + 1) // 2} moves, "
                  f"{game.result} ({time.monotonic() - started:.1f} s, "
                  f"lowest clock {game.lowest / 1000:.2f} s)", flush=True)
        game = None
    except Failure as e:
        ok = False
        print(f"FAIL: {e}")
        if game is not None:
            print(f"game {game.number} ({game.name}, {game.describe()}) so far: {game.pgn_moves()}")
        for a in adapters:
            print(f"last lines of the conversation with {a.name}:\n{a.tail()}")
    for a in adapters:
        try:
            a.quit()
        except Failure as e:
            ok = False
            print(f"FAIL: {e}")
    for a in adapters:
        with open(a.errpath, errors="replace") as f:
            err = f.read()
        if err.strip():
            ok = False
            print(f"FAIL: {a.name}: output on standard error:\n{err[:3000]}")
        try:
            with open(a.pglog, errors="replace") as f:
                log = f.read()
        except OSError:
            log = ""
        # PolyGlot passes the engine's standard error on with its standard
        # output, so sanitizer reports and stray text show up here.
        strange = [l for l in re.findall(r"Engine->Adapter: (.*)", log) if not ENGINE_LINE.match(l)]
        if strange:
            ok = False
            print(f"FAIL: {a.name}: engine output that is not UCI:\n  " + "\n  ".join(strange[:20]))
        statuses = re.findall(r"Child exited with status (-?\d+)", log)
        if statuses != ["0"]:
            ok = False
            print(f"FAIL: {a.name}: the engine's exit on 'quit': {statuses or 'not logged'}")
    print(f"{len(games)} of {args.games} games completed in {time.monotonic() - t0:.1f} s: "
          f"White won {score['1-0']}, Black won {score['0-1']}, drawn {score['1/2-1/2']}")
    return 0 if ok and len(games) == args.games else 1


if __name__ == "__main__":
    sys.exit(main())
