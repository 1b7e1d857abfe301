#!/usr/bin/env python3
"""Calibration of the engine's win/draw/loss model on games of play.sh.

The model is the engine's own (a parameter set of search/wdl.cpp, read and
computed here exactly as the engine computes it: wdldata.EngineModel), or,
with --printed, the shares the engine itself printed (rescore.py's files).
For wins, draws and losses each: the positions binned by the predicted share
(0-10 %, 10-20 %, ...), with the number of positions and games in the bin,
the mean predicted share and the share observed, and the observed share's
standard error counted by game (a game's positions share one result, so the
positions of a game count as one cluster).  A bin of --min-positions
positions or more (default 50) whose observed share is more than
--tolerance points (default 6) from the prediction is marked "MISS" and
fails the run.  Then the three-outcome Brier score (the squared distance of
the predicted W/D/L from the outcome, averaged) and the log-loss of the model
against two models that ignore the score: the overall shares, and the shares
by material (buckets of 4 pawns), both of the games measured.

    python3 benchmarks/wdl/calibrate.py POSITIONS ... [--every K --from-ply P] [--printed]
    python3 benchmarks/wdl/calibrate.py POSITIONS ... --folds K
    python3 benchmarks/wdl/calibrate.py --cases tests/test_wdl.cpp

POSITIONS are the positions files of play.sh runs (validation games: games
from openings the fit never saw) or of rescore.py.  --every K --from-ply P
measures every K-th position of a game from ply P only (every sixth from
ply 10 are nearly all positions with White to move), --side white|black
the positions with that side to move only.  --folds K
cross-validates on the games given instead: the openings fall into K groups,
and each group's games are predicted by the model fitted as fit.py fits it
to the other groups' games.  --model FILE reads the model from FILE (a
fit.py --output) instead of search/wdl.cpp, --name picks its parameter set.
--markdown prints the tables as the table of docs/performance.md.  --cases
renews the unit test's tables of cases from search/wdl.cpp.  Pure Python
standard library.
"""

import argparse
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wdldata  # noqa: E402

BUCKET = 400  # material buckets of the material-only model, centipawns
NAMES = ("wins", "draws", "losses")


def brier(p, outcome):
    o = (1.0 if outcome == 1 else 0.0, 1.0 if outcome == 0 else 0.0, 1.0 if outcome == -1 else 0.0)
    return sum((a - b) ** 2 for a, b in zip(p, o))


def log_loss(p, outcome):
    return -math.log(max(p[1 - outcome], 1e-6))


def binned(rows, bins):
    """rows: (predicted share, observed 0/1, game).  Per bin: (positions,
    games, predicted, observed, standard error counted by game), or None
    for an empty bin."""
    out = []
    for b in range(bins):
        lo, hi = b / bins, (b + 1) / bins
        part = [r for r in rows if lo <= r[0] < hi or (b == bins - 1 and r[0] >= 1.0)]
        if not part:
            out.append(None)
            continue
        n = len(part)
        predicted = sum(r[0] for r in part) / n
        observed = sum(r[1] for r in part) / n
        by_game = {}
        for r in part:
            by_game[r[2]] = by_game.get(r[2], 0.0) + r[1] - observed
        # The cluster-robust standard error of a mean: the residuals summed
        # within each game, squared, with the small-sample factor G / (G - 1).
        g = len(by_game)
        se = math.sqrt(sum(v * v for v in by_game.values()) * (g / (g - 1) if g > 1 else 1.0)) / n
        out.append((n, g, predicted, observed, se))
    return out


def misses_of(table, args):
    return [b for b, cell in enumerate(table) if cell and cell[0] >= args.min_positions
            and abs(cell[3] - cell[2]) > args.tolerance / 100]


def print_table(name, table, args):
    print(f"\n{name}: bin, positions, games, predicted, observed (+/- standard error by game)")
    bins = len(table)
    missed = misses_of(table, args)
    for b, cell in enumerate(table):
        lo, hi = 100 * b // bins, 100 * (b + 1) // bins
        if not cell:
            print(f"  {lo:3d}-{hi:3d} %  {0:7d}")
            continue
        n, g, predicted, observed, se = cell
        mark = "  MISS" if b in missed else f"  (fewer than {args.min_positions})" if n < args.min_positions else ""
        print(f"  {lo:3d}-{hi:3d} %  {n:7d} {g:6d}   {100 * predicted:5.1f} %   {100 * observed:5.1f} %"
              f" (+/- {100 * se:.1f}){mark}")
    return len(missed)


def print_markdown(tables):
    """The three tables side by side, as docs/performance.md has them."""
    print("\n| predicted | wins: positions (games) | predicted | observed "
          "| draws: positions (games) | predicted | observed "
          "| losses: positions (games) | predicted | observed |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    bins = len(tables[0])
    for b in range(bins):
        cells = [f"{100 * b // bins}–{100 * (b + 1) // bins} %"]
        for table in tables:
            cell = table[b]
            if cell:
                n, g, predicted, observed, se = cell
                cells += [f"{n:,} ({g})", f"{100 * predicted:.1f}", f"{100 * observed:.1f} ± {100 * se:.1f}"]
            else:
                cells += ["0", "", ""]
        print("| " + " | ".join(cells) + " |")


def thinned(games, every, from_ply, side=None):
    """The games with only every `every`-th row from ply `from_ply` kept,
    and of those only the rows with `side` ("white" or "black") to move."""
    if every <= 1 and from_ply <= 0 and not side:
        return games
    out = []
    for g in games:
        copy = wdldata.Game(g.run, g.number, g.result, g.termination)
        rows = [r for r in g.rows if r[0] >= from_ply][::max(every, 1)]
        copy.rows = [r for r in rows if not side or r[3] == (side == "white")]
        out.append(copy)
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("positions", nargs="*", help="positions files of play.sh or rescore.py runs")
    p.add_argument("--bins", type=int, default=10)
    p.add_argument("--min-positions", type=int, default=50, help="smallest bin that counts (default 50)")
    p.add_argument("--tolerance", type=float, default=6.0, help="largest miss in points (default 6)")
    p.add_argument("--every", type=int, default=1, help="every K-th position of a game only")
    p.add_argument("--from-ply", type=int, default=0, help="positions from this ply on only")
    p.add_argument("--side", choices=("white", "black"), help="positions with that side to move only")
    p.add_argument("--printed", action="store_true",
                   help="the shares the engine printed (rescore.py files) instead of the model's copy")
    p.add_argument("--cases", metavar="TEST_SOURCE", help="renew the unit test's tables of cases and stop")
    p.add_argument("--model", metavar="FILE", help="the model's source (default search/wdl.cpp)")
    p.add_argument("--name", default=wdldata.MODEL, help=f"its parameter set (default {wdldata.MODEL})")
    p.add_argument("--markdown", action="store_true", help="also print the tables in Markdown")
    p.add_argument("--folds", type=int, metavar="K",
                   help="cross-validation instead: every game predicted by the model fitted (as fit.py "
                        "does) to the other K - 1 of K groups of openings")
    p.add_argument("--degree", type=int, default=3, choices=range(4),
                   help="with --folds: the degree of the polynomials fitted (as fit.py --degree)")
    args = p.parse_args()
    if args.cases:
        n = wdldata.renew_cases(args.cases, args.model)
        print(f"{args.cases}: {n} cases")
        return 0
    if not args.positions:
        p.error("no positions files")
    model = wdldata.EngineModel(args.model, name=args.name)

    games, dropped = wdldata.usable(wdldata.read_positions(args.positions))
    games = thinned(games, args.every, args.from_ply, args.side)
    test, predictions = [], []
    if args.folds:
        # Each fold's games predicted by the constants fitted to the others.
        import fit
        for fold in range(args.folds):
            def in_fold(g):
                return (g.run * 7919 + g.opening) % args.folds == fold
            constants = fit.fit_model(fit.cells(wdldata.samples([g for g in games if not in_fold(g)])),
                                      degree=args.degree)
            folded = wdldata.EngineModel(args.model, constants, name=args.name)
            print(f"fold {fold + 1} of {args.folds}: {constants}", flush=True)
            for sample in wdldata.samples([g for g in games if in_fold(g)]):
                mat, cp, outcome, number = sample
                test.append(sample)
                predictions.append((tuple(x / 1000 for x in folded.wdl(cp, mat)), outcome, number))
    elif args.printed:
        for sample in wdldata.printed_samples(games):
            mat, shares, outcome, number = sample
            test.append(sample)
            predictions.append((tuple(x / 1000 for x in shares), outcome, number))
    else:
        for sample in wdldata.samples(games):
            mat, cp, outcome, number = sample
            test.append(sample)
            predictions.append((tuple(x / 1000 for x in model.wdl(cp, mat)), outcome, number))
    if not test:
        raise SystemExit("no positions to measure")
    outcomes = [o for _, _, o, _ in test]
    what = f"games, each predicted by the model of the other {args.folds - 1} of {args.folds} folds" \
        if args.folds else "games, the shares the engine printed" if args.printed \
        else f"games, the model {args.name}"
    thin = f" (every {args.every}. position from ply {args.from_ply})" if args.every > 1 or args.from_ply else ""
    thin += f" ({args.side} to move)" if args.side else ""
    print(f"{len(games)} {what}, {len(test)} positions{thin} (wins {outcomes.count(1)}, draws "
          f"{outcomes.count(0)}, losses {outcomes.count(-1)} for the side to move); dropped games: "
          f"{dropped or 'none'}")

    tables = [binned([(pr[k], o == 1 - k, g) for pr, o, g in predictions], args.bins) for k in range(3)]
    misses = sum(print_table(NAMES[k].capitalize(), tables[k], args) for k in range(3))
    if args.markdown:
        print_markdown(tables)

    # The models that ignore the score, from the games measured.
    n = len(test)
    overall = tuple(outcomes.count(k) / n for k in (1, 0, -1))
    buckets = {}
    for mat, _, o, _g in test:
        c = buckets.setdefault(min(mat, 9600) // BUCKET, [0, 0, 0])
        c[1 - o] += 1
    by_material = {k: tuple(x / sum(c) for x in c) for k, c in buckets.items()}
    scores = {"the model": [], "overall shares": [], "shares by material": []}
    logs = {k: [] for k in scores}
    for (pr, outcome, _), (mat, *_rest) in zip(predictions, test):
        for name, q in (("the model", pr), ("overall shares", overall),
                        ("shares by material", by_material.get(min(mat, 9600) // BUCKET, overall))):
            scores[name].append(brier(q, outcome))
            logs[name].append(log_loss(q, outcome))
    print(f"\nBrier score (three outcomes, 0 is perfect; log-loss beside it) on {n} positions:")
    for name in scores:
        print(f"  {name:20s} {sum(scores[name]) / n:.4f}   {sum(logs[name]) / n:.4f}")
    print(f"  (overall shares: W {overall[0]:.3f} D {overall[1]:.3f} L {overall[2]:.3f})")
    if misses:
        print(f"\nFAIL: {misses} bin(s) with {args.min_positions} positions or more miss by more than "
              f"{args.tolerance:g} points")
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
