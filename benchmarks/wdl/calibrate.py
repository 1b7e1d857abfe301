#!/usr/bin/env python3
"""Calibration of the engine's win/draw/loss model on the held-out games.

The model is the engine's own (search/wdl.cpp, read and computed here exactly
as the engine computes it: wdldata.EngineModel), the games those of play.sh
that fit.py left out (every other opening, both its games).  For wins, draws
and losses each: the positions binned by the predicted share (0-10 %, 10-20 %,
...), with the number of positions and games in the bin, the mean predicted
share and the share observed, and the observed share's standard error with
the positions of an opening's two games counted together (a game's positions
share one result, and the two games one start).  A bin of
200 positions or more whose observed share is more than 5 points from the
prediction is marked "MISS" (the wins and losses decide the exit status, the
draws are shown beside them).  Then the three-outcome Brier score (the squared
distance of the predicted W/D/L from the outcome, averaged) of the model
against two models that ignore the score: the overall shares of the fitted
games, and their shares by material (buckets of 4 pawns).

    python3 benchmarks/wdl/calibrate.py [POSITIONS ...] [--all | --folds K]
    python3 benchmarks/wdl/calibrate.py --cases tests/test_wdl.cpp

POSITIONS are the positions files of play.sh runs (default
build/wdl/positions.tsv).  --all measures on every game instead of the
held-out ones.  --folds K cross-validates: the openings fall into K groups,
and each group's games are predicted by the model fitted as fit.py fits it
to the other groups' games (every game held out in turn; the score-blind
models then come from all games).  --model FILE reads the model from FILE (a
fit.py --output) instead of search/wdl.cpp.  --cases renews the unit test's
table of cases from search/wdl.cpp.  Exit status 1 when a bin of wins or
losses misses.  Pure Python standard library.
"""

import argparse
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wdldata  # noqa: E402

MIN_POSITIONS = 200
TOLERANCE = 0.05
BUCKET = 400  # material buckets of the material-only model, centipawns


def brier(p, outcome):
    o = (1.0 if outcome == 1 else 0.0, 1.0 if outcome == 0 else 0.0, 1.0 if outcome == -1 else 0.0)
    return sum((a - b) ** 2 for a, b in zip(p, o))


def log_loss(p, outcome):
    return -math.log(max(p[1 - outcome], 1e-6))


def table(name, rows, bins):
    """rows: (predicted share, observed 0/1, game number); returns the misses."""
    print(f"\n{name}: bin, positions, games, predicted, observed (+/- standard error)")
    misses = 0
    for b in range(bins):
        lo, hi = b / bins, (b + 1) / bins
        part = [r for r in rows if lo <= r[0] < hi or (b == bins - 1 and r[0] == 1.0)]
        if not part:
            print(f"  {100 * lo:3.0f}-{100 * hi:3.0f} %  {0:7d}")
            continue
        n = len(part)
        predicted = sum(r[0] for r in part) / n
        observed = sum(r[1] for r in part) / n
        games, by_opening = set(), {}
        for r in part:
            games.add(r[2])
            opening = (r[2][0], (r[2][1] - 1) // 2)
            by_opening[opening] = by_opening.get(opening, 0.0) + r[1] - observed
        se = math.sqrt(sum(v * v for v in by_opening.values())) / n
        mark = ""
        if n >= MIN_POSITIONS and abs(observed - predicted) > TOLERANCE:
            mark = "  MISS"
            misses += 1
        elif n < MIN_POSITIONS:
            mark = "  (fewer than 200)"
        print(f"  {100 * lo:3.0f}-{100 * hi:3.0f} %  {n:7d} {len(games):6d}   {100 * predicted:5.1f} %"
              f"   {100 * observed:5.1f} % (+/- {100 * se:.1f}){mark}")
    return misses


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("positions", nargs="*", default=[os.path.join(wdldata.root, "build", "wdl", "positions.tsv")],
                   help="positions files of play.sh (default build/wdl/positions.tsv)")
    p.add_argument("--holdout", type=int, default=wdldata.HOLDOUT, metavar="K",
                   help=f"hold out both games of every K-th opening (default {wdldata.HOLDOUT})")
    p.add_argument("--all", action="store_true", help="every game, not only the held-out ones")
    p.add_argument("--bins", type=int, default=10)
    p.add_argument("--cases", metavar="TEST_SOURCE", help="renew the unit test's cases and stop")
    p.add_argument("--model", metavar="FILE", help="the model's source (default search/wdl.cpp)")
    p.add_argument("--folds", type=int, metavar="K",
                   help="cross-validation instead: every game predicted by the model fitted (as fit.py "
                        "does) to the other K - 1 of K groups of openings")
    args = p.parse_args()
    model = wdldata.EngineModel(args.model)
    if args.cases:
        with open(args.cases) as f:
            text = f.read()
        start = text.index("// BEGIN CASES")
        end = text.index("// END CASES")
        block = "// BEGIN CASES\nconst WdlCase pinnedCases[] = {\n" + "\n".join(wdldata.case_lines(model)) + "\n};\n"
        with open(args.cases, "w") as f:
            f.write(text[:start] + block + text[end:])
        print(f"{args.cases}: {len(wdldata.CASE_SCORES) * len(wdldata.CASE_MATERIALS)} cases")
        return 0

    games, dropped = wdldata.usable(wdldata.read_positions(args.positions))
    fit_games, held = wdldata.split(games, args.holdout)
    measured = games if args.all or args.folds else held
    if args.folds:
        # Each fold's games predicted by the constants fitted to the others.
        import fit
        test, predictions = [], []
        for fold in range(args.folds):
            def in_fold(g):
                return (g.run * 7919 + g.opening) % args.folds == fold
            constants = fit.fit_model(fit.cells(wdldata.samples([g for g in games if not in_fold(g)])))
            folded = wdldata.EngineModel(args.model, constants)
            print(f"fold {fold + 1} of {args.folds}: {constants}", flush=True)
            for sample in wdldata.samples([g for g in games if in_fold(g)]):
                mat, cp, outcome, number = sample
                w, d, l_ = folded.wdl(cp, mat)
                test.append(sample)
                predictions.append(((w / 1000, d / 1000, l_ / 1000), outcome, number))
        fit_games = games
    else:
        test = wdldata.samples(measured)
        predictions = []
        for mat, cp, outcome, number in test:
            w, d, l_ = model.wdl(cp, mat)
            predictions.append(((w / 1000, d / 1000, l_ / 1000), outcome, number))
    train = wdldata.samples(fit_games)
    outcomes = [o for _, _, o, _ in test]
    what = f"games, each predicted by the model of the other {args.folds - 1} of {args.folds} folds" \
        if args.folds else "games" if args.all else "held-out games"
    print(f"{len(measured)} {what}, {len(test)} positions (wins {outcomes.count(1)}, draws {outcomes.count(0)}, "
          f"losses {outcomes.count(-1)} for the side to move); dropped games: {dropped or 'none'}")

    misses = table("Wins", [(p[0], o == 1, g) for p, o, g in predictions], args.bins)
    misses += table("Losses", [(p[2], o == -1, g) for p, o, g in predictions], args.bins)
    draw_misses = table("Draws", [(p[1], o == 0, g) for p, o, g in predictions], args.bins)

    # The models that ignore the score, from the fitted games.
    n = len(train)
    overall = tuple(sum(1 for *_, o, _g in train if o == k) / n for k in (1, 0, -1))
    buckets = {}
    for mat, _, o, _g in train:
        c = buckets.setdefault(min(mat, 9600) // BUCKET, [0, 0, 0])
        c[1 - o] += 1
    by_material = {k: tuple(x / sum(c) for x in c) for k, c in buckets.items()}
    scores = {"the model": [], "overall shares": [], "shares by material": []}
    logs = {k: [] for k in scores}
    for (p, outcome, _), (mat, *_rest) in zip(predictions, test):
        for name, q in (("the model", p), ("overall shares", overall),
                        ("shares by material", by_material.get(min(mat, 9600) // BUCKET, overall))):
            scores[name].append(brier(q, outcome))
            logs[name].append(log_loss(q, outcome))
    print(f"\nBrier score (three outcomes, 0 is perfect; log-loss beside it) on {len(test)} positions:")
    for name in scores:
        print(f"  {name:20s} {sum(scores[name]) / len(test):.4f}   {sum(logs[name]) / len(test):.4f}")
    print(f"  (overall shares of the fitted games: W {overall[0]:.3f} D {overall[1]:.3f} L {overall[2]:.3f})")
    if draw_misses:
        print(f"\n(draws: {draw_misses} bin(s) of {MIN_POSITIONS} positions or more off by more than "
              f"{100 * TOLERANCE:.0f} points)")
    if misses:
        print(f"\nFAIL: {misses} bin(s) of wins or losses with {MIN_POSITIONS} positions or more miss by "
              f"more than {100 * TOLERANCE:.0f} points")
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
