#!/usr/bin/env python3
"""The program's network output against the trainer's integer reference
(training/reference.py), exactly, position by position.

    nnue_reference.py KESTREL

The positions: every record of training/sample.bin, read as the trainer reads
it (training/data.py) and given to the program as its FEN, and a few FENs of
kinds the records never hold (castling rights, en passant, Chess960 castling,
a side in check or mated, stalemate, bare kings, the output buckets' edges,
nine queens).  The networks: the one built into the program (with no EvalFile
set) against the file in nnue/networks/, one of random weights
(tests/e2e/random_network.py, 8 buckets) and one of random weights over the
whole int16 and int32 ranges with one bucket, whose accumulators and output
sums overflow and wrap.  The program's console gives the network output
("setoption name Use NNUE value true", then for each position "fen FEN",
"fen" and "eval"); its position is checked against the FEN, its bucket and
output against the reference's.

Needs numpy (Debian's python3-numpy); where the interpreter running this has
none it tries /usr/bin/python3, and skips (status 77) where neither has it.
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "training"))
import system_python  # noqa: E402

system_python.require(["numpy"], "numpy is not installed (python3-numpy; the trainer's reference needs it)")
import numpy as np  # noqa: E402

import data  # noqa: E402
import records  # noqa: E402
import reference  # noqa: E402
from engine import Checks, network_file  # noqa: E402

SAMPLE = os.path.join(ROOT, "training", "sample.bin")

# Kinds of positions the training records never hold, or hold rarely.
SPECIAL = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",         # 32 pieces, castling rights
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",      # Black to move, en passant square
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",    # en passant capture possible
    "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",                             # rooks in the corners, castling
    "bqnnrkrb/pppppppp/8/8/8/8/PPPPPPPP/BQNNRKRB w GEge - 0 1",         # Chess960 castling (Shredder-FEN)
    "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",    # checkmated
    "r1bqkb1r/pppp1Qpp/2n2n2/4p3/2B1P3/8/PPPP1PPP/RNB1K1NR b KQkq - 0 4",  # mated, Black to move
    "4k3/8/8/8/8/8/4r3/4K3 w - - 0 1",                                  # in check
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",                                   # stalemate
    "8/8/4k3/8/8/3K4/8/8 w - - 0 1",                                    # bare kings: bucket 0
    "7k/8/8/8/8/8/8/K7 b - - 0 1",                                      # kings in the corners
    "n7/8/4k3/8/8/3K4/1P6/4r3 b - - 0 1",                               # 5 pieces: the last of bucket 0
    "n7/5p2/4k3/8/8/3K4/1P6/4r3 b - - 0 1",                             # 6 pieces: the first of bucket 1
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",                          # promotions waiting, knights
    "QQQQQQQQ/8/8/8/8/8/8/k1K4Q b - - 0 1",                             # nine queens
    "8/8/4k3/8/3R4/3K4/8/8 w - - 99 150",                               # the fifty-move counter at 99
]


def networks(work):
    """(label, EvalFile value or None for the built-in network, path)."""
    built_in = network_file()
    random_path = os.path.join(work, "random.nnue")
    subprocess.run([sys.executable, os.path.join(HERE, "random_network.py"), random_path], check=True)
    # Weights over the whole ranges: the int16 accumulators and the int32
    # output sum wrap, as both sides define it.
    rng = np.random.default_rng(7)
    hidden = 256
    wide = reference.pack(rng.integers(-32768, 32768, (768, hidden)), rng.integers(-32768, 32768, hidden),
                          rng.integers(-32768, 32768, (1, 2 * hidden)), rng.integers(-2**31, 2**31, 1))
    wide_path = os.path.join(work, "wide.nnue")
    with open(wide_path, "wb") as f:
        f.write(wide)
    return [("built-in " + os.path.basename(built_in), None, built_in),
            ("random, 8 buckets", "random.nnue", random_path),
            ("full-range random, 1 bucket", "wide.nnue", wide_path)]


def program_outputs(kestrel, evalfile, fens, work):
    """[(FEN the program holds, network output, bucket)] of the FENs, or a
    text saying what went wrong."""
    lines = ["setoption name Use NNUE value true"]
    if evalfile:
        lines.append(f"setoption name EvalFile value {evalfile}")
    for fen in fens:
        lines += [f"fen {fen}", "fen", "eval"]
    run = subprocess.run([kestrel], input="\n".join(lines) + "\n", capture_output=True, text=True, cwd=work,
                         timeout=600)
    out = run.stdout.splitlines()
    if evalfile:
        loaded = [l for l in out if l.startswith("info string EvalFile")]
        if not loaded or "its network is in use" not in loaded[0]:
            return f"EvalFile {evalfile} not taken: {loaded[:1] or out[:3]}"
    results = []
    held = None
    for line in out:
        words = line.split()
        if "/" in (words[0] if words else ""):
            held = line
        elif line.startswith("nnue->evaluate() returns"):
            # "nnue->evaluate() returns S cp (network output N cp, bucket B)"
            output = int(words[words.index("output") + 1])
            bucket = int(words[words.index("bucket") + 1].rstrip(")"))
            results.append((held, output, bucket))
            held = None
    if len(results) != len(fens):
        return f"{len(results)} network outputs for {len(fens)} positions (status {run.returncode}): {out[-3:]}"
    return results


def main():
    kestrel = os.path.abspath(sys.argv[1])
    t = Checks()
    sample = data.load([SAMPLE])
    t.check(len(sample) > 3000, f"{SAMPLE}: {len(sample)} records")
    sample_fens = [records.to_fen(r.tobytes()) for r in sample]
    special = reference.records_of_fens(SPECIAL)
    positions = [(sample_fens, sample, "sample.bin"), (SPECIAL, special, "special FENs")]
    with tempfile.TemporaryDirectory(prefix="nnue_reference.") as work:
        for label, evalfile, path in networks(work):
            net = reference.read(path)
            for fens, recs, what in positions:
                expected = reference.evaluate(net, data.decode(recs))
                pieces = np.unpackbits(np.ascontiguousarray(recs["occupancy"]).view(np.uint8)).reshape(-1, 64).sum(1)
                buckets = data.buckets(pieces.astype(np.int64), net.buckets)
                got = program_outputs(kestrel, evalfile, fens, work)
                if not t.check(not isinstance(got, str), f"{label}, {what}: {got}"):
                    continue
                wrong = []
                for fen, want, bucket, (held, output, their_bucket) in zip(fens, expected, buckets, got):
                    if held is None or held.split()[:2] != fen.split()[:2]:
                        wrong.append(f"position not set: {fen} (the program holds {held})")
                    elif output != want or their_bucket != bucket:
                        wrong.append(f"{fen}: output {output} bucket {their_bucket}, "
                                     f"the reference's {want} bucket {bucket}")
                t.check(not wrong, f"{label}, {what}: {len(wrong)} of {len(fens)} differ:\n  "
                        + "\n  ".join(wrong[:10]))
                # Outputs that hardly vary would let a broken path pass.
                distinct = len(set(int(x) for x in expected))
                t.check(distinct > len(fens) // 4, f"{label}, {what}: only {distinct} distinct outputs")
                print(f"{label}, {what}: {len(fens) - len(wrong)} of {len(fens)} alike "
                      f"({distinct} distinct outputs, {min(expected)} to {max(expected)} cp)")
    t.finish()


if __name__ == "__main__":
    main()
