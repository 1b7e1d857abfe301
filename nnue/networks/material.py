#!/usr/bin/env python3
"""Writes the material network: a network file of the engine's architecture
(768 inputs per perspective, 256 hidden values, one output bucket) that
evaluates a position as its material balance at the engine's piece values
(pawn 100, knight and bishop 400, rook 600, queen 1200) for the side to move,
exactly.  It is the network built in until a trained one replaces it, and a
check of the whole path from a file to a score.

Each piece type has a few hidden values that count the perspective's own
pieces of that type (each adds PER_PIECE, so ten pieces stay below the clipped
ReLU's 255); the side to move's counts weigh positively, the other side's
negatively, the type's total weight split over its values so that no weight
exceeds what a trained network holds (1.98 * 256).  Each piece then adds
PER_PIECE * weight * 400 / (255 * 256) = its value to the output, exactly.

Usage: nnue/networks/material.py [FOLDER]   (default: this script's folder)
The file is named material-<checksum>.nnue, its checksum in hexadecimal."""
import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from network_format import INPUTS, QA, QB, SCALE, fnv1a, pack  # noqa: E402

HIDDEN, BUCKETS = 256, 1
VALUES = [100, 400, 400, 600, 1200]  # pawn, knight, bishop, rook, queen
PER_PIECE = 24
MAX_OUTPUT_WEIGHT = 506


def network():
    # Each piece unit must give value centipawns: PER_PIECE * total * SCALE / (QA * QB) = value.
    neurons = []  # (piece type, output weight)
    for piece_type, value in enumerate(VALUES):
        total, remainder = divmod(value * QA * QB, PER_PIECE * SCALE)
        assert remainder == 0
        while total > 0:
            weight = min(total, MAX_OUTPUT_WEIGHT)
            neurons.append((piece_type, weight))
            total -= weight
    assert len(neurons) <= HIDDEN
    feature_weights = [[0] * HIDDEN for _ in range(INPUTS)]
    for n, (piece_type, _) in enumerate(neurons):
        for square in range(64):
            feature_weights[64 * piece_type + square][n] = PER_PIECE  # the perspective's own pieces
    output_weights = [0] * (2 * HIDDEN)
    for n, (_, weight) in enumerate(neurons):
        output_weights[n] = weight            # the side to move's counts
        output_weights[HIDDEN + n] = -weight  # the other side's
    return pack(HIDDEN, BUCKETS, [w for row in feature_weights for w in row], [0] * HIDDEN, output_weights, [0])


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    data = network()
    path = os.path.join(folder, f"material-{fnv1a(data[:-4]):08x}.nnue")
    with open(path, "wb") as f:
        f.write(data)
    print(path)


if __name__ == "__main__":
    main()
