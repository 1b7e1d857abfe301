#!/usr/bin/python3
"""Writes a trained network as a .nnue file and checks it.

The weights are quantised as the engine reads them: W1 and b1 as round(w *
QA), W2 as round(w * QB) (int16, each clamped to [-1.98, 1.98] first), b2 as
round(b * QA * QB) (int32).  The file is then read back by the integer
reference (training/reference.py) and its scores on the --check records are
compared with the trainer's: they must be exactly those of the trainer's own
layers run on the quantised integers, and within the error that the
quantisation allows for that position (worked out below) of the trained
float network's; the mean and largest differences are printed.

    /usr/bin/python3 training/export.py --checkpoint RUN/checkpoint.pt --out NET.nnue \\
        --check training/sample.bin

The bound of one position, in units of the output (SCALE centipawns): each
of its n active W1 rows and b1 is off by at most 0.5 / QA a weight, so each
accumulator (and, clamping being 1-Lipschitz, each activation) by at most
e = (n + 1) * 0.5 / QA; then with a the float activations and q the
quantised output weights
    |y_int - y_float| <= sum_i (e * |q_i| / QB + a_i * 0.5 / QB) + 0.5 / (QA * QB)
and the score's truncation adds at most 1 centipawn.
"""

import argparse
import os
import sys

import numpy as np

os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")
import torch  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402
import reference  # noqa: E402
import train  # noqa: E402

QA, QB, SCALE = reference.QA, reference.QB, reference.SCALE


def model_of(checkpoint):
    state = torch.load(checkpoint)
    model = train.Network(state["hidden"], state["buckets"])
    model.load_state_dict(state["model"])
    model.eval()
    return model, state


def quantised(model):
    """(w1, b1, w2, b2) as the file's integers."""
    def q(t, factor, clamp=True):
        a = t.detach().double().numpy()
        if clamp:
            a = np.clip(a, -train.CLAMP, train.CLAMP)
        return np.round(a * factor).astype(np.int64)
    b2 = np.clip(q(model.out_bias, QA * QB, clamp=False), -2 ** 31, 2 ** 31 - 1)
    return q(model.ft.weight, QA), q(model.ft_bias, QA), q(model.out_weight, QB), b2


def check(model, net, rec):
    """(largest difference, mean difference, smallest margin to the bound)
    of the integer scores against the float ones; raises ValueError when a
    score is outside its bound."""
    batch = data.decode(rec)
    (us, them, offsets, bucket), _, _ = train.tensors(batch, model.buckets)
    with torch.no_grad():
        y = model(us, them, offsets, bucket).double().numpy()
        a = torch.cat([(model.ft(us, offsets) + model.ft_bias).clamp(0, 1),
                       (model.ft(them, offsets) + model.ft_bias).clamp(0, 1)], dim=1).double().numpy()
    exact = reference.evaluate(net, batch)
    # The same integers through the trainer's own layers (float64 holds
    # these sums exactly): the reference must agree to the centipawn.
    w1, b1, w2, b2 = (torch.from_numpy(x.astype(np.float64)) for x in (net.w1, net.b1, net.w2, net.b2))
    bag = torch.nn.functional.embedding_bag
    h = net.hidden
    ai = [(bag(f, w1, offsets, mode="sum") + b1).clamp(0, QA) for f in (us, them)]
    wb = w2[bucket]
    total = ((ai[0] * wb[:, :h]).sum(1) + (ai[1] * wb[:, h:]).sum(1) + b2[bucket]).numpy().astype(np.int64)
    mismatch = np.nonzero(np.sign(total) * (np.abs(total * SCALE) // (QA * QB)) != exact)[0]
    if len(mismatch):
        raise ValueError(f"{len(mismatch)} of {len(rec)} positions: the reference's integer score is not "
                         f"the trainer's layers' on the quantised weights, e.g. record {mismatch[0]}")
    e = (batch.pieces + 1) * 0.5 / QA
    b = data.buckets(batch.pieces, net.buckets)
    q = np.abs(net.w2[b])
    bound = SCALE * ((e[:, None] * q / QB + a * 0.5 / QB).sum(1) + 0.5 / (QA * QB)) + 1
    diff = np.abs(exact - y * SCALE)
    bad = np.nonzero(diff > bound)[0]
    if len(bad):
        i = bad[0]
        raise ValueError(f"{len(bad)} of {len(rec)} positions outside the quantisation's bound, e.g. "
                         f"record {i}: integer {exact[i]}, float {y[i] * SCALE:.2f}, bound {bound[i]:.2f}")
    return diff.max(), diff.mean(), float(np.mean(bound))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--checkpoint", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--check", nargs="+", help="records to compare the file with the float network on")
    ap.add_argument("--check-count", type=int, default=100000)
    args = ap.parse_args()
    torch.set_num_threads(2)
    model, state = model_of(args.checkpoint)
    blob = reference.pack(*quantised(model))
    tmp = args.out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(blob)
    os.replace(tmp, args.out)
    net = reference.read(args.out)
    print(f"{args.out}: hidden {net.hidden}, buckets {net.buckets}, {len(blob)} bytes, "
          f"epoch {state['epoch']}, validation loss {state.get('validation_loss', float('nan')):.6f}, "
          f"K {state['k']:.1f}")
    if args.check:
        rec = data.load(args.check, args.check_count)
        try:
            largest, mean, mean_bound = check(model, net, rec)
        except ValueError as e:
            sys.exit(f"check failed: {e}")
        print(f"check on {len(rec)} positions: integer against float scores differ by {mean:.2f} cp "
              f"on average, {largest:.2f} cp at most; every one within its bound (mean bound {mean_bound:.1f} cp)")


if __name__ == "__main__":
    main()
