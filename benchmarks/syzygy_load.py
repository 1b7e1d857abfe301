#!/usr/bin/env python3
"""The time the program takes to load Syzygy tables: a console session that
loads a folder (syzygy-path) and quits, less the same session without
tables: the processor time (user and system), the median of alternating
rounds on one processor.  Three folders:
the 70 tables of data/syzygy (4.4 MB), and two large tables made here, DTZ
tables shaped like the library's, one-bit codes in 64-byte blocks:
  - KQRvKQ: 1.1e8 positions, 64 in a block, 115 MB, which the checks read
    through whole (up to tablebase::wholeCheckLimit, 128 MB): its 3.6 MB
    size table is 3.1 % of the file, about twice a genuine table's share;
  - KQRBvKQ: 6.8e9 positions, 512 in a block, 872 MB, above the limit: its
    26 MB size table is only read near its end.
They are sparse files (the blocks are zeros, every code "0") read once
into the page cache.  The library itself never maps them (there is no WDL
table beside them), so their time is the checks' alone.

First the checks alone: build/<preset>/benchmarks/table_checks beside the
program (when there is one) times tablebase::checkTableFile on each folder's
files, to a tenth of a millisecond, the second figure the same with every
file read whole.  Then the whole load in the program, whose start-up varies
by some milliseconds on a busy machine: with a yardstick program (-y) both
run side by side, and the differences are printed.

Usage: benchmarks/syzygy_load.py -k build/release/kestrel [-y OTHER] [--rounds 11] [--cpu 3]"""
import argparse
import array
import os
import shutil
import statistics
import struct
import subprocess
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def large_table(folder, name, codes, positions, values):
    """Writes the DTZ table `name` (its pieces' codes in the header's order,
    three single pieces leading) into `folder`, `values` positions in each
    64-byte block; its size and its size table's bytes."""
    block_size = 6
    real = (positions + values - 1) // values

    def index_of(idx_bits):
        entries = (positions + (1 << idx_bits) - 1) >> idx_bits
        middles = (m * (1 << idx_bits) + (1 << (idx_bits - 1)) for m in range(entries))
        return [(middle // values, middle % values) for middle in middles]

    # An entry for every 2^20 positions, or fewer where the last entry's
    # middle would lie too far past the real blocks for the extra ones.
    idx_bits = next(b for b in range(20, 0, -1) if index_of(b)[-1][0] - real < 255)
    index = index_of(idx_bits)
    extra = max(0, index[-1][0] - real + 1)
    out = bytearray(struct.pack("<I", 0xa50c66d7))
    out += bytes([0, 0])  # no split; the leading group first
    out += bytes(codes)
    out += bytes(len(out) & 1)
    # One sub-table: one-bit codes for two values.
    out += bytes([0, block_size, idx_bits, extra]) + struct.pack("<I", real) + bytes([1, 1])
    out += struct.pack("<HH", 0, 2) + bytes([0, 0xf0, 0xff, 1, 0xf0, 0xff])
    for block, offset in index:
        out += struct.pack("<IH", block, offset)
    sizes = array.array("H", [values - 1]) * (real + extra)
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(out)
        sizes.tofile(f)
        data = (f.tell() + 63) // 64 * 64
        end = (data + (real << block_size) + 63) // 64 * 64 + 16
        f.truncate(end)  # the blocks: zeros, the value of every code "0"
    with open(path, "rb") as f:  # into the page cache
        while f.read(1 << 24):
            pass
    return end, len(sizes) * 2


def session_time(kestrel, work, folder, cpu):
    """The processor time (user and system) of one session: less noisy than
    the time on the clock on a shared machine."""
    with open(os.path.join(work, "osprey.ini"), "w") as f:
        f.write(f"[Osprey]\nlog-file = false\nbook-enable = false\nsyzygy-path = {folder}\n")
    proc = subprocess.Popen(["taskset", "-c", str(cpu), kestrel], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, cwd=work)
    proc.stdin.write(b"x\n")
    proc.stdin.close()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = status
    if status != 0:
        raise SystemExit(f"{kestrel} ended with status {status}")
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-k", "--kestrel", required=True)
    parser.add_argument("-y", "--yardstick")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--cpu", type=int, default=3)
    args = parser.parse_args()
    programs = [os.path.abspath(args.kestrel)] + ([os.path.abspath(args.yardstick)] if args.yardstick else [])
    work = tempfile.mkdtemp(prefix="osprey-tbload-")
    folders = [("none", ""), ("data/syzygy", os.path.join(root, "data", "syzygy"))]
    sizes = {}
    # K Q R k q: 1.1e8 positions, 64 in a block; K Q R B k q: 6.8e9, 512 in a block.
    for name, codes, positions, values in (("KQRvKQ.rtbz", [6, 5, 4, 14, 13], 31332 * 61 * 60, 64),
                                           ("KQRBvKQ.rtbz", [6, 5, 4, 3, 14, 13], 31332 * 61 * 60 * 59, 512)):
        folder = os.path.join(work, name.split(".")[0])
        os.mkdir(folder)
        sizes[name] = large_table(folder, name, codes, positions, values)
        folders.append((name, folder))
    checks = os.path.join(os.path.dirname(programs[0]), "benchmarks", "table_checks")
    if os.path.exists(checks):
        for limit in ("", str(1 << 62)):
            run = subprocess.run(["taskset", "-c", str(args.cpu), checks, "--rounds", str(args.rounds)]
                                 + (["--whole-up-to", limit] if limit else []) + [f for _, f in folders[1:]],
                                 capture_output=True, text=True, check=True)
            print(("the checks, every file read whole:\n" if limit else "the checks:\n") + run.stdout, end="")
    times = {(p, name): [] for p in programs for name, _ in folders}
    for _ in range(args.rounds):
        for name, folder in folders:
            for p in programs:
                times[(p, name)].append(session_time(p, work, folder, args.cpu))
    shutil.rmtree(work, ignore_errors=True)
    print(f"median of {args.rounds} rounds on processor {args.cpu}; "
          + ", ".join(f"{n}: {size / 1e6:.0f} MB, its size table {table / 1e6:.1f} MB"
                      for n, (size, table) in sizes.items()))
    added = {}
    for p in programs:
        base = statistics.median(times[(p, "none")])
        line = [f"{p}: start-up {base * 1e3:.1f} ms"]
        for name, _ in folders[1:]:
            load = statistics.median(times[(p, name)]) - base
            added[(p, name)] = load
            line.append(f"{name} {load * 1e3:.1f} ms")
        print(", ".join(line))
    if args.yardstick:
        for name, _ in folders[1:]:
            a, b = added[(programs[0], name)], added[(programs[1], name)]
            print(f"{name}: {a * 1e3:.1f} ms against {b * 1e3:.1f} ms, {(a - b) * 1e3:+.1f} ms"
                  + (f", ratio {a / b:.2f}" if b > 0.0005 else ""))


if __name__ == "__main__":
    main()
