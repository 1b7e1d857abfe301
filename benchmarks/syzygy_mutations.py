#!/usr/bin/env python3
"""A long run of damaged Syzygy tables through the real program: each round
copies one table of data/syzygy with bytes changed in one part of it (its
header, index tables, size tables, blocks or last blocks: a byte, a bit, runs
of random bytes, of one byte, of 0xFF or 0, or the whole part 0xFF) into a
folder of the other tables, starts the program on it, asks the console's "tb"
of random positions of that material and of positions one capture away from
it, and searches positions one capture away in UCI.  A round fails when the
program does not end with status 0 after "quit", writes anything on standard
error, hangs, or leaves a "tb" or "go" unanswered; its damaged table is kept
for a rerun.  The program may refuse the table (the log's note says why) or
give wrong results from it; it may not crash.

With --guard the program runs with benchmarks/syzygy_guard.c preloaded
(Linux): every table it maps lies between unreadable pages, so that a read
outside a table's file ends it at once instead of reading whatever lies
beyond the mapping.  An ASan build gets its runtime preloaded first.

A Windows program is run under wine through its launcher
(build/win64/kestrel-wine); --guard is for Linux programs only.

Usage: benchmarks/syzygy_mutations.py -k build/release/kestrel [--rounds N | --minutes M]
       [--jobs J] [--seed S] [--guard] [--tables KQvKR,KPvKP] [--keep DIR]
Prints the rounds, refusals and failures by part, and exits 1 on any failure."""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
import syzygy_damage as damage  # noqa: E402


def guard_environment(kestrel, work):
    """The environment that preloads the guard (built here with cc)."""
    library = os.path.join(work, "syzygy_guard.so")
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", library,
                    os.path.join(root, "benchmarks", "syzygy_guard.c"), "-ldl"], check=True)
    preload = [library]
    linked = subprocess.run(["ldd", kestrel], capture_output=True, text=True).stdout
    for line in linked.splitlines():
        if "libasan" in line and "=>" in line:
            preload.insert(0, line.split("=>")[1].split()[0])
    env = dict(os.environ)
    env["LD_PRELOAD"] = ":".join(preload)
    return env


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-k", "--kestrel", required=True)
    parser.add_argument("--rounds", type=int, default=0)
    parser.add_argument("--minutes", type=float, default=0)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--guard", action="store_true")
    parser.add_argument("--tables", default="")
    parser.add_argument("--keep", default="")
    parser.add_argument("--depth", type=int, default=5)
    args = parser.parse_args()
    if not args.rounds and not args.minutes:
        args.rounds = 200
    kestrel = os.path.abspath(args.kestrel)
    # A Windows program under wine (its launcher ends in "-wine") sees the
    # Unix root as drive Z: and starts slowly.
    windows = kestrel.endswith("-wine")
    patience = 4 if windows else 1

    def shown(path):
        return "Z:" + path.replace("/", "\\") if windows else path

    tables = os.path.join(root, "data", "syzygy")
    files = sorted(os.listdir(tables))
    if args.tables:
        wanted = set(args.tables.split(","))
        files = [f for f in files if f.split(".")[0] in wanted]
    work = tempfile.mkdtemp(prefix="osprey-mutations-")
    keep = os.path.abspath(args.keep) if args.keep else os.path.join(work, "failures")
    os.makedirs(keep, exist_ok=True)
    env = guard_environment(kestrel, work) if args.guard else None
    genuine = {f: open(os.path.join(tables, f), "rb").read() for f in files}
    layout = {f: damage.parts(genuine[f], f) for f in files}

    lock = threading.Lock()
    counts = {p: [0, 0, 0] for p in damage.PART_NAMES}  # rounds, refused, failed
    failures = []
    deadline = time.monotonic() + args.minutes * 60 if args.minutes else None
    issued = [0]

    def next_round():
        with lock:
            if (args.rounds and issued[0] >= args.rounds) or (deadline and time.monotonic() > deadline):
                return None
            issued[0] += 1
            return issued[0]

    def job(number):
        folder = os.path.join(work, f"job{number}", "tables")
        session_dir = os.path.join(work, f"job{number}")
        shutil.copytree(tables, folder)
        for n in range(10 ** 9):
            round_number = next_round()
            if round_number is None:
                return
            rng = random.Random(args.seed * 1000003 + round_number)
            name = rng.choice(files)
            part = rng.choice([p for p in damage.PART_NAMES if layout[name][p][1] > layout[name][p][0]])
            change = rng.choice(damage.CHANGES)
            bad, what = damage.damage(genuine[name], layout[name][part], change, rng)
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(bad)
            fault, out, err = damage.session(kestrel, session_dir, shown(folder), name.split(".")[0], rng,
                                             depth=args.depth, env=env, timeout=120 * patience)
            refused = damage.refusal(session_dir, shown(path)) if not fault else None
            with open(path, "wb") as f:
                f.write(genuine[name])
            with lock:
                counts[part][0] += 1
                counts[part][1] += refused is not None
                if fault:
                    counts[part][2] += 1
                    kept = os.path.join(keep, f"round{round_number}-{name}")
                    with open(kept, "wb") as f:
                        f.write(bad)
                    failures.append(f"round {round_number}: {name}, {part}, {what}: {fault} "
                                    f"(kept as {kept}){(' ' + err.strip().splitlines()[-1]) if err.strip() else ''}")

    started = time.monotonic()
    threads = [threading.Thread(target=job, args=(j,)) for j in range(args.jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    seconds = time.monotonic() - started

    print(f"{sum(c[0] for c in counts.values())} rounds in {seconds:.0f} s, {args.jobs} at once"
          f"{', guard pages around the tables' if args.guard else ''}")
    print(f"{'part':<12} {'rounds':>7} {'refused':>8} {'failed':>7}")
    for part in damage.PART_NAMES:
        c = counts[part]
        print(f"{part:<12} {c[0]:>7} {c[1]:>8} {c[2]:>7}")
    for line in failures:
        print(line)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
