#!/usr/bin/env python3
"""Writes a network file of random weights (the engine's architecture: 768
inputs, 256 hidden values, 8 output buckets), the same for a seed on every
machine: weights of the size that gives scores of some hundreds of
centipawns, so that the builds' searches with it can be compared.  The
output weights and biases are drawn on a scale of 64 and written on the
format's scale of 256 (times 4), so the scores are those of the first
format's files.

Usage: tests/e2e/random_network.py FILE [SEED]"""
import os
import random
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from network_format import INPUTS, pack  # noqa: E402

HIDDEN, BUCKETS = 256, 8


def main():
    path = sys.argv[1]
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    w1 = [rng.randint(-60, 60) for _ in range(INPUTS * HIDDEN)]
    b1 = [rng.randint(-60, 60) for _ in range(HIDDEN)]
    w2 = [4 * rng.randint(-60, 60) for _ in range(BUCKETS * 2 * HIDDEN)]
    b2 = [4 * rng.randint(-5000, 5000) for _ in range(BUCKETS)]
    data = pack(HIDDEN, BUCKETS, w1, b1, w2, b2)
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
