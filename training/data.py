"""The training records read with numpy: files mapped and decoded a batch at
a time into the network's input features (training/records.py describes the
32-byte record).

Feature of a piece of colour C and type T on square S for perspective P:
    384 * (C != P) + 64 * T + (S if P is White else S ^ 56)
"""

import glob
import os

import numpy as np

RECORD = np.dtype([("occupancy", "<u8"), ("pieces", "u1", (16,)), ("score", "<i2"),
                   ("result", "u1"), ("stm", "u1"), ("halfmove", "u1"), ("reserved", "u1"),
                   ("fullmove", "<u2")])
assert RECORD.itemsize == 32
INPUTS = 768
SQUARES = np.arange(64, dtype=np.uint64)


def files_of(paths):
    """The .bin files named, or inside the folders named, in order."""
    out = []
    for p in paths:
        if os.path.isdir(p):
            out += sorted(glob.glob(os.path.join(p, "*.bin")))
        else:
            out.append(p)
    return out


def load(paths, limit=None):
    """Every record of the files (one array in memory), at most `limit`."""
    parts, total = [], 0
    for f in files_of(paths):
        n = os.path.getsize(f) // RECORD.itemsize
        if n == 0:
            continue
        if limit is not None:
            n = min(n, limit - total)
            if n <= 0:
                break
        parts.append(np.memmap(f, dtype=RECORD, mode="r", shape=(n,)))
        total += n
    if not parts:
        return np.zeros(0, dtype=RECORD)
    return np.concatenate(parts)


class Batch:
    """A batch decoded: for each perspective, the side to move's first, the
    flat feature list and each position's offset into it (EmbeddingBag's
    form; both lists have the same offsets),
    the side to move, the output bucket, and the labels from the side to
    move's view (score in centipawns, result 0, 0.5 or 1)."""

    __slots__ = ("features", "offsets", "stm", "pieces", "score", "result", "size")


def decode(rec):
    """A Batch of a record array."""
    n = len(rec)
    occ = rec["occupancy"]
    bits = ((occ[:, None] >> SQUARES[None, :]) & np.uint64(1)).astype(bool)
    rows, squares = np.nonzero(bits)  # row-major: each position's squares ascending
    counts = bits.sum(axis=1)
    offsets = np.zeros(n, dtype=np.int64)
    np.cumsum(counts[:-1], out=offsets[1:])
    k = np.arange(len(rows)) - offsets[rows]  # the piece's place among its position's
    packed = rec["pieces"]
    nibbles = np.empty((n, 32), dtype=np.uint8)
    nibbles[:, 0::2] = packed & 15
    nibbles[:, 1::2] = packed >> 4
    codes = nibbles[rows, k].astype(np.int64)
    colour, kind = codes >> 3, codes & 7
    squares = squares.astype(np.int64)
    white = 384 * (colour != 0) + 64 * kind + squares
    black = 384 * (colour != 1) + 64 * kind + (squares ^ 56)
    b = Batch()
    b.stm = rec["stm"].astype(np.int64)
    white_to_move = b.stm[rows] == 0
    b.features = (np.where(white_to_move, white, black), np.where(white_to_move, black, white))
    b.offsets = offsets
    b.pieces = counts.astype(np.int64)
    sign = 1 - 2 * b.stm
    b.score = rec["score"].astype(np.float32) * sign
    white_result = rec["result"].astype(np.float32) / 2
    b.result = np.where(b.stm == 0, white_result, 1 - white_result).astype(np.float32)
    b.size = n
    return b


def buckets(pieces, count):
    """The output bucket of positions with that many pieces, kings included."""
    return np.minimum(count - 1, ((pieces - 2) * count) // 32)


def by_bucket(rec, count):
    """The records reordered so that each output bucket's come together (the
    trainer then works on each bucket's stretch of the batch whole)."""
    if count == 1:
        return rec
    occ = np.ascontiguousarray(rec["occupancy"])
    pieces = np.unpackbits(occ.view(np.uint8)).reshape(-1, 64).sum(axis=1)
    return rec[np.argsort(buckets(pieces, count), kind="stable")]


def fit_k(rec, low=50.0, high=1500.0):
    """The K for which sigmoid(score / K) best predicts the results (least
    squares), found by golden-section search, and its error."""
    score = rec["score"].astype(np.float64)
    result = rec["result"].astype(np.float64) / 2

    def err(k):
        return float(np.mean((1 / (1 + np.exp(-score / k)) - result) ** 2))
    g = (5 ** 0.5 - 1) / 2
    a, b = low, high
    c, d = b - g * (b - a), a + g * (b - a)
    fc, fd = err(c), err(d)
    while b - a > 0.5:
        if fc < fd:
            b, d, fd = d, c, fc
            c = b - g * (b - a)
            fc = err(c)
        else:
            a, c, fc = c, d, fd
            d = a + g * (b - a)
            fd = err(d)
    k = (a + b) / 2
    return k, err(k)
