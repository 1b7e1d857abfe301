#!/usr/bin/env python3
"""Fits the engine's win/draw/loss model to the games of play.sh.

The model: for the side to move with score s (centipawns) and material q
(both sides' material in pawns at the engine's values, pawn 1, knight and
bishop 4, rook 6, queen 12, clamped to the range the games cover),

    W = logistic((g(s) - a(q)) / b(q)),  L = logistic((-g(s) - a(q)) / b(q)),  D = 1 - W - L

with the centre a and the width b cubic polynomials in q / 96 (96 pawns: the
start position's material), and g the score with its tail beyond a knee K
counted at a slope r below 1: g(s) = s up to K, K + r (s - K) beyond (and
g(-s) = -g(s)).  A large score wins less surely than a logistic in the
score itself says: some endgames the evaluation finds won are held.  The
model is monotonic in the score (W rises, L falls), mirror symmetric (s and
-s swap W and L) and leaves D >= 0 while a >= 0.

Maximum likelihood over the three outcomes, on the games given (the fit's
games; --holdout K keeps both games of every K-th opening out); the knee is
searched over a grid (the likelihood is flat in it where the slope is near
1), with the slope and the polynomials fitted at each knee, then refined
with everything free; K and r are then rounded (K to a centipawn, r to
sixteenths) and the polynomials fitted again with them and rounded to whole
centipawns.  --degree D fits polynomials of degree D (their higher
coefficients 0; calibrate.py --folds K --degree D compares degrees by
cross-validation).  Positions with a mate score or no score are left out
(book plies are never in the file: the relay records engine moves only), as
are games that did not end by the rules (time forfeits, move-limit
adjudications); scores beyond 1500 cp count as 1500 (the model is sure
there already).

    python3 benchmarks/wdl/fit.py POSITIONS ... [--degree D] [--buckets] [--name SET] [--output FILE]

POSITIONS are the positions files of play.sh runs.  Prints the fitted
parameter set of search/wdl.cpp with the fit's log-loss; --output FILE
writes search/wdl.cpp with the set named by --name (default classicalWdl)
replaced to FILE (search/wdl.cpp itself to update it); a model of another
evaluation is fitted to games played with that evaluation (play.sh -x) into
a set of its own.  --buckets first fits a centre and a width of their own
to each material bucket, the shapes the polynomials follow.  Pure Python
standard library (some minutes for 400,000 positions).
"""

import argparse
import math
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wdldata  # noqa: E402

SCALE = 96  # the polynomials' variable is q / SCALE
LOW, HIGH = 600, 9600  # the material clamp (centipawns); the start position has 9600
SCORE_CLAMP = 1500  # scores beyond this say no more than this (the model saturates)
DEGREE = 3
SLOPE_UNIT = 16  # the tail's slope is a whole number of sixteenths
KNEES = (60, 100, 150, 200, 250, 300, 400, 500, 700, 1000)  # the knee's grid, centipawns
TINY = 1e-12


def cells(samples):
    """[((q, s), [wins, draws, losses])] of the samples, q the clamped
    material in pawns and s the clamped score."""
    out = {}
    for mat, cp, outcome, _ in samples:
        q = min(max(mat, LOW), HIGH) // 100
        s = min(max(cp, -SCORE_CLAMP), SCORE_CLAMP)
        c = out.setdefault((q, s), [0, 0, 0])
        c[1 - outcome] += 1
    return list(out.items())


def logistic(z):
    if z >= 0:
        return 1.0 / (1.0 + math.exp(-z))
    e = math.exp(z)
    return e / (1.0 + e)


def tail(s, knee, slope):
    """g(s) and its derivatives in the knee and the slope."""
    size = abs(s)
    sign = 1.0 if s >= 0 else -1.0
    if size <= knee:
        return s, 0.0, 0.0
    return sign * (knee + slope * (size - knee)), sign * (1.0 - slope), sign * (size - knee)


class Objective:
    """The negative log-likelihood per position and its gradient, in the
    parameters (centre coefficients, width coefficients, knee, slope); the
    knee and slope are fitted only when `free`, else held at `fixed`."""

    def __init__(self, data, free=True, fixed=(SCORE_CLAMP, 1.0)):
        """free: True (knee and slope fitted), "slope" (the slope fitted at
        the fixed knee) or False (both held at `fixed`)."""
        self.data = data
        self.free = free
        self.fixed = fixed
        self.powers = {q: [(q / SCALE) ** i for i in range(DEGREE + 1)] for (q, _), _ in data}
        self.n = sum(sum(c) for _, c in data)

    def __call__(self, params):
        k = DEGREE + 1
        ca, cb = params[:k], params[k:2 * k]
        if self.free == "slope":
            knee, slope = self.fixed[0], params[2 * k]
        else:
            knee, slope = params[2 * k:] if self.free else self.fixed
        if not (0 < slope <= 1.5 and 0 <= knee):
            return math.inf, None
        total = 0.0
        grad = [0.0] * len(params)
        for (q, s), (w, d, l_) in self.data:
            pw_ = self.powers[q]
            a = sum(c * p for c, p in zip(ca, pw_))
            b = sum(c * p for c, p in zip(cb, pw_))
            if b <= 1.0:
                return math.inf, None
            g, dg_knee, dg_slope = tail(s, knee, slope)
            zw, zl = (g - a) / b, (-g - a) / b
            pw, pl = logistic(zw), logistic(zl)
            pd = max(1.0 - pw - pl, TINY)
            pw, pl = max(pw, TINY), max(pl, TINY)
            total -= w * math.log(pw) + d * math.log(pd) + l_ * math.log(pl)
            # The log-likelihood's derivatives in the win and loss shares,
            # then in the centre, the width and the tail's g.
            gw = w / pw - d / pd
            gl = l_ / pl - d / pd
            sw, sl = gw * pw * (1 - pw), gl * pl * (1 - pl)
            da = -(sw + sl) / b
            db = -(sw * zw + sl * zl) / b
            dg = (sw - sl) / b
            for i in range(k):
                grad[i] -= da * pw_[i]
                grad[k + i] -= db * pw_[i]
            if self.free == "slope":
                grad[2 * k] -= dg * dg_slope
            elif self.free:
                grad[2 * k] -= dg * dg_knee
                grad[2 * k + 1] -= dg * dg_slope
        return total / self.n, [g / self.n for g in grad]


def bfgs(f, x, iterations=400, tol=1e-10):
    """Minimises f (value and gradient) from x: BFGS with a backtracking line search."""
    n = len(x)
    fx, g = f(x)
    identity = [[(1.0 if i == j else 0.0) for j in range(n)] for i in range(n)]
    h = [row[:] for row in identity]
    for _ in range(iterations):
        p = [-sum(h[i][j] * g[j] for j in range(n)) for i in range(n)]
        slope = sum(pi * gi for pi, gi in zip(p, g))
        if slope >= 0:  # not a descent direction: start over with the gradient
            h = [row[:] for row in identity]
            p = [-gi for gi in g]
            slope = -sum(gi * gi for gi in g)
        step = 1.0
        while True:
            xn = [xi + step * pi for xi, pi in zip(x, p)]
            fn, gn = f(xn)
            if fn <= fx + 1e-4 * step * slope:
                break
            step *= 0.5
            if step < 1e-12:
                return x, fx
        s = [a - b for a, b in zip(xn, x)]
        y = [a - b for a, b in zip(gn, g)]
        sy = sum(a * b for a, b in zip(s, y))
        done = fx - fn < tol
        x, fx, g = xn, fn, gn
        if done:
            break
        if sy > 1e-18:
            hy = [sum(h[i][j] * y[j] for j in range(n)) for i in range(n)]
            yhy = sum(a * b for a, b in zip(y, hy))
            for i in range(n):
                for j in range(n):
                    h[i][j] += (sy + yhy) * s[i] * s[j] / sy ** 2 - (hy[i] * s[j] + s[i] * hy[j]) / sy
    return x, fx


def fit_bucket(data):
    """A constant centre and width for one material bucket (no tail)."""
    global DEGREE
    saved, DEGREE = DEGREE, 0
    try:
        x, fx = bfgs(Objective(data, free=False), [100.0, 100.0])
    finally:
        DEGREE = saved
    return x, fx


def fit_model(data, tail=True, report=lambda text: None, degree=None):
    """The model's constants fitted to the cells: {"centre": [4 ints],
    "width": [4 ints], "knee": int, "slope": sixteenths}, the polynomials of
    the degree given (the default DEGREE; the higher coefficients 0)."""
    global DEGREE
    saved, DEGREE = DEGREE, DEGREE if degree is None else degree
    try:
        model = fit_degree(data, tail, report)
    finally:
        DEGREE = saved
    pad = [0] * (3 - len(model["centre"]) + 1)
    model["centre"] += pad
    model["width"] += pad
    return model


def fit_degree(data, tail, report):
    k = DEGREE + 1
    start = [100.0] + [0.0] * DEGREE + [60.0] + [0.0] * DEGREE
    plain, plain_loss = bfgs(Objective(data, free=False), start)
    report(f"log-loss per position without a knee: {plain_loss:.5f}")
    if not tail:
        knee, slope = SCORE_CLAMP, SLOPE_UNIT
        x = plain
    else:
        # The likelihood is flat in the knee wherever the slope is near 1, so
        # the knee is searched over a grid (the slope and the polynomials
        # fitted at each), then refined with everything free.
        best = None
        for grid_knee in KNEES:
            x, fx = bfgs(Objective(data, free="slope", fixed=(grid_knee, 1.0)), plain + [0.8])
            if best is None or fx < best[0]:
                best = (fx, grid_knee, x)
        fx, grid_knee, x = best
        report(f"the best knee of the grid: {grid_knee} cp (slope {x[-1]:.3f}): {fx:.5f}")
        free, free_loss = bfgs(Objective(data), x[:-1] + [float(grid_knee), x[-1]])
        report(f"with a knee at {free[-2]:.1f} cp and a slope of {free[-1]:.3f} beyond it: {free_loss:.5f}")
        knee, slope = round(free[-2]), max(1, round(free[-1] * SLOPE_UNIT))
        x, fx = bfgs(Objective(data, free=False, fixed=(knee, slope / SLOPE_UNIT)), free[:2 * k])
        report(f"knee {knee} cp, slope {slope}/{SLOPE_UNIT}, the polynomials fitted again: {fx:.5f}")
    centre = [round(c) for c in x[:k]]
    width = [round(c) for c in x[k:2 * k]]
    rounded, _ = Objective(data, free=False, fixed=(knee, slope / SLOPE_UNIT))([float(c) for c in centre + width])
    report(f"coefficients rounded to whole centipawns: {rounded:.5f}")
    return {"centre": centre, "width": width, "knee": knee, "slope": slope}


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("positions", nargs="+", help="positions files of play.sh runs (the fit's games)")
    p.add_argument("--holdout", type=int, default=0, metavar="K",
                   help="hold out both games of every K-th opening (default 0: fit on every game)")
    p.add_argument("--buckets", action="store_true", help="fit each material bucket on its own first")
    p.add_argument("--no-tail", action="store_true", help="no knee: the logistic of the score itself")
    p.add_argument("--degree", type=int, default=DEGREE, choices=range(4),
                   help=f"the degree of the centre's and the width's polynomials (default {DEGREE})")
    p.add_argument("--name", default=wdldata.MODEL,
                   help=f"the parameter set of search/wdl.cpp that the fit is for (default {wdldata.MODEL})")
    p.add_argument("--output", metavar="FILE",
                   help="write search/wdl.cpp with the named parameter set fitted anew to FILE "
                        "(search/wdl.cpp itself to update it)")
    args = p.parse_args()
    games, dropped = wdldata.usable(wdldata.read_positions(args.positions))
    fit_games, held = wdldata.split(games, args.holdout)
    train = wdldata.samples(fit_games)
    print(f"{len(games)} games ended by the rules (dropped: {dropped or 'none'}); "
          f"fit on {len(fit_games)} games, {len(train)} positions; {len(held)} games held out")
    data = cells(train)
    if args.buckets:
        print("material  positions  centre  width  log-loss")
        edges = list(range(LOW // 100, HIGH // 100 + 1, 8))
        for lo in edges:
            part = [c for c in data if lo <= c[0][0] < lo + 8 or (lo == edges[-1] and c[0][0] >= lo)]
            n = sum(sum(v) for _, v in part)
            if n < 500:
                continue
            (a, b), fx = fit_bucket(part)
            print(f"{lo:4d}-{lo + 7:<4d} {n:9d}  {a:6.1f}  {b:5.1f}  {fx:.4f}")

    model = fit_model(data, tail=not args.no_tail, report=print, degree=args.degree)
    centre, width, knee, slope = model["centre"], model["width"], model["knee"], model["slope"]
    k = 4
    for q in range(LOW // 100, HIGH // 100 + 1, 8):
        u = [(q / SCALE) ** i for i in range(k)]
        a = sum(c * p for c, p in zip(centre, u))
        b = sum(c * p for c, p in zip(width, u))
        print(f"  material {q:3d}: centre {a:6.1f} width {b:5.1f}")
    fields = {"materialLow": LOW, "materialHigh": HIGH, "materialScale": SCALE, "centre": centre,
              "width": width, "knee": knee, "tailSixteenths": slope}
    block = wdldata.model_source(args.name, fields)
    print("C++ parameter set (search/wdl.cpp):")
    print(block, end="")
    if args.output:
        source = os.path.join(wdldata.root, "search", "wdl.cpp")
        with open(source) as f:
            text = f.read()
        span = wdldata.model_block(text, args.name)
        if not span:
            raise SystemExit(f"search/wdl.cpp has no model {args.name}: add the parameter set above to it "
                             f"(beside classicalWdl, declared in search/wdl.h) and run this again")
        with open(args.output, "w") as f:
            f.write(text[:span[0]] + block + text[span[1]:])
        print(f"written to {args.output}")


if __name__ == "__main__":
    main()
