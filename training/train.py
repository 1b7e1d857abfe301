#!/usr/bin/python3
"""Trains the network on the generator's records (PyTorch, CPU).

The network: 768 inputs a perspective, a hidden layer of H neurons whose
weights both perspectives share (an EmbeddingBag sum of the active features'
columns plus a bias), clipped ReLU, and B output buckets chosen by the number
of pieces; the output y is the score in units of SCALE = 400 centipawns, the
side to move's view.  The loss is the mean squared difference between
sigmoid(400 y / K) and the target lambda * sigmoid(score / K) + (1 - lambda)
* result, K fitted to the data (the score that best predicts the results)
unless --k gives it.  After every step the weights are clamped to what the
quantised file can hold.

An epoch is --epoch-size positions drawn without repetition from the
training data (all of it by default); after each the model, the optimiser and
the position in the run are saved to OUT/checkpoint.pt (and OUT/epoch-N.pt),
and --resume carries on from it.  The validation records are --val's, or the
last --val-fraction of the data.

    /usr/bin/python3 training/train.py --data /work/data/nnue/round1 --out /work/data/nnue/runs/r1 \\
        --hidden 256 --buckets 8 --epochs 20 --threads 6
    /usr/bin/python3 training/train.py --out /work/data/nnue/runs/r1 --resume
"""

import argparse
import json
import os
import queue
import sys
import threading
import time

import numpy as np

# Threads that wait for work sleep rather than spin: on a machine that other
# work shares, spinning threads slow the training several times over.
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")
import torch  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402

SCALE = 400.0
CLAMP = 1.98


class Network(torch.nn.Module):
    def __init__(self, hidden, buckets):
        super().__init__()
        self.hidden, self.buckets = hidden, buckets
        self.ft = torch.nn.EmbeddingBag(data.INPUTS, hidden, mode="sum")
        self.ft_bias = torch.nn.Parameter(torch.zeros(hidden))
        self.out_weight = torch.nn.Parameter(torch.empty(buckets, 2 * hidden))
        self.out_bias = torch.nn.Parameter(torch.zeros(buckets))
        with torch.no_grad():
            self.ft.weight.uniform_(-0.1, 0.1)
            self.ft_bias.fill_(0.1)
            self.out_weight.uniform_(-0.1, 0.1)

    def forward(self, us, them, offsets, bucket):
        """The output (in units of SCALE centipawns) of positions given by the
        features of the side to move and of the other side."""
        a = (self.ft(us, offsets) + self.ft_bias).clamp(0, 1)
        b = (self.ft(them, offsets) + self.ft_bias).clamp(0, 1)
        h = self.hidden
        if self.buckets == 1:
            w = self.out_weight[0]
            return (a * w[:h]).sum(1) + (b * w[h:]).sum(1) + self.out_bias[0]
        # Elementwise work rather than matrix products (Debian's torch may sit
        # on the reference BLAS).  A batch sorted by bucket is worked on a
        # bucket's stretch at a time; any other gathers each position's row.
        w = self.out_weight
        if len(bucket) < 2 or bool((bucket[1:] >= bucket[:-1]).all()):
            counts = torch.bincount(bucket, minlength=self.buckets).tolist()
            parts = [(x * w[k, :h]).sum(1) + (y * w[k, h:]).sum(1) + self.out_bias[k]
                     for k, (x, y) in enumerate(zip(a.split(counts), b.split(counts)))]
            return torch.cat(parts)
        w = w[bucket]
        return (a * w[:, :h]).sum(1) + (b * w[:, h:]).sum(1) + self.out_bias[bucket]

    def clamp_weights(self):
        with torch.no_grad():
            self.ft.weight.clamp_(-CLAMP, CLAMP)
            self.ft_bias.clamp_(-CLAMP, CLAMP)
            self.out_weight.clamp_(-CLAMP, CLAMP)


def tensors(batch, buckets):
    """The model's inputs and the labels of a decoded batch."""
    t = torch.from_numpy
    return ((t(batch.features[0]), t(batch.features[1]), t(batch.offsets),
             t(data.buckets(batch.pieces, buckets))),
            t(batch.score), t(batch.result))


def loss_of(model, inputs, score, result, k, lam):
    y = model(*inputs)
    pred = torch.sigmoid(y * (SCALE / k))
    target = lam * torch.sigmoid(score / k) + (1 - lam) * result
    return torch.mean((pred - target) ** 2)


def batches(rec, order, size, buckets):
    """Decoded batches of rec[order], made ahead in a thread beside the
    training (numpy lets go of the interpreter while it works)."""
    q = queue.Queue(maxsize=4)

    def work():
        for i in range(0, len(order), size):
            idx = np.sort(order[i:i + size])
            q.put(tensors(data.decode(data.by_bucket(rec[idx], buckets)), buckets))
        q.put(None)
    threading.Thread(target=work, daemon=True).start()
    while True:
        item = q.get()
        if item is None:
            return
        yield item


def evaluate(model, rec, k, lam, buckets, size=65536):
    model.eval()
    total, n = 0.0, 0
    with torch.no_grad():
        for i in range(0, len(rec), size):
            inputs, score, result = tensors(data.decode(data.by_bucket(rec[i:i + size], buckets)), buckets)
            total += float(loss_of(model, inputs, score, result, k, lam)) * len(score)
            n += len(score)
    model.train()
    return total / max(n, 1)


def epoch_positions(n, size, epoch, seed):
    """The training positions of an epoch: its stretch of the endless
    sequence of permutations of the n positions (permutation j drawn from
    seed and j), so that a resumed run draws what the whole run would."""
    start, end = epoch * size, (epoch + 1) * size
    parts = []
    for j in range(start // n, (end - 1) // n + 1):
        perm = np.random.default_rng([seed, j]).permutation(n)
        parts.append(perm[max(start - j * n, 0):min(end - j * n, n)])
    return np.concatenate(parts)


def save(path, state):
    torch.save(state, path + ".tmp")
    os.replace(path + ".tmp", path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data", nargs="+", help="record files or folders of them")
    ap.add_argument("--val", nargs="+", help="validation record files or folders")
    ap.add_argument("--val-fraction", type=float, default=0.01)
    ap.add_argument("--limit", type=int, help="use at most this many records of --data")
    ap.add_argument("--out", required=True, help="the run's folder")
    ap.add_argument("--resume", action="store_true", help="carry on from OUT/checkpoint.pt")
    ap.add_argument("--hidden", type=int, default=256)
    ap.add_argument("--buckets", type=int, default=1, choices=(1, 8))
    ap.add_argument("--epochs", type=int, default=10)
    ap.add_argument("--epoch-size", type=int, help="positions an epoch (default all)")
    ap.add_argument("--batch", type=int, default=16384)
    ap.add_argument("--lr", type=float, default=1e-3)
    ap.add_argument("--gamma", type=float, default=0.85, help="learning rate factor per epoch")
    ap.add_argument("--lambda", dest="lam", type=float, default=0.75,
                    help="weight of the search score in the target (1 - it: the result's)")
    ap.add_argument("--k", type=float, help="the sigmoid's scale in centipawns (default: fitted)")
    ap.add_argument("--threads", type=int, help="torch's threads (default 4, or the resumed run's)")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()

    os.makedirs(args.out, exist_ok=True)
    ckpt_path = os.path.join(args.out, "checkpoint.pt")
    state = None
    if args.resume:
        state = torch.load(ckpt_path)
        saved = state["args"]
        for key in ("data", "val", "val_fraction", "limit", "hidden", "buckets", "epoch_size", "batch",
                    "lr", "gamma", "lam", "seed"):
            setattr(args, key, saved[key])
        args.k = state["k"]
        if args.threads is None:
            args.threads = saved["threads"]
        if args.epochs <= state["epoch"]:
            sys.exit(f"the run has done {state['epoch']} epochs already: give --epochs more")
    if not args.data:
        ap.error("--data is needed")
    if args.threads is None:
        args.threads = 4
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    log = open(os.path.join(args.out, "train.log"), "a", buffering=1)

    def say(text):
        print(text, flush=True)
        print(text, file=log)

    t0 = time.time()
    rec = data.load(args.data, args.limit)
    if args.val:
        train, val = rec, data.load(args.val)
    else:
        cut = len(rec) - max(1, int(len(rec) * args.val_fraction))
        train, val = rec[:cut], rec[cut:]
    say(f"{time.strftime('%Y-%m-%d %H:%M:%S')} {'resumed' if state else 'started'}: {' '.join(sys.argv)}")
    say(f"{len(train)} training and {len(val)} validation positions, loaded in {time.time() - t0:.1f} s")
    if args.k is None:
        args.k, err = data.fit_k(train[:: max(1, len(train) // 4000000)])
        say(f"K fitted: {args.k:.1f} (result against sigmoid(score / K): mean squared error {err:.5f})")

    model = Network(args.hidden, args.buckets)
    optimiser = torch.optim.Adam(model.parameters(), lr=args.lr)
    epoch = 0
    if state:
        model.load_state_dict(state["model"])
        optimiser.load_state_dict(state["optimiser"])
        epoch = state["epoch"]
    epoch_size = min(args.epoch_size or len(train), len(train))

    if epoch == 0:
        say(f"epoch 0: validation loss {evaluate(model, val, args.k, args.lam, args.buckets):.6f}")
    while epoch < args.epochs:
        for g in optimiser.param_groups:
            g["lr"] = args.lr * args.gamma ** epoch
        chosen = epoch_positions(len(train), epoch_size, epoch, args.seed)
        start, seen, total = time.time(), 0, 0.0
        for inputs, score, result in batches(train, chosen, args.batch, args.buckets):
            loss = loss_of(model, inputs, score, result, args.k, args.lam)
            optimiser.zero_grad(set_to_none=True)
            loss.backward()
            optimiser.step()
            model.clamp_weights()
            seen += len(score)
            total += float(loss) * len(score)
        secs = time.time() - start
        epoch += 1
        vloss = evaluate(model, val, args.k, args.lam, args.buckets)
        say(f"epoch {epoch}: training loss {total / seen:.6f}, validation loss {vloss:.6f}, "
            f"{seen} positions in {secs:.0f} s ({seen / secs:.0f} positions/s, {args.threads} threads), "
            f"lr {args.lr * args.gamma ** (epoch - 1):.2e}")
        state = {"model": model.state_dict(), "optimiser": optimiser.state_dict(), "epoch": epoch,
                 "args": vars(args), "k": args.k,
                 "hidden": args.hidden, "buckets": args.buckets, "validation_loss": vloss,
                 "training_loss": total / seen}
        save(ckpt_path, state)
        save(os.path.join(args.out, f"epoch-{epoch}.pt"), state)
    with open(os.path.join(args.out, "summary.json"), "w") as f:
        json.dump({"epochs": epoch, "k": args.k, "validation_loss": state["validation_loss"],
                   "training_loss": state["training_loss"], "positions": len(train),
                   "hidden": args.hidden, "buckets": args.buckets, "lambda": args.lam}, f, indent=1)


if __name__ == "__main__":
    main()
