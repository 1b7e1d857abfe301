#!/usr/bin/env python3
"""Win at Chess: solve counts of kestrel and a yardstick engine side by side.

Each engine is one UCI process for the whole suite, driven as a chess
interface drives it: "uci", options, then for every position "ucinewgame",
"isready" (waiting for "readyok"), "position fen ...", "go movetime T" and
its "bestmove".  A position is solved when the bestmove is one of the moves
listed for it.  The two engines run at the same time, each on its own
thread (--sequential runs them one after the other).

Then the same suite in its original SAN form goes through PolyGlot's own
epd-test as a second client of the engine, and its count is printed.

-o NAME=VALUE sets an option of kestrel (after Hash and OwnBook; in the
epd-test too).  --nnue runs kestrel with its evaluation and kestrel with the
network ("Use NNUE" on, and EvalFile when a file is given) side by side
instead of kestrel and the yardstick, the epd-test with each, and ends with
a markdown summary (--markdown prints one in the default mode too).

The positions file has a comment line, then lines "FEN|moves|id" with the
best moves in coordinate notation separated by spaces.
"""

import argparse
import datetime
import os
import re
import shlex
import subprocess
import sys
import tempfile
import threading
import time


class EngineFault(Exception):
    pass


class Uci:
    def __init__(self, path, cwd, hash_mb, options=()):
        self.path = path
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, cwd=cwd, text=True, bufsize=1)
        self.lines = []
        self.name = os.path.basename(path)
        self.options = set()
        self.send("uci")
        for line in self.until(lambda l: l == "uciok", 30, "uciok"):
            if line.startswith("id name "):
                self.name = line[len("id name "):]
            m = re.match(r"option name (.+?) type ", line)
            if m:
                self.options.add(m.group(1).lower())
        # The same hash size for every engine; a yardstick's own opening book off.
        if "hash" in self.options:
            self.send(f"setoption name Hash value {hash_mb}")
        if "ownbook" in self.options:
            self.send("setoption name OwnBook value false")
        for name, value in options:
            if name.lower() not in self.options:
                self.quit()
                raise EngineFault(f"{self.name}: no option '{name}'")
            self.send(f"setoption name {name} value {value}")
        said = self.ready()
        refused = [l for l in said if "the network in use stays" in l]
        if refused:
            self.quit()
            raise EngineFault(f"{self.name}: {refused[0]}")

    def send(self, line):
        try:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
        except OSError:
            raise EngineFault(f"{self.name}: the engine is gone (writing '{line}')")

    def until(self, done, timeout, what):
        """Lines up to and including the first one for which done is true.

        An engine that says nothing for timeout seconds is killed (so that the
        blocking read ends) and reported as hung."""
        hung = threading.Event()

        def watchdog():
            hung.set()
            self.proc.kill()

        timer = threading.Timer(timeout, watchdog)
        timer.start()
        result = []
        try:
            while True:
                line = self.proc.stdout.readline()
                if not line:
                    if hung.is_set():
                        raise EngineFault(f"{self.name}: no {what} within {timeout:.0f} s "
                                          f"(hang); killed")
                    raise EngineFault(f"{self.name}: the engine ended its output "
                                      f"(exit status {self.proc.poll()})")
                line = line.strip()
                result.append(line)
                if done(line):
                    return result
        finally:
            timer.cancel()

    def ready(self):
        self.send("isready")
        return self.until(lambda l: l == "readyok", 60, "readyok")

    def solve(self, fen, movetime):
        self.send("ucinewgame")
        self.ready()
        self.send("position fen " + fen)
        self.send(f"go movetime {movetime}")
        lines = self.until(lambda l: l.startswith("bestmove"), movetime / 1000 + 30,
                           f"bestmove for {fen}")
        best = lines[-1].split()
        depth = ""
        for line in lines:
            m = re.search(r"\bdepth (\d+)", line)
            if m and line.startswith("info") and " pv " in line:
                depth = m.group(1)
        return (best[1] if len(best) > 1 else ""), depth

    def quit(self):
        try:
            self.send("quit")
            self.proc.stdin.close()
            self.proc.wait(timeout=20)
        except (EngineFault, OSError, subprocess.TimeoutExpired):
            self.proc.kill()


def read_suite(path, limit):
    suite = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fen, moves, ident = line.split("|")
            suite.append((fen.strip(), moves.split(), ident.strip()))
    return suite[:limit] if limit else suite


def label(name, options):
    """An engine's name in the output: its 'id name', with the options set
    (a file by its name alone)."""
    return name + (" [" + ", ".join(f"{n}={os.path.basename(v)}" for n, v in options) + "]" if options else "")


def run_engine(path, suite, movetime, cwd, hash_mb, verbose, out, options=()):
    """Fills out with name, per-position results and an error text, if any."""
    out["results"] = []
    try:
        engine = Uci(path, cwd, hash_mb, options)
        out["name"] = label(engine.name, options)
        for fen, moves, ident in suite:
            best, depth = engine.solve(fen, movetime)
            ok = best in moves
            out["results"].append((ident, best, ok))
            if verbose:
                print(f"  {out['name']:<14} {ident:<8} {'ok ' if ok else '-- '} "
                      f"{best:<6} depth {depth:<3} expected {' '.join(moves)}", flush=True)
        engine.quit()
    except EngineFault as e:
        out["error"] = str(e)
    except OSError as e:
        out["error"] = f"{path}: {e}"


def epd_test(polyglot, kestrel, original, limit, max_time, cwd, verbose, options=()):
    """PolyGlot's epd-test over the SAN suite: (solved, total) or None, text, seconds.

    epd-test sends "go movetime T depth 63" and decides itself when to send
    "stop", each time the engine prints a line; an engine that falls silent
    therefore stalls it.  A watchdog ends the run when no result line has come
    for a long time and names the position."""
    epd = original
    if limit:
        epd = os.path.join(cwd, "suite.epd")
        with open(original) as f, open(epd, "w") as g:
            g.writelines([l for l in f if l.strip()][:limit])
    with open(epd) as f:
        positions = [l.strip() for l in f if l.strip()]
    command = [polyglot, "-noini", "-ec", kestrel]
    for name, value in options:
        command += ["-uci", f"{name}={value}"]
    command += ["epd-test", "-epd", epd, "-max-time", str(max_time)]
    started = time.monotonic()
    proc = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, env=dict(os.environ, HOME=cwd))
    lines = []
    done = threading.Event()

    def reader():
        for line in proc.stdout:
            lines.append(line.rstrip("\n"))
            if verbose and re.match(r"^\s*\d+: ", line):
                print("  epd-test " + line.rstrip("\n")[:150], flush=True)
        done.set()

    threading.Thread(target=reader, daemon=True).start()
    quiet_limit = 30 * max_time + 60
    seen = 0
    last_change = time.monotonic()
    while not done.wait(1.0):
        results = sum(1 for l in lines if re.match(r"^\s*\d+: ", l))
        if results != seen:
            seen, last_change = results, time.monotonic()
        elif time.monotonic() - last_change > quiet_limit:
            proc.kill()
            done.wait(5)
            where = positions[seen] if seen < len(positions) else "?"
            return None, (f"epd-test stalled: no result for {quiet_limit:.0f} s at position "
                          f"{seen + 1} ({where}); killed"), time.monotonic() - started
    proc.wait()
    elapsed = time.monotonic() - started
    text = "\n".join(lines)
    m = re.search(r"^score=(\d+)/(\d+)", text, re.M)
    if not m:
        tail = "\n".join(lines[-15:])
        return None, f"epd-test printed no score (exit status {proc.returncode}):\n{tail}", elapsed
    return (int(m.group(1)), int(m.group(2))), text, elapsed


def option_pair(text):
    name, sep, value = text.partition("=")
    if not sep or not name.strip():
        raise argparse.ArgumentTypeError(f"an option is NAME=VALUE: '{text}'")
    return name.strip(), value.strip()


def markdown(args, suite, outs, epd, elapsed):
    """The results as a few lines of markdown for docs/performance.md."""
    lines = [f"Win at Chess ({datetime.date.today().isoformat()}): {len(suite)} positions, `go movetime "
             f"{args.movetime}` after `ucinewgame`, Hash {args.hash} MB, one thread, "
             f"{'one engine after the other' if args.sequential else 'the engines at the same time'}, "
             f"load average {os.getloadavg()[0]:.0f} at the end ({elapsed:.0f} s).", "",
             "| Engine | Solved | PolyGlot epd-test |", "|---|---|---|"]
    for out in outs:
        solved = sum(ok for _, _, ok in out["results"])
        lines.append(f"| {out['name']} | {solved} of {len(suite)} | {epd.get(out['name'], '-')} |")
    if len(outs) == 2 and len(outs[0]["results"]) == len(outs[1]["results"]):
        a, b = outs
        for x, y in ((a, b), (b, a)):
            only = [i for (i, _, p), (_, _, q) in zip(x["results"], y["results"]) if p and not q]
            lines.append(f"\nSolved by {x['name']} only: {' '.join(only) or '-'}.")
    command = "bash benchmarks/wac.sh " + " ".join(shlex.quote(a) for a in sys.argv[1:])
    return "\n".join(lines + ["", "    " + command])


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    p = argparse.ArgumentParser(description="Win at Chess solve counts, kestrel against a yardstick.")
    p.add_argument("-k", "--kestrel", default=os.path.join(root, "build/release/kestrel"))
    p.add_argument("-y", "--yardstick", default="/usr/games/toga2",
                   help="second UCI engine (default /usr/games/toga2)")
    p.add_argument("-o", "--option", action="append", type=option_pair, default=[], metavar="NAME=VALUE",
                   help="an option of kestrel (repeatable), e.g. 'Use NNUE=true'")
    p.add_argument("--nnue", nargs="?", const="", metavar="FILE",
                   help="kestrel with the network (Use NNUE on; EvalFile FILE when given) beside kestrel "
                        "with its evaluation, instead of the yardstick")
    p.add_argument("--markdown", action="store_true", help="end with a markdown summary (always with --nnue)")
    p.add_argument("-t", "--movetime", type=int, default=500, help="milliseconds a position (500)")
    p.add_argument("-n", "--limit", type=int, default=0, help="only the first N positions")
    p.add_argument("--suite", default=os.path.join(root, "data/wac.epd"))
    p.add_argument("--original", default=os.path.join(root, "data/wac-original.epd"),
                   help="the suite in SAN for PolyGlot's epd-test")
    p.add_argument("--polyglot", default="/usr/games/polyglot")
    p.add_argument("--epd-time", type=float, default=1.0,
                   help="epd-test's -max-time in seconds (1)")
    p.add_argument("--no-epd-test", action="store_true")
    p.add_argument("--hash", type=int, default=128, help="hash megabytes for both engines (128)")
    p.add_argument("--sequential", action="store_true", help="one engine after the other")
    p.add_argument("-v", "--verbose", action="store_true", help="a line per position")
    args = p.parse_args()

    kestrel = os.path.abspath(args.kestrel)
    # (path, options, whether it is kestrel) of each engine, in the order of the output.
    if args.nnue is not None:
        network = [("Use NNUE", "true")] + ([("EvalFile", os.path.abspath(args.nnue))] if args.nnue else [])
        engines = [(kestrel, args.option, True), (kestrel, args.option + network, True)]
    else:
        engines = [(kestrel, args.option, True), (args.yardstick, [], False)]
    for path, _, _ in engines:
        if not os.access(path, os.X_OK):
            print(f"no engine at {path}")
            return 2
    suite = read_suite(args.suite, args.limit)
    faults = []
    with tempfile.TemporaryDirectory() as cwd:
        print(f"Win at Chess: {len(suite)} positions, go movetime {args.movetime}, "
              f"hash {args.hash} MB, one thread", flush=True)
        outs = [{"name": path} for path, _, _ in engines]
        jobs = [threading.Thread(target=run_engine,
                                 args=(path, suite, args.movetime, cwd, args.hash, args.verbose, out, options))
                for (path, options, _), out in zip(engines, outs)]
        started = time.monotonic()
        for j in jobs:
            j.start()
            if args.sequential:
                j.join()
        for j in jobs:
            j.join()
        elapsed = time.monotonic() - started

        for out in outs:
            if "error" in out:
                faults.append(out["error"])
                print(f"FAULT: {out['error']} (after {len(out['results'])} positions)")
        width = max([20] + [len(out["name"]) + 1 for out in outs])
        print(f"{'engine':<{width}} {'solved':>8}")
        for out in outs:
            solved = sum(ok for _, _, ok in out["results"])
            print(f"{out['name']:<{width}} {solved:>4}/{len(suite):<4}")
        k, y = outs
        if len(k["results"]) == len(y["results"]):
            only_k = [i for (i, _, a), (_, _, b) in zip(k["results"], y["results"]) if a and not b]
            only_y = [i for (i, _, a), (_, _, b) in zip(k["results"], y["results"]) if b and not a]
            print(f"solved by {k['name']} only: {' '.join(only_k) or '-'}")
            print(f"solved by {y['name']} only: {' '.join(only_y) or '-'}")
            for out, (_, _, is_kestrel) in zip(outs, engines):
                if is_kestrel:
                    missed = [f"{i} ({m})" for i, m, ok in out["results"] if not ok]
                    print(f"missed by {out['name']} (its move): {' '.join(missed) or '-'}")
        print(f"({elapsed:.0f} s)", flush=True)

        epd = {}
        if not args.no_epd_test:
            for out, (path, options, is_kestrel) in zip(outs, engines):
                if not is_kestrel:
                    continue
                score, text, secs = epd_test(args.polyglot, path, args.original, args.limit,
                                             args.epd_time, cwd, args.verbose, options)
                if score is None:
                    faults.append(text)
                    print(f"FAULT: {text}")
                else:
                    which = "" if not options else f" with {', '.join(f'{n}={v}' for n, v in options)}"
                    print(f"PolyGlot epd-test{which} ({os.path.basename(args.original)}, -max-time "
                          f"{args.epd_time:g}): {score[0]}/{score[1]} solved ({secs:.0f} s)")
                    epd[out["name"]] = f"{score[0]} of {score[1]} (-max-time {args.epd_time:g})"
        if (args.markdown or args.nnue is not None) and not faults:
            print("\n" + markdown(args, suite, outs, epd, elapsed))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
