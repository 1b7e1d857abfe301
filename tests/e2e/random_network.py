#!/usr/bin/env python3
"""Writes a network file of random weights (the engine's architecture: 768
inputs, 256 hidden values, 8 output buckets), the same for a seed on every
machine: weights of the size that gives scores of some hundreds of
centipawns, so that the builds' searches with it can be compared.  The
output weights and biases are drawn on a scale of 64 and written on the
format's scale of 256 (times 4), so the scores are those of the first
format's files.

Usage: tests/e2e/random_network.py FILE [SEED]"""
import random
import struct
import sys

INPUTS, HIDDEN, BUCKETS = 768, 256, 8
OUTPUT_SCALE = 256  # QB: the output weights' scale in the file


def fnv1a(data):
    h = 2166136261
    for byte in data:
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h


def main():
    path = sys.argv[1]
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    data = bytearray(b"OSPNNUE1")
    data += struct.pack("<8I", 1, INPUTS, HIDDEN, BUCKETS, 255, OUTPUT_SCALE, 400, 0)
    count = INPUTS * HIDDEN + HIDDEN
    data += struct.pack(f"<{count}h", *(rng.randint(-60, 60) for _ in range(count)))
    data += struct.pack(f"<{BUCKETS * 2 * HIDDEN}h",
                        *(4 * rng.randint(-60, 60) for _ in range(BUCKETS * 2 * HIDDEN)))
    data += struct.pack(f"<{BUCKETS}i", *(4 * rng.randint(-5000, 5000) for _ in range(BUCKETS)))
    data += struct.pack("<I", fnv1a(data))
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
