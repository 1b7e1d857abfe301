#!/usr/bin/env python3
"""What the network is worth in play, through the game relay
(tests/e2e/uci_relay.py), every match of one run from the same balanced
openings (benchmarks/openings/balanced.txt, each line played twice with the
colours swapped), Hash 32 MB and one thread for every engine, opening books
off:

- self-play: the program with "Use NNUE" on (and EvalFile, when a network
  file is given) against the same program with its evaluation;
- against each opponent (Debian's toga2, glaurung and ethereal-chess by
  default): the program with the network and the program with the
  evaluation, the two matches played at the same time from the same
  openings, so each opponent's two results stand side by side.

Prints every game as it ends (the match's name first), each match's summary
(wins, draws and losses, the score and the Elo difference with its 95 %
margin, as the relay prints it), and at the end the results as a markdown
summary ready for docs/performance.md, with the command that made them.
With -o the relay output, the PGN of each match and the summary are kept in
that folder.

Adjudication is off by default: a game ends by the rules or as a draw at
move 200.  --adjudicate ends a game once both engines' scores have stayed
beyond 1000 cp the same way for 5 moves each (the losing side resigns) or,
after move 40, within 10 cp of 0 for 10 moves each (a draw), which makes
long matches much shorter; the summary says which was used.

Usage: benchmarks/nnue_strength.sh [-k kestrel] [-e network] [-g games] [-G games]
           [-c control] [-j concurrency] [-b openings] [-p opponents] [-o dir]
           [-m ms] [--adjudicate] [--hash MB]
Exit status 1 when a match fails (an illegal move, a time loss, a crash), 2
on bad arguments or a network file the program refuses.
"""

import argparse
import datetime
import os
import queue
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RELAY = os.path.join(ROOT, "tests", "e2e", "uci_relay.py")
sys.path.insert(0, os.path.dirname(RELAY))
import uci_relay  # noqa: E402

OPPONENTS = "toga2,glaurung,ethereal-chess"
RESIGN, DRAW = "1000:5", "10:10:40"
SUMMARY = re.compile(r"^(\d+) of (\d+) games in [\d.]+ s: A \((.*)\) against B \((.*)\): "
                     r"\+(\d+) =(\d+) -(\d+)")


def declared(command):
    """{lower-case name: name} of the options an engine declares, and its
    'id name'; SystemExit when it does not answer "uci"."""
    try:
        run = subprocess.run(uci_relay.resolve(command), input="uci\nquit\n", capture_output=True, text=True,
                             timeout=30, cwd=tempfile.gettempdir())
    except (OSError, subprocess.TimeoutExpired) as e:
        raise SystemExit(f"{command}: {e}")
    options, name = {}, os.path.basename(command)
    for line in run.stdout.splitlines():
        m = re.match(r"option name (.+?) type ", line)
        if m:
            options[m.group(1).lower()] = m.group(1)
        elif line.startswith("id name "):
            name = line[8:].strip()
    if "uciok" not in run.stdout.split():
        raise SystemExit(f"{command}: no 'uciok' in answer to 'uci'")
    return options, name


def common_options(options, hash_mb):
    """The same conditions for every engine, in the names it declares: the
    table size, one thread, its own book and pondering off."""
    out = []
    for names, value in ((("hash",), str(hash_mb)), (("threads", "number of threads"), "1"),
                         (("ownbook",), "false"), (("ponder",), "false")):
        for n in names:
            if n in options:
                out.append(f"{options[n]}={value}")
                break
    return out


def network_in_use(kestrel, network):
    """The name of the network the program evaluates with; SystemExit when
    it refuses the file."""
    lines = ["uci", "setoption name Use NNUE value true"]
    if network:
        lines.append(f"setoption name EvalFile value {network}")
    lines += ["isready", "quit"]
    run = subprocess.run([kestrel], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=60,
                         cwd=tempfile.gettempdir())
    if not network:
        m = re.search(r"^option name EvalFile type string default (\S+)", run.stdout, re.M)
        return (m.group(1) if m else "?") + " (built in)"
    said = [l for l in run.stdout.splitlines() if l.startswith("info string EvalFile")]
    if not said or "its network is in use" not in said[0]:
        raise SystemExit(f"{kestrel} does not take {network}: {said[0] if said else run.stdout[-200:]}")
    return os.path.basename(network)


class Match:
    def __init__(self, key, title, relay_args, games):
        self.key = key          # file name and the prefix of its lines
        self.title = title
        self.args = relay_args
        self.games = games
        self.lines = []
        self.status = None
        self.wdl = None          # (wins, draws, losses) of engine A
        self.names = None        # (A's name, B's name)

    def result(self):
        """(games, "+W =D -L", score %, Elo text) or None."""
        if not self.wdl:
            return None
        w, d, l_ = self.wdl

        class Game:  # the relay's own summary, from the counts
            def __init__(self, points):
                self.points = points

            def score_of(self, _label):
                return self.points
        _, _, _, s, e, margin = uci_relay.summary([Game(1.0)] * w + [Game(0.5)] * d + [Game(0.0)] * l_)
        if s is None:
            return w + d + l_, f"+{w} ={d} −{l_}", "-", "-"
        elo = "-" if e is None else (f"{round(e):+d}".replace("-", "−") + " ± "
                                     + (f"{margin:.0f}" if margin is not None else "inf"))
        return w + d + l_, f"+{w} ={d} −{l_}", f"{100 * s:.1f} %", elo


def run_matches(matches, out_dir, concurrency):
    """Plays the matches at the same time, each relay's lines printed as they
    come with the match's key first; fills in each one's status and result."""
    printed = queue.Queue()
    procs = []
    for m in matches:
        argv = [sys.executable, RELAY, *m.args, "--concurrency", str(concurrency)]
        if out_dir:
            argv += ["--pgn", os.path.join(out_dir, f"{m.key}.pgn")]
        proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        procs.append(proc)

        def reader(m=m, proc=proc):
            for line in proc.stdout:
                printed.put((m, line.rstrip("\n")))
            printed.put((m, None))
        threading.Thread(target=reader, daemon=True).start()
    open_streams = len(matches)
    while open_streams:
        try:
            m, line = printed.get()
        except KeyboardInterrupt:
            # The relays were interrupted too; they finish their games and report.
            print("interrupted: the games in progress finish", flush=True)
            continue
        if line is None:
            open_streams -= 1
            continue
        m.lines.append(line)
        print(f"[{m.key}] {line}", flush=True)
        found = SUMMARY.match(line)
        if found:
            m.wdl = tuple(int(found.group(i)) for i in (5, 6, 7))
            m.names = (found.group(3), found.group(4))
    for m, proc in zip(matches, procs):
        while True:
            try:
                m.status = proc.wait()
                break
            except KeyboardInterrupt:
                continue
        if out_dir:
            with open(os.path.join(out_dir, f"{m.key}.log"), "w") as f:
                f.write("\n".join(m.lines) + "\n")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter,
                                epilog="\n".join(__doc__.split("\n")[1:]))
    p.add_argument("-k", "--kestrel", default=os.path.join(ROOT, "build", "release", "kestrel"),
                   help="the program (default build/release/kestrel)")
    p.add_argument("-e", "--network", help="a network file (EvalFile; default: the built-in network)")
    p.add_argument("-g", "--games", type=int, default=400, help="self-play games (default 400; 0: none)")
    p.add_argument("-G", "--opponent-games", type=int, default=40,
                   help="games against each opponent, with the network and again with the evaluation (default 40)")
    p.add_argument("-c", "--control", default="10+0.1", help="time control BASE+INC in seconds (default 10+0.1)")
    p.add_argument("-j", "--concurrency", type=int, default=4,
                   help="games at once (default 4); the two matches against an opponent run at the same "
                        "time with half of them each (at least one)")
    p.add_argument("-b", "--openings", default=os.path.join(ROOT, "benchmarks", "openings", "balanced.txt"),
                   help="openings file, FENs or UCI move lines (default benchmarks/openings/balanced.txt)")
    p.add_argument("-p", "--opponents", default=OPPONENTS,
                   help=f"opponents' commands, comma-separated (default {OPPONENTS}; 'none': none)")
    p.add_argument("-o", "--out", help="folder for the relay output, the PGN files and the summary")
    p.add_argument("-m", "--time-margin", type=float, default=0,
                   help="milliseconds a move may come late without losing on time (default 0; a busy machine)")
    p.add_argument("--adjudicate", action="store_true",
                   help=f"end decided games (--resign {RESIGN}) and dead-drawn ones (--draw {DRAW})")
    p.add_argument("--hash", type=int, default=32, help="table size of every engine in MB (default 32)")
    args = p.parse_args()
    try:
        uci_relay.parse_control(args.control)
    except argparse.ArgumentTypeError as e:
        p.error(str(e))
    if args.games < 0 or args.opponent_games < 0 or args.concurrency < 1:
        p.error("games are a number, 0 or more, and concurrency a positive one")
    kestrel = os.path.abspath(args.kestrel)
    if not os.access(kestrel, os.X_OK):
        print(f"no program at {kestrel} (build the release preset first)")
        return 2
    openings = os.path.abspath(args.openings)
    if not os.path.isfile(openings):
        print(f"no openings file {openings}")
        return 2
    network = os.path.abspath(args.network) if args.network else None
    opponents = [] if args.opponents in ("", "none") else [o.strip() for o in args.opponents.split(",") if o.strip()]
    for o in opponents:
        argv = uci_relay.resolve(o)
        if not shutil.which(argv[0]):
            print(f"no opponent '{o}' (Debian's packages toga2, glaurung, ethereal-chess install them in /usr/games)")
            return 2
    try:
        net_name = network_in_use(kestrel, network)
        options_k, name_k = declared(kestrel)
        opponent_info = {o: declared(o) for o in opponents}
    except SystemExit as e:
        print(e)
        return 2
    out_dir = os.path.abspath(args.out) if args.out else None
    if out_dir:
        os.makedirs(out_dir, exist_ok=True)

    nnue = ["Use NNUE=true"] + ([f"EvalFile={network}"] if network else [])
    base = ["--control", args.control, "--openings", openings, "--time-margin", f"{args.time_margin:g}"]
    if args.adjudicate:
        base += ["--resign", RESIGN, "--draw", DRAW]

    def relay_args(a_options, b_command, b_options, games, name_a, name_b=None):
        out = base + ["--games", str(games), "--engine-a", kestrel, "--engine-b", b_command, "--name-a", name_a]
        if name_b:
            out += ["--name-b", name_b]
        else:
            out += ["--trim-b"]  # an opponent's lines may end in white space (Ethereal's do)
        for o in a_options:
            out += ["--option-a", o]
        for o in b_options:
            out += ["--option-b", o]
        return out

    common_k = common_options(options_k, args.hash)
    stages = []
    if args.games:
        stages.append([Match("self-play", "the network against the evaluation",
                             relay_args(common_k + nnue, kestrel, common_k, args.games, "kestrel-nnue",
                                        "kestrel-eval"), args.games)])
    if args.opponent_games:
        for o in opponents:
            options_o, name_o = opponent_info[o]
            common_o = common_options(options_o, args.hash)
            key = os.path.basename(uci_relay.resolve(o)[0])
            stages.append([Match(f"{key}-nnue", name_o,
                                 relay_args(common_k + nnue, o, common_o, args.opponent_games, "kestrel-nnue"),
                                 args.opponent_games),
                           Match(f"{key}-eval", name_o,
                                 relay_args(common_k, o, common_o, args.opponent_games, "kestrel-eval"),
                                 args.opponent_games)])
    if not stages:
        p.error("no games to play")

    started, load0 = time.monotonic(), os.getloadavg()[0]
    date = datetime.date.today().isoformat()
    print(f"{name_k} ({kestrel}) with the network {net_name} and with its evaluation; {args.control}, "
          f"Hash {args.hash} MB, one thread each, openings {os.path.relpath(openings, ROOT)}, "
          f"adjudication {'on' if args.adjudicate else 'off'}; load average {load0:.1f}", flush=True)
    done = []
    for stage in stages:
        share = args.concurrency if len(stage) == 1 else max(1, args.concurrency // len(stage))
        run_matches(stage, out_dir, share)
        done += stage
        for m in stage:
            r = m.result()
            print(f"{m.key}: " + (f"{r[0]} games, {r[1]}, score {r[2]}, Elo {r[3]}" if r else "no result")
                  + ("" if m.status == 0 else f" (the match FAILED: relay status {m.status})"), flush=True)
    elapsed = time.monotonic() - started
    load1 = os.getloadavg()[0]
    failed = [m for m in done if m.status != 0]

    # The markdown summary.
    count = len(uci_relay.load_openings(openings))
    rule = (f"adjudicated (`--adjudicate`: a loss once both engines' scores stayed beyond {RESIGN.split(':')[0]} "
            f"cp for {RESIGN.split(':')[1]} moves each, a draw after move {DRAW.split(':')[2]} once they "
            f"stayed within {DRAW.split(':')[0]} cp for {DRAW.split(':')[1]} moves each)"
            if args.adjudicate else "not adjudicated (the rules, or a draw at move 200)")
    took = f"{elapsed / 3600:.1f} hours" if elapsed >= 5400 else f"{elapsed / 60:.0f} minutes"
    command = "bash benchmarks/nnue_strength.sh " + " ".join(shlex.quote(a) for a in sys.argv[1:])
    md = [f"Strength of the network ({date}): {name_k} (`{os.path.relpath(kestrel, ROOT)}`) with the network "
          f"{net_name} and with its evaluation, {args.control} (s + s a move), Hash {args.hash} MB and one thread "
          f"each, opening books off, from `{os.path.relpath(openings, ROOT)}` ({count} lines, each played "
          f"twice with the colours swapped); games {rule}. Load average {load0:.0f} at the start, {load1:.0f} "
          f"at the end; {took}"
          + (f"; FAILED: {', '.join(m.key for m in failed)}" if failed else "") + ".", ""]
    self_play = [m for m in done if m.key == "self-play"]
    if self_play:
        md += ["| Match | Games | +W =D −L | Score | Elo (95 %) |", "|---|---|---|---|---|"]
        for m in self_play:
            r = m.result() or ("-", "-", "-", "-")
            md.append(f"| the network against the evaluation | {r[0]} | {r[1]} | {r[2]} | {r[3]} |")
        md.append("")
    pairs = [m for m in done if m.key != "self-play"]
    if pairs:
        md += ["| Opponent | With the network: +W =D −L | Score | Elo (95 %) "
               "| With the evaluation: +W =D −L | Score | Elo (95 %) |", "|---|---|---|---|---|---|---|"]
        for with_net, without in zip(pairs[0::2], pairs[1::2]):
            a = with_net.result() or ("-",) * 4
            b = without.result() or ("-",) * 4
            md.append(f"| {with_net.title} ({a[0]} and {b[0]} games) | {a[1]} | {a[2]} | {a[3]} "
                      f"| {b[1]} | {b[2]} | {b[3]} |")
        md.append("")
    md += ["    " + command]
    text = "\n".join(md)
    print("\n" + text)
    if out_dir:
        with open(os.path.join(out_dir, "summary.md"), "w") as f:
            f.write(text + "\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
