#!/usr/bin/env python3
"""Training data for the network: self-play games of kestrel through UCI.

Each game starts from a varied opening (random legal plies from the start
position, or moves of a Polyglot book followed by a few random plies); every
move is the answer of a small fixed search (`go nodes 5000`, one thread, a
small hash, `ucinewgame` before each game), and each position searched is
labelled with that search's score and the game's result.  Positions in check,
positions whose best move is a capture or a promotion and positions with a
mate score are not written.  An opening whose first search scores beyond
--opening-max-score is dropped and another drawn.

Games are adjudicated to save time: a win once the score (White's view) has
stayed beyond --win-score for --win-plies plies in a row (both sides agree),
a draw once, from ply --draw-from on, it has stayed within --draw-score for
--draw-plies plies in a row, and a draw at --max-plies.  The rules end the
rest (mate, stalemate, repetition, fifty moves, too little material), judged
by tests/e2e/chess_rules.py.

The output is cut into chunks of --games games, numbered from 0; chunk N is
written to OUT/chunk-NNNNNN.bin (32-byte records, training/records.py) and
its games depend only on --seed and N, so a run may be stopped at any time
(the chunk being played is lost) and started again: it plays only the chunks
that are missing.  --workers processes play chunks side by side; each logs to
OUT/worker-K.log.

    generate.py --out /work/data/nnue/round1 --engine /work/data/nnue/engines/kestrel-hce \\
        --workers 7 --chunks 2500
    generate.py --out DIR --status
    generate.py ... --option "Use NNUE=true" --option "EvalFile=/path/net.nnue"

Standard library only.
"""

import argparse
import fcntl
import glob
import multiprocessing
import os
import random
import re
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)

import chess_rules  # noqa: E402
import polyglot_book  # noqa: E402
import records  # noqa: E402

MATE_BOUND = 30000  # scores beyond this are mate or tablebase scores
ADJUDICATED_MATE = 32000  # the value a mate score counts as for adjudication


class EngineError(Exception):
    pass


class Engine:
    """A UCI engine process; `search` gives the score and best move of one
    node-limited search."""

    def __init__(self, command, options, cwd):
        self.command = command
        self.p = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, bufsize=1, cwd=cwd)
        self.send("uci")
        declared = set()
        for line in self.until("uciok"):
            m = re.match(r"option name (.*?) type ", line)
            if m:
                declared.add(m.group(1).lower())
        for name, value in options:
            if name.lower() not in declared:
                self.close()
                raise EngineError(f"the engine has no option '{name}'")
            self.send(f"setoption name {name} value {value}")
        self.send("isready")
        self.until("readyok")

    def send(self, line):
        try:
            self.p.stdin.write(line + "\n")
            self.p.stdin.flush()
        except (BrokenPipeError, OSError):
            raise EngineError("the engine ended") from None

    def until(self, prefix):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise EngineError("the engine ended")
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def new_game(self):
        self.send("ucinewgame")
        self.send("isready")
        self.until("readyok")

    def search(self, moves, go):
        """(score in cp from the mover's view or None, mate flag, bestmove
        text) after `position startpos moves ...`."""
        self.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
        self.send(go)
        score, mate = None, False
        for line in self.until("bestmove"):
            if line.startswith("info") and " score " in line:
                words = line.split()
                i = words.index("score")
                if words[i + 1] == "cp":
                    score, mate = int(words[i + 2]), False
                elif words[i + 1] == "mate":
                    n = int(words[i + 2])
                    score, mate = (32767 - abs(n)) * (1 if n > 0 else -1), True
        best = line.split()[1] if len(line.split()) > 1 else "0000"
        if score is not None and abs(score) >= MATE_BOUND:
            mate = True
        return score, mate, best

    def close(self):
        try:
            self.send("quit")
            self.p.wait(timeout=5)
        except Exception:
            self.p.kill()
            self.p.wait()


# -- the Polyglot book -------------------------------------------------------

class Book(polyglot_book.Book):
    """A Polyglot book read whole (tests/e2e/polyglot_book.py)."""

    def pick(self, pos, rng):
        """A legal book move drawn in proportion to the weights, or None."""
        choices = self.choices(pos)
        if not choices:
            return None
        x = rng.randrange(sum(w for _, w in choices))
        for m, w in choices:
            if x < w:
                return m
            x -= w
        return None


# -- one game ----------------------------------------------------------------

def parse_move(pos, legal, text):
    for m in legal:
        if pos.uci(m) == text:
            return m
    return None


def opening(rng, args, book):
    """A game after its opening plies (not ended by them)."""
    while True:
        game = chess_rules.Game()
        if book and rng.random() < args.book_share:
            for _ in range(rng.randint(args.book_plies[0], args.book_plies[1])):
                m = book.pick(game.position, rng)
                if m is None:
                    break
                push(game, m)
            plies = rng.randint(args.book_random[0], args.book_random[1])
        else:
            plies = rng.randint(args.random_plies[0], args.random_plies[1])
        ended = False
        for _ in range(plies):
            legal = game.position.legal_moves()
            if not legal:
                ended = True
                break
            push(game, rng.choice(legal))
        if not ended and outcome(game) is None:
            return game


def push(game, move):
    """Game.push without the move text (which costs a move generation)."""
    game.moves.append(move)
    game.position = game.position.play(move)
    key = game.position.key()
    game.seen[key] = game.seen.get(key, 0) + 1


def outcome(game, legal=None):
    pos = game.position
    if legal is None:
        legal = pos.legal_moves()
    if not legal:
        if pos.in_check():
            return "0-1" if pos.turn == chess_rules.WHITE else "1-0"
        return "1/2-1/2"
    if pos.halfmove >= 100 or game.seen[pos.key()] >= 3 or pos.insufficient_material():
        return "1/2-1/2"
    return None


def kept_position(pos, move, mate):
    """Whether a searched position goes into the data: not in check, its
    best move neither a capture nor a promotion, its score not a mate."""
    return not mate and not pos.in_check() and not pos.is_capture(move) and not move.promotion


def play_game(engine, rng, args, book, stats):
    """The records of one game (bytes) and its result."""
    go = f"go nodes {args.nodes}"
    while True:
        game = opening(rng, args, book)
        engine.new_game()
        stats["openings"] += 1
        moves = uci_moves(game)
        score, mate, best = engine.search(moves, go)
        stats["searches"] += 1
        if score is not None and not mate and abs(score) <= args.opening_max_score:
            break
        stats["openings_dropped"] += 1
    kept = []  # (board, turn, white score, halfmove, fullmove)
    history = []  # white-view scores of the searches, for adjudication
    result = None
    legal = game.position.legal_moves()
    while True:
        pos = game.position
        move = parse_move(pos, legal, best)
        if move is None:
            raise EngineError(f"the engine's move '{best}' is not legal in {pos.fen()}")
        if score is None:
            raise EngineError(f"no score for {pos.fen()}")
        white = score if pos.turn == chess_rules.WHITE else -score
        if kept_position(pos, move, mate):
            kept.append((pos.board, pos.turn, white, pos.halfmove, pos.fullmove))
        history.append(max(-ADJUDICATED_MATE, min(ADJUDICATED_MATE, white)) if mate else white)
        push(game, move)
        moves.append(best)
        legal = game.position.legal_moves()
        result = outcome(game, legal)
        if result is not None:
            stats["rules"] += 1
            break
        tail = history[-args.win_plies:]
        if len(tail) == args.win_plies and (all(s >= args.win_score for s in tail)
                                            or all(s <= -args.win_score for s in tail)):
            result = "1-0" if tail[-1] > 0 else "0-1"
            stats["adjudicated_wins"] += 1
            break
        tail = history[-args.draw_plies:]
        if len(moves) >= args.draw_from and len(tail) == args.draw_plies \
                and all(abs(s) <= args.draw_score for s in tail):
            result = "1/2-1/2"
            stats["adjudicated_draws"] += 1
            break
        if len(moves) >= args.max_plies:
            result = "1/2-1/2"
            stats["max_plies"] += 1
            break
        score, mate, best = engine.search(moves, go)
        stats["searches"] += 1
    r = records.RESULTS[result]
    stats[result] += 1
    stats["plies"] += len(moves)
    return b"".join(records.encode(b, t, s, r, h, f) for b, t, s, h, f in kept)


def uci_moves(game):
    pos = chess_rules.Game().position
    out = []
    for m in game.moves:
        out.append(pos.uci(m))
        pos = pos.play(m)
    return out


# -- chunks and workers ------------------------------------------------------

def chunk_path(out, n):
    return os.path.join(out, f"chunk-{n:06d}.bin")


def claim(out, chunks):
    """The next chunk no one has written or is writing (its .part file
    created here), or None."""
    for n in range(chunks):
        if os.path.exists(chunk_path(out, n)):
            continue
        try:
            fd = os.open(chunk_path(out, n) + ".part", os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644)
        except FileExistsError:
            continue
        return n, fd
    return None


def worker(k, args):
    log = open(os.path.join(args.out, f"worker-{k}.log"), "a", buffering=1)
    part = [None]

    def stop(*_):
        raise SystemExit(0)
    signal.signal(signal.SIGTERM, stop)
    book = Book(args.book) if args.book and args.book_share > 0 else None
    scratch = os.path.join(args.out, f".work-{k}")
    os.makedirs(scratch, exist_ok=True)
    engine = None
    try:
        engine = Engine(args.engine, args.options, scratch)
        while True:
            got = claim(args.out, args.chunks)
            if got is None:
                break
            n, fd = got
            part[0] = chunk_path(args.out, n) + ".part"
            for attempt in range(3):
                rng = random.Random(f"{args.seed}-{n}")
                stats = {key: 0 for key in ("openings", "openings_dropped", "searches", "rules",
                                            "adjudicated_wins", "adjudicated_draws", "max_plies",
                                            "plies", "1-0", "0-1", "1/2-1/2")}
                start = time.time()
                try:
                    data = b"".join(play_game(engine, rng, args, book, stats) for _ in range(args.games))
                    break
                except EngineError as e:
                    print(f"chunk {n}: {e}; engine restarted", file=log)
                    engine.close()
                    engine = Engine(args.engine, args.options, scratch)
            else:
                raise SystemExit(f"chunk {n} failed three times")
            os.write(fd, data)
            os.fsync(fd)
            os.close(fd)
            os.rename(part[0], chunk_path(args.out, n))
            part[0] = None
            secs = time.time() - start
            npos = len(data) // records.SIZE
            print(f"chunk {n}: {args.games} games, {npos} positions of {stats['searches']} searches, "
                  f"{secs:.1f} s, {npos / secs:.0f} positions/s, {stats['searches'] / secs:.0f} searches/s; "
                  f"+{stats['1-0']} ={stats['1/2-1/2']} -{stats['0-1']}; plies {stats['plies']}; "
                  f"openings dropped {stats['openings_dropped']}; adjudicated wins {stats['adjudicated_wins']}, "
                  f"draws {stats['adjudicated_draws']}, at max plies {stats['max_plies']}, by the rules {stats['rules']}",
                  file=log)
    finally:
        if part[0] and os.path.exists(part[0]):
            os.remove(part[0])
        if engine:
            engine.close()
        log.close()


def status(out):
    files = sorted(glob.glob(os.path.join(out, "chunk-*.bin")))
    size = sum(os.path.getsize(f) for f in files)
    print(f"{len(files)} chunks, {size // records.SIZE} positions, {size / 1e6:.1f} MB in {out}")


def range_arg(text):
    a, _, b = text.partition("-")
    return int(a), int(b or a)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True, help="the folder of the chunks")
    ap.add_argument("--engine", default=os.path.join(HERE, "..", "build", "release", "kestrel"))
    ap.add_argument("--option", action="append", default=[], metavar="NAME=VALUE",
                    help="an engine option (repeatable), after Threads=1, Hash=16, OwnBook=false")
    ap.add_argument("--workers", type=int, default=1)
    ap.add_argument("--chunks", type=int, default=1, help="chunks 0 to N-1 are played")
    ap.add_argument("--games", type=int, default=200, help="games a chunk")
    ap.add_argument("--seed", default="1")
    ap.add_argument("--nodes", type=int, default=5000)
    ap.add_argument("--random-plies", type=range_arg, default=(8, 9), metavar="A-B")
    ap.add_argument("--book", default="/usr/share/games/gnuchess/book.bin")
    ap.add_argument("--book-share", type=float, default=0.5, help="share of openings from the book")
    ap.add_argument("--book-plies", type=range_arg, default=(4, 14), metavar="A-B",
                    help="book plies (fewer where the book ends)")
    ap.add_argument("--book-random", type=range_arg, default=(2, 4), metavar="A-B",
                    help="random plies after the book's")
    ap.add_argument("--opening-max-score", type=int, default=300)
    ap.add_argument("--win-score", type=int, default=1500)
    ap.add_argument("--win-plies", type=int, default=4)
    ap.add_argument("--draw-from", type=int, default=100)
    ap.add_argument("--draw-score", type=int, default=8)
    ap.add_argument("--draw-plies", type=int, default=12)
    ap.add_argument("--max-plies", type=int, default=500)
    ap.add_argument("--status", action="store_true", help="print the chunks' count and positions")
    args = ap.parse_args()

    os.makedirs(args.out, exist_ok=True)
    if args.status:
        status(args.out)
        return
    args.engine = os.path.abspath(args.engine)
    args.options = [("Threads", "1"), ("Hash", "16"), ("OwnBook", "false")]
    for text in args.option:
        name, sep, value = text.partition("=")
        if not sep:
            ap.error(f"--option takes NAME=VALUE, not '{text}'")
        args.options.append((name.strip(), value.strip()))
    if args.book and not os.path.isfile(args.book):
        print(f"no book at {args.book}: random plies only", file=sys.stderr)
        args.book = None

    lock = open(os.path.join(args.out, "generate.lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        sys.exit(f"another run writes to {args.out}")
    for stale in glob.glob(os.path.join(args.out, "chunk-*.bin.part")):
        os.remove(stale)
    # Check the engine and its options once before the workers start.
    Engine([args.engine], args.options, "/tmp").close()
    args.engine = [args.engine]

    print(f"{time.strftime('%Y-%m-%d %H:%M:%S')} start (process {os.getpid()}): {' '.join(sys.argv)}", flush=True)
    start = time.time()
    procs = [multiprocessing.Process(target=worker, args=(k, args)) for k in range(args.workers)]

    def stop(*_):
        for p in procs:
            if p.is_alive():
                p.terminate()
    for p in procs:
        p.start()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    for p in procs:
        p.join()
    print(f"{time.strftime('%Y-%m-%d %H:%M:%S')} end after {time.time() - start:.0f} s", flush=True)
    status(args.out)
    if any(p.exitcode for p in procs):
        sys.exit(1)


if __name__ == "__main__":
    main()
