#!/usr/bin/env python3
"""Checks of the training data: the record's bytes, FEN to record and back,
the generator's choice of positions, and a short real generation run.

    python3 training/test_data.py [KESTREL]

Without KESTREL (or when it does not exist) the generation run is skipped.
Standard library only.
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)

import chess_rules  # noqa: E402
import generate  # noqa: E402
import records  # noqa: E402

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print(f"FAIL: {what}")


def test_layout():
    """The start position's bytes, worked out by hand from the format."""
    rec = records.from_fen(chess_rules.STANDARD_FEN, score=-123, result=2)
    expected = ((0xFFFF00000000FFFF).to_bytes(8, "little")
                + bytes([0x13, 0x42, 0x25, 0x31, 0, 0, 0, 0, 0x88, 0x88, 0x88, 0x88, 0x9B, 0xCA, 0xAD, 0xB9])
                + (-123).to_bytes(2, "little", signed=True) + bytes([2, 0, 0, 0]) + (1).to_bytes(2, "little"))
    check(rec == expected, f"start position record {rec.hex()} != {expected.hex()}")
    rec = records.from_fen("4k3/8/8/8/8/8/8/4K2R b K - 300 70000", score=40000, result=0)
    board, turn, score, result, halfmove, fullmove = records.decode(rec)
    check((turn, score, result, halfmove, fullmove) == (1, 32767, 0, 255, 65535),
          f"fields clamped: {(turn, score, result, halfmove, fullmove)}")
    check(rec[8:10] == bytes([0x35, 0x0D]), f"pieces e1 h1 e8 packed: {rec[8:12].hex()}")


def test_round_trip():
    cases = [
        chess_rules.STANDARD_FEN,
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
        "8/8/4k3/8/8/3K4/8/8 w - - 99 120",
        "QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/qqqqqqk1/8/8/8/7K w - - 0 1",  # 32 pieces, not a game's
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 3 40",
    ]
    for fen in cases:
        back = records.to_fen(records.from_fen(fen))
        f = fen.split()
        check(back == f"{f[0]} {f[1]} - - {min(int(f[4]), 255)} {f[5]}", f"round trip of {fen}: {back}")
    try:
        records.from_fen("QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/qqqqqqkq/8/8/8/7K w - - 0 1")
        check(False, "33 pieces written")
    except ValueError:
        pass
    bad = [b"\x00" * 31,
           records.from_fen(chess_rules.STANDARD_FEN)[:29] + b"\x01" + b"\x01\x00",  # reserved byte
           (1).to_bytes(8, "little") + b"\x06" + bytes(23)]  # piece code 6
    for data in bad:
        try:
            records.decode(data)
            check(False, f"decoded a bad record {data.hex()}")
        except Exception:
            pass


def test_kept():
    """The positions a search's move lets into the data."""
    table = [
        # FEN, move, mate score, kept
        ("rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2", "b8c6", False, True),
        ("rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2", "b8c6", True, False),
        ("rnbqkbnr/ppp2ppp/8/3pp3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 3", "e4d5", False, False),
        ("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", "e5f6", False, False),
        ("8/P7/8/8/8/2k5/8/2K5 w - - 0 1", "a7a8q", False, False),
        ("8/P7/8/8/8/2k5/8/2K5 w - - 0 1", "a7a8n", False, False),
        ("rnbqkbnr/ppp2ppp/8/1B1pp3/4P3/8/PPPP1PPP/RNBQK1NR b KQkq - 1 3", "c7c6", False, False),
        ("r3k2r/pppq1ppp/2n2n2/3pp3/3PP3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 8", "e1g1", False, True),
        ("r3k2r/pppq1ppp/2n2n2/3pp3/3PP3/2N2N2/PPPQ1PPP/R3K2R b KQkq - 0 8", "e8c8", False, True),
    ]
    for fen, text, mate, kept in table:
        pos = chess_rules.Position.from_fen(fen)
        move = pos.parse_uci(text)
        check(move is not None, f"{text} legal in {fen}")
        if move is not None:
            check(generate.kept_position(pos, move, mate) == kept, f"{fen} {text} mate={mate}: kept should be {kept}")


def run(args):
    return subprocess.run([sys.executable, os.path.join(HERE, "generate.py")] + args,
                          capture_output=True, text=True, timeout=300)


def test_generation(kestrel):
    """Two games of the real engine, written, checked and replayed."""
    with tempfile.TemporaryDirectory() as tmp:
        out, again = os.path.join(tmp, "a"), os.path.join(tmp, "b")
        common = ["--engine", kestrel, "--games", "2", "--seed", "test"]
        r = run(["--out", out, "--chunks", "1"] + common)
        check(r.returncode == 0, f"generation run: {r.stdout} {r.stderr}")
        chunk = os.path.join(out, "chunk-000000.bin")
        if not os.path.exists(chunk):
            check(False, "no chunk written")
            return
        recs = records.read_file(chunk)
        check(os.path.getsize(chunk) == 32 * len(recs) and len(recs) >= 40,
              f"{os.path.getsize(chunk)} bytes, {len(recs)} records from two games")
        results, last_fullmove = set(), 0
        games = 1
        for rec in recs:
            board, turn, score, result, halfmove, fullmove = records.decode(rec)
            pos = chess_rules.Position.from_fen(records.to_fen(rec))  # a legal position
            check(not pos.in_check(), f"in check: {records.to_fen(rec)}")
            check(abs(score) < generate.MATE_BOUND, f"mate score {score}: {records.to_fen(rec)}")
            if fullmove < last_fullmove:
                games += 1
            last_fullmove = fullmove
            results.add((games, result))
        check(games == 2 and len(results) == 2, f"two games of one result each: {sorted(results)}")
        with open(os.path.join(out, "worker-0.log")) as f:
            log = f.read()
        check("chunk 0: 2 games" in log and "positions/s" in log, f"worker log: {log}")

        # The same seed and chunk give the same bytes; a second run plays only
        # the chunk that is missing and leaves a stale part file no trace.
        r = run(["--out", again, "--chunks", "1"] + common)
        with open(chunk, "rb") as f, open(os.path.join(again, "chunk-000000.bin"), "rb") as g:
            check(f.read() == g.read(), "the same chunk twice differs")
        open(os.path.join(out, "chunk-000001.bin.part"), "w").write("left by a stopped run")
        before = os.stat(chunk).st_mtime_ns
        r = run(["--out", out, "--chunks", "2"] + common)
        check(r.returncode == 0 and os.stat(chunk).st_mtime_ns == before
              and os.path.getsize(os.path.join(out, "chunk-000001.bin")) > 0
              and not os.path.exists(os.path.join(out, "chunk-000001.bin.part")),
              f"the resumed run: {r.stdout} {r.stderr}")
        r = run(["--out", out, "--status"])
        n = len(recs) + os.path.getsize(os.path.join(out, "chunk-000001.bin")) // 32
        check(f"2 chunks, {n} positions" in r.stdout, f"status: {r.stdout}")

        r = run(["--out", os.path.join(tmp, "c"), "--option", "No Such Option=1"] + common)
        check(r.returncode != 0 and "no option 'No Such Option'" in r.stderr, f"an unknown option: {r.stderr}")


def main():
    test_layout()
    test_round_trip()
    test_kept()
    kestrel = sys.argv[1] if len(sys.argv) > 1 else None
    if kestrel and os.path.exists(kestrel):
        test_generation(os.path.abspath(kestrel))
    else:
        print("generation run skipped: no kestrel given")
    print(f"{len(failures)} failed" if failures else "all passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
