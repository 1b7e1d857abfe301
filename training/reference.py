#!/usr/bin/env python3
"""The network's integer inference in numpy, as the engine must compute it,
for checking the engine's numbers: it reads a .nnue file (refusing any that
is not exactly of the format) and evaluates FENs or training records.

    reference.py NET.nnue --fen "FEN" ...          the score of each FEN
    reference.py NET.nnue --records FILE --count N  FEN and score of records

A score is the network's in centipawns from the side to move's view, before
the engine clamps it into its evaluation range.  Castling rights and en
passant do not matter to it.

The file, little-endian (tests/e2e/network_format.py writes its header and
checksum): "OSPNNUE1", u32 version 1, inputs 768, hidden H, buckets B, QA
255, QB 256, SCALE 400, reserved 0; int16 W1[768][H], int16 b1[H], int16
W2[B][2H] (side to move's half first), int32 b2[B]; u32 FNV-1a of every byte
before it.  The computation: acc = b1 + the W1 rows of the active features
(int16, wrapping); a = clamp(acc, 0, QA); sum = a(us) . W2[bucket][:H] +
a(them) . W2[bucket][H:] + b2[bucket] (int32, wrapping); score = sum * SCALE
/ (QA * QB), truncated towards zero.
"""

import argparse
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import data  # noqa: E402
import records  # noqa: E402
from network_format import HEADER, INPUTS, MAGIC, QA, QB, SCALE, VERSION, checksummed, fnv1a, header  # noqa: E402


def size_of(hidden, buckets):
    return 40 + 2 * INPUTS * hidden + 2 * hidden + 4 * buckets * hidden + 4 * buckets + 4


class Net:
    __slots__ = ("hidden", "buckets", "w1", "b1", "w2", "b2")


def pack(w1, b1, w2, b2):
    """The bytes of a network file from its integer arrays."""
    hidden, buckets = w1.shape[1], w2.shape[0]
    body = header(hidden, buckets)
    body += w1.astype("<i2").tobytes() + b1.astype("<i2").tobytes()
    body += w2.astype("<i2").tobytes() + b2.astype("<i4").tobytes()
    return checksummed(body)


def parse(blob):
    """The Net a file's bytes hold; ValueError saying why not."""
    if len(blob) < HEADER.size + 4:
        raise ValueError(f"{len(blob)} bytes: too short for a network")
    magic, version, inputs, hidden, buckets, qa, qb, scale, reserved = HEADER.unpack_from(blob)
    if magic != MAGIC:
        raise ValueError("not a network file (magic)")
    if (version, inputs, qa, qb, scale, reserved) != (VERSION, INPUTS, QA, QB, SCALE, 0):
        raise ValueError(f"format: version {version}, inputs {inputs}, QA {qa}, QB {qb}, "
                         f"SCALE {scale}, reserved {reserved}")
    if not 1 <= hidden <= 4096 or buckets not in (1, 8):
        raise ValueError(f"hidden {hidden}, buckets {buckets}")
    if len(blob) != size_of(hidden, buckets):
        raise ValueError(f"{len(blob)} bytes, expected {size_of(hidden, buckets)}")
    (checksum,) = struct.unpack_from("<I", blob, len(blob) - 4)
    if checksum != fnv1a(blob[:-4]):
        raise ValueError("checksum")
    net = Net()
    net.hidden, net.buckets = hidden, buckets
    at = HEADER.size

    def take(dtype, count):
        nonlocal at
        a = np.frombuffer(blob, dtype=dtype, count=count, offset=at)
        at += a.nbytes
        return a.astype(np.int64)
    net.w1 = take("<i2", INPUTS * hidden).reshape(INPUTS, hidden)
    net.b1 = take("<i2", hidden)
    net.w2 = take("<i2", buckets * 2 * hidden).reshape(buckets, 2 * hidden)
    net.b2 = take("<i4", buckets)
    return net


def read(path):
    with open(path, "rb") as f:
        return parse(f.read())


def wrap(x, bits):
    half = 1 << (bits - 1)
    return ((x + half) & ((1 << bits) - 1)) - half


def accumulators(net, batch):
    """The int16 accumulators (us, them) of a decoded batch."""
    out = []
    for features in batch.features:
        acc = np.add.reduceat(net.w1[features], batch.offsets, axis=0)
        out.append(wrap(acc + net.b1, 16))
    return out


def evaluate(net, batch):
    """The integer scores (centipawns, side to move's view) of a batch."""
    us, them = (np.clip(a, 0, QA) for a in accumulators(net, batch))
    b = data.buckets(batch.pieces, net.buckets)
    h = net.hidden
    total = (us * net.w2[b, :h]).sum(1) + (them * net.w2[b, h:]).sum(1) + net.b2[b]
    total = wrap(total, 32)
    num = total * SCALE
    den = QA * QB
    return np.sign(num) * (np.abs(num) // den)  # truncated, as C++ divides


def records_of_fens(fens):
    return np.frombuffer(b"".join(records.from_fen(f) for f in fens), dtype=data.RECORD)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("net")
    ap.add_argument("--fen", nargs="+", default=[])
    ap.add_argument("--records")
    ap.add_argument("--count", type=int, default=10)
    args = ap.parse_args()
    try:
        net = read(args.net)
    except (OSError, ValueError) as e:
        sys.exit(f"{args.net}: {e}")
    if args.fen:
        for fen, score in zip(args.fen, evaluate(net, data.decode(records_of_fens(args.fen)))):
            print(f"{score}\t{fen}")
    if args.records:
        rec = data.load([args.records], args.count)
        for r, score in zip(rec, evaluate(net, data.decode(rec))):
            print(f"{score}\t{records.to_fen(r.tobytes())}")


if __name__ == "__main__":
    main()
