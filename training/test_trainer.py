#!/usr/bin/env python3
"""The trainer's smoke run on training/sample.bin: training with both output
layouts, a resumed run against an uninterrupted one, the export and its check
against the float network, the reference's decoding against the record
reader, its colour symmetry and its refusal of damaged files.

Needs Debian's python3-torch (and numpy); where the interpreter running this
has no torch it tries /usr/bin/python3, and skips (status 77) where neither
has it.
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import system_python  # noqa: E402

system_python.require(["numpy", "torch"], "python3-torch is not installed (the trainer needs it)")
import numpy as np  # noqa: E402
import torch  # noqa: E402

import data  # noqa: E402
import export  # noqa: E402
import records  # noqa: E402
import reference  # noqa: E402

SAMPLE = os.path.join(HERE, "sample.bin")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print(f"FAIL: {what}")


def run(script, *args):
    r = subprocess.run([sys.executable, os.path.join(HERE, script)] + [str(a) for a in args],
                       capture_output=True, text=True, timeout=600)
    if r.returncode:
        print(r.stdout, r.stderr)
    return r


def losses(log):
    out = {}
    for line in log.splitlines():
        if line.startswith("epoch ") and "validation loss" in line:
            out[int(line.split()[1].rstrip(":"))] = float(line.split("validation loss ")[1].split(",")[0])
    return out


def test_decode():
    """The numpy decoder's features against the formula on the record
    reader's boards."""
    rec = data.load([SAMPLE], 300)
    batch = data.decode(rec)
    for i, r in enumerate(rec):
        board, turn, score, result, _, _ = records.decode(r.tobytes())
        features = ([], [])
        for sq, p in enumerate(board):
            if p == ".":
                continue
            colour, kind = (1 if p.islower() else 0), records.LETTERS.index(p.upper())
            for persp in (0, 1):
                features[persp].append(384 * (colour != persp) + 64 * kind + (sq if persp == 0 else sq ^ 56))
        lo = batch.offsets[i]
        hi = batch.offsets[i + 1] if i + 1 < len(rec) else len(batch.features[0])
        us, them = (features[turn], features[1 - turn])
        ok = (list(batch.features[0][lo:hi]) == us and list(batch.features[1][lo:hi]) == them
              and batch.pieces[i] == len(us) and batch.stm[i] == turn
              and batch.score[i] == (score if turn == 0 else -score)
              and batch.result[i] == (result / 2 if turn == 0 else 1 - result / 2))
        check(ok, f"record {i} decoded wrongly: {records.to_fen(r.tobytes())}")
        if not ok:
            break


def mirrored(fen):
    """The position with the colours swapped and the board turned over."""
    board, turn, *rest = fen.split()
    flipped = "/".join(reversed(board.split("/"))).swapcase()
    return f"{flipped} {'b' if turn == 'w' else 'w'} - - 0 1"


def test_reference_file(net_path, tmp):
    """Colour symmetry of the integer scores, and damaged files refused."""
    net = reference.read(net_path)
    fens = [records.to_fen(r.tobytes()) for r in data.load([SAMPLE], 200)]
    a = reference.evaluate(net, data.decode(reference.records_of_fens(fens)))
    b = reference.evaluate(net, data.decode(reference.records_of_fens([mirrored(f) for f in fens])))
    check((a == b).all(), "a colour-mirrored position scores differently")
    check(len(set(a.tolist())) > 20, "the network gives nearly the same score everywhere")
    with open(net_path, "rb") as f:
        blob = f.read()

    def patched(at, value):
        return blob[:at] + value + blob[at + len(value):]
    damaged = {
        "magic": patched(0, b"OSPNNUE2"),
        "version": patched(8, (2).to_bytes(4, "little")),
        "hidden": patched(16, (net.hidden * 2).to_bytes(4, "little")),
        "buckets": patched(20, (3).to_bytes(4, "little")),
        "QA": patched(24, (127).to_bytes(4, "little")),
        "reserved": patched(36, (1).to_bytes(4, "little")),
        "cut short": blob[:-1],
        "a byte more": blob + b"\0",
        "a weight changed": patched(1000, bytes([blob[1000] ^ 1])),
        "checksum": patched(len(blob) - 4, bytes([blob[-4] ^ 0x80])),
        "empty": b"",
    }
    for what, bad in damaged.items():
        try:
            reference.parse(bad)
            check(False, f"a file with its {what} damaged was read")
        except ValueError:
            pass


def model_of_run(folder):
    return export.model_of(os.path.join(folder, "checkpoint.pt"))[0]


def main():
    torch.set_num_threads(2)
    test_decode()
    with tempfile.TemporaryDirectory() as tmp:
        common = ["--data", SAMPLE, "--hidden", 32, "--batch", 512, "--threads", 1, "--lr", 0.005, "--val-fraction", 0.1]
        for buckets in (1, 8):
            out = os.path.join(tmp, f"b{buckets}")
            r = run("train.py", *common, "--buckets", buckets, "--epochs", 4, "--out", out)
            check(r.returncode == 0, f"training with {buckets} buckets")
            got = losses(r.stdout)
            check(len(got) == 5 and got[4] < 0.8 * got[0], f"the validation loss does not fall: {got}")
            check("K fitted: " in r.stdout, "no K reported")
            net = os.path.join(out, "net.nnue")
            r = run("export.py", "--checkpoint", os.path.join(out, "checkpoint.pt"), "--out", net, "--check", SAMPLE)
            check(r.returncode == 0 and "within its bound" in r.stdout, f"export and check: {r.stdout}{r.stderr}")
            check(os.path.getsize(net) == reference.size_of(32, buckets), "the file's size")
            if os.path.exists(net):
                test_reference_file(net, tmp)

        # One epoch, then resumed for a second: the same weights as two
        # epochs straight.
        once, twice = os.path.join(tmp, "once"), os.path.join(tmp, "twice")
        run("train.py", *common, "--buckets", 8, "--epochs", 2, "--out", once)
        run("train.py", *common, "--buckets", 8, "--epochs", 1, "--out", twice)
        r = run("train.py", "--resume", "--epochs", 2, "--out", twice)
        check(r.returncode == 0 and "resumed" in r.stdout, "the resumed run")
        a = torch.load(os.path.join(once, "checkpoint.pt"))["model"]
        b = torch.load(os.path.join(twice, "checkpoint.pt"))["model"]
        check(all(torch.equal(a[k], b[k]) for k in a), "a resumed run ends with other weights")

        # A batch sorted by bucket (as training feeds it) gives each position
        # the output it has in any other order.
        rec = data.load([SAMPLE])
        plain = data.decode(rec)
        order = np.argsort(data.buckets(plain.pieces, 8), kind="stable")
        with torch.no_grad():
            y_plain = model_of_run(once)(*export.train.tensors(plain, 8)[0])
            y_sorted = model_of_run(once)(*export.train.tensors(data.decode(data.by_bucket(rec, 8)), 8)[0])
        check(torch.allclose(y_plain[torch.from_numpy(order)], y_sorted, atol=1e-6),
              "the bucket-sorted batch gives other outputs")

        # The check catches a file that does not hold the network it checks.
        model, _ = export.model_of(os.path.join(once, "checkpoint.pt"))
        w1, b1, w2, b2 = export.quantised(model)
        w2[:, :3] += 40
        wrong = reference.parse(reference.pack(w1, b1, w2, b2))
        try:
            export.check(model, wrong, data.load([SAMPLE]))
            check(False, "the check passed a network with other output weights")
        except ValueError:
            pass
    print(f"{len(failures)} failed" if failures else "all passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
