#!/usr/bin/env python3
"""Fits the engine's win/draw/loss model to the games of play.sh.

The model: for the side to move with score s (centipawns) and material q
(both sides' material in pawns at the engine's values, pawn 1, knight and
bishop 4, rook 6, queen 12, clamped to the range the games cover),

    W = logistic((s - a(q)) / b(q)),  L = logistic((-s - a(q)) / b(q)),  D = 1 - W - L

with the centre a and the width b cubic polynomials in q / 96 (96 pawns: the
start position's material).  It is monotonic in the score (W rises, L falls),
mirror symmetric (s and -s swap W and L) and leaves D >= 0 while a >= 0.
Maximum likelihood over the three outcomes, on the games not held out (every
fifth opening, both its games, is kept for calibrate.py).  Positions with a
mate score or no score are left out (book plies are never in the file: the
relay records engine moves only), as are games that did not end by the rules
(time forfeits, move-limit adjudications).

    python3 benchmarks/wdl/fit.py [build/wdl/positions.tsv] [--buckets]

prints the fitted coefficients as the C++ constants of search/wdl.cpp (to be
pasted there), with the fit's log-loss; --buckets first fits a centre and a
width of their own to each material bucket, the shapes the polynomials follow.
Pure Python standard library (a minute or so for 300,000 positions).
"""

import argparse
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wdldata  # noqa: E402

SCALE = 96  # the polynomials' variable is q / SCALE
LOW, HIGH = 1000, 9600  # the material clamp (centipawns); the start position has 9600
SCORE_CLAMP = 1500  # scores beyond this say no more than this (the model saturates)
DEGREE = 3


def cells(samples):
    """{(q, s): [wins, draws, losses]} of the samples, q the clamped
    material in pawns and s the clamped score."""
    out = {}
    for mat, cp, outcome, _ in samples:
        q = min(max(mat, LOW), HIGH) // 100
        s = min(max(cp, -SCORE_CLAMP), SCORE_CLAMP)
        c = out.setdefault((q, s), [0, 0, 0])
        c[1 - outcome] += 1
    return out


def logistic(z):
    if z >= 0:
        return 1.0 / (1.0 + math.exp(-z))
    e = math.exp(z)
    return e / (1.0 + e)


TINY = 1e-12


def nll_and_gradient(params, data, powers):
    """Negative log-likelihood per position and its gradient in the
    parameters (centre coefficients, then width coefficients)."""
    k = DEGREE + 1
    ca, cb = params[:k], params[k:]
    total, n = 0.0, 0
    grad = [0.0] * (2 * k)
    for (q, s), (w, d, l_) in data:
        pw_ = powers[q]
        a = sum(c * p for c, p in zip(ca, pw_))
        b = sum(c * p for c, p in zip(cb, pw_))
        if b <= 1.0:
            return math.inf, None
        zw, zl = (s - a) / b, (-s - a) / b
        pw, pl = logistic(zw), logistic(zl)
        pd = max(1.0 - pw - pl, TINY)
        pw, pl = max(pw, TINY), max(pl, TINY)
        total -= w * math.log(pw) + d * math.log(pd) + l_ * math.log(pl)
        n += w + d + l_
        # Derivatives of the log-likelihood in the win and loss shares.
        gw = w / pw - d / pd
        gl = l_ / pl - d / pd
        sw, sl = pw * (1 - pw), pl * (1 - pl)
        da = -(gw * sw + gl * sl) / b  # d/da of the log-likelihood
        db = -(gw * sw * zw + gl * sl * zl) / b
        for i in range(k):
            grad[i] -= da * pw_[i]
            grad[k + i] -= db * pw_[i]
    return total / n, [g / n for g in grad]


def bfgs(f, x, iterations=300, tol=1e-10):
    """Minimises f (value and gradient) from x: BFGS with a backtracking line search."""
    n = len(x)
    fx, g = f(x)
    h = [[(1.0 if i == j else 0.0) for j in range(n)] for i in range(n)]
    for it in range(iterations):
        p = [-sum(h[i][j] * g[j] for j in range(n)) for i in range(n)]
        slope = sum(pi * gi for pi, gi in zip(p, g))
        if slope >= 0:  # not a descent direction: start over with the gradient
            h = [[(1.0 if i == j else 0.0) for j in range(n)] for i in range(n)]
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
                    h[i][j] += ((sy + yhy) * s[i] * s[j] / sy ** 2 - (hy[i] * s[j] + s[i] * hy[j]) / sy)
    return x, fx


def fit_bucket(data):
    """A constant centre and width for one material bucket."""
    global DEGREE
    saved, DEGREE = DEGREE, 0
    try:
        powers = {q: [1.0] for (q, _), _ in data}
        x, fx = bfgs(lambda p: nll_and_gradient(p, data, powers), [100.0, 100.0])
    finally:
        DEGREE = saved
    return x, fx


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("positions", nargs="?", default=os.path.join(wdldata.root, "build", "wdl", "positions.tsv"))
    p.add_argument("--buckets", action="store_true", help="fit each material bucket on its own first")
    args = p.parse_args()
    games, dropped = wdldata.usable(wdldata.read_positions(args.positions))
    fit_games, held = wdldata.split(games)
    train = wdldata.samples(fit_games)
    print(f"{len(games)} games ended by the rules (dropped: {dropped or 'none'}); "
          f"fit on {len(fit_games)} games, {len(train)} positions; {len(held)} games held out")
    data = list(cells(train).items())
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
    powers = {q: [(q / SCALE) ** i for i in range(DEGREE + 1)] for q in range(LOW // 100, HIGH // 100 + 1)}
    start = [100.0] + [0.0] * DEGREE + [100.0] + [0.0] * DEGREE
    x, fx = bfgs(lambda p: nll_and_gradient(p, data, powers), start)
    k = DEGREE + 1
    centre = [round(c) for c in x[:k]]
    width = [round(c) for c in x[k:]]
    rounded, _ = nll_and_gradient([float(c) for c in centre + width], data, powers)
    print(f"log-loss per position {fx:.5f} (coefficients rounded to whole centipawns: {rounded:.5f})")
    for q in range(LOW // 100, HIGH // 100 + 1, 8):
        a = sum(c * p for c, p in zip(centre, powers[q]))
        b = sum(c * p for c, p in zip(width, powers[q]))
        print(f"  material {q:3d}: centre {a:6.1f} width {b:5.1f}")
    print("C++ constants (search/wdl.cpp):")
    print(f"constexpr int wdlMaterialLow = {LOW};")
    print(f"constexpr int wdlMaterialHigh = {HIGH};")
    print(f"constexpr int wdlMaterialScale = {SCALE};")
    print(f"constexpr int64_t wdlCentre[4] = {{{', '.join(map(str, centre))}}};")
    print(f"constexpr int64_t wdlWidth[4] = {{{', '.join(map(str, width))}}};")


if __name__ == "__main__":
    main()
