"""Damaged copies of Syzygy tables for the tests of the program's table-file
checks: the parts of a table file (header, index tables, size tables, blocks)
found from its header as the probing library finds them, changes to the bytes
of a part, random legal positions of a table's material and of positions one
capture away from it, and one session of the real program that loads a folder
holding the damaged copy and probes those positions, in the console ("tb")
and in UCI searches.  Used by syzygy_sessions.py (a few fixed cases) and
benchmarks/syzygy_mutations.py (a long random run)."""
import os
import random
import struct
import subprocess
import sys
from math import comb

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chess_rules import Position, placement  # noqa: E402

PART_NAMES = ("header", "index", "sizes", "blocks", "last blocks")
CHANGES = ("byte", "bit", "run", "random run", "0xff run", "zero run", "all 0xff")

_CODES = {"P": 1, "N": 2, "B": 3, "R": 4, "Q": 5, "K": 6}
_TWIST = [0] * 8 + [47, 35, 23, 11, 10, 22, 34, 46, 45, 33, 21, 9, 8, 20, 32, 44, 43, 31, 19, 7, 6, 18, 30, 42,
                    41, 29, 17, 5, 4, 16, 28, 40, 39, 27, 15, 3, 2, 14, 26, 38, 37, 25, 13, 1, 0, 12, 24, 36] + [0] * 8


def _pawn_factor(k, t):
    return sum(comb(_TWIST[(1 + j % 6) * 8 + j // 6], k) for j in range(6 * t, 6 * t + 6))


def _placements(k, n):
    return comb(n, k)


def parts(content, name):
    """{part: (start, end)} of a genuine table's bytes (`name` like
    "KQvKR.rtbw"); an empty range for a part the table does not have."""
    material, suffix = name.split(".")
    dtz = suffix == "rtbz"
    white, black = material.split("v")
    num = len(material) - 1
    pawns = [white.count("P"), black.count("P")]
    if pawns[1] and (not pawns[0] or pawns[0] > pawns[1]):
        pawns.reverse()
    has_pawns = sum(pawns) > 0
    codes = [_CODES[c] for c in white] + [_CODES[c] + 8 for c in black]
    kk = not has_pawns and sum(1 for c in set(codes) if codes.count(c) == 1) == 2
    split = not dtz and content[4] & 1
    more_pawns = has_pawns and pawns[1] > 0
    tables = 4 if has_pawns else 1
    at, sizes = 5, []
    for t in range(tables):
        for shift in ((0, 4) if split else (0,)):
            pieces = [(content[at + 1 + more_pawns + i] >> shift) & 15 for i in range(num)]
            order = (content[at] >> shift) & 15
            order2 = (content[at + 1] >> shift) & 15 if more_pawns else 15
            k = pawns[0] if has_pawns else 2 if kk else 3
            groups = [pawns[1]] if more_pawns else []
            i = k + (pawns[1] if more_pawns else 0)
            while i < num:
                j = i
                while j < num and pieces[j] == pieces[i]:
                    j += 1
                groups.append(j - i)
                i = j
            n, f, g, slot = 64 - k - (pawns[1] if more_pawns else 0), 1, 1 if more_pawns else 0, 0
            while g < len(groups) or slot in (order, order2):
                if slot == order:
                    f *= _pawn_factor(pawns[0] - 1, t) if has_pawns else 462 if kk else 31332
                elif slot == order2:
                    f *= _placements(pawns[1], 48 - pawns[0])
                else:
                    f *= _placements(groups[g], n)
                    n -= groups[g]
                    g += 1
                slot += 1
            sizes.append(f)
        at += num + 1 + more_pawns
    at += at & 1
    subs = []
    for size in sizes:
        flags = content[at]
        if flags & 0x80:
            subs.append(dict(flags=flags, index=0, blocks=0, block_size=0))
            at += 2
            continue
        block_size, idx_bits, extra = content[at + 1], content[at + 2], content[at + 3]
        real = struct.unpack_from("<I", content, at + 4)[0]
        h = content[at + 8] - content[at + 9] + 1
        syms = struct.unpack_from("<H", content, at + 10 + 2 * h)[0]
        at += 12 + 2 * h + 3 * syms + (syms & 1)
        subs.append(dict(flags=flags, index=6 * ((size + (1 << idx_bits) - 1) >> idx_bits), blocks=real,
                         extra=extra, block_size=block_size))
    if dtz:
        for s in subs:
            if not s["flags"] & 2:
                continue
            if not s["flags"] & 16:
                for _ in range(4):
                    at += 1 + content[at]
            else:
                at += at & 1
                for _ in range(4):
                    at += 2 + 2 * struct.unpack_from("<H", content, at)[0]
        at += at & 1
    header_end = at
    at += sum(s["index"] for s in subs)
    index_end = at
    at += sum(2 * (s["blocks"] + s.get("extra", 0)) for s in subs)
    sizes_end = at
    for s in subs:
        at = (at + 63) & ~63
        at += s["blocks"] << s["block_size"]
    blocks_start = (sizes_end + 63) & ~63
    if ((at + 63) & ~63) + 16 != len(content):
        raise ValueError(f"{name} is not a whole table")
    return {"header": (0, header_end), "index": (header_end, index_end), "sizes": (index_end, sizes_end),
            "blocks": (blocks_start, at), "last blocks": (max(blocks_start, at - 2048), at)}


def damage(content, span, change, rng):
    """The bytes with one change inside span (start, end), and its words."""
    start, end = span
    if end <= start:
        return None, ""
    out = bytearray(content)
    where = rng.randrange(start, end)
    if change == "byte":
        out[where] = rng.randrange(256)
        return bytes(out), f"byte {where} set to {out[where]}"
    if change == "bit":
        bit = rng.randrange(8)
        out[where] ^= 1 << bit
        return bytes(out), f"bit {bit} of byte {where} flipped"
    if change == "all 0xff":
        out[start:end] = b"\xff" * (end - start)
        return bytes(out), f"bytes {start}-{end - 1} all 0xff"
    length = min(end - where, rng.choice((2, 3, 4, 6, 8, 16, 64, 256, 4096)))
    fill = {"run": None, "random run": None, "0xff run": 0xff, "zero run": 0}[change]
    if change == "run":
        fill = rng.randrange(256)
    run = bytes(rng.randrange(256) for _ in range(length)) if fill is None else bytes([fill]) * length
    out[where:where + length] = run
    return bytes(out), f"{length} bytes at {where} set to {change if fill is None else hex(fill)}"


def _fen(board, white_to_move):
    return placement(board) + (" w" if white_to_move else " b") + " - - 0 1"


def positions(material, count, rng, capture=False):
    """Random legal positions of the material ("KQvKR"), its sides either way
    round, either side to move.  With `capture`, each has one piece more for
    the side not to move that the side to move can take, so that a search or
    a probe reaches the material through a capture."""
    white, black = material.split("v")
    found, attempts = [], 0
    while len(found) < count and attempts < count * 200:
        attempts += 1
        sides = (white, black) if rng.random() < 0.5 else (black, white)
        to_move = rng.random() < 0.5
        pieces = [c for c in sides[0]] + [c.lower() for c in sides[1]]
        if capture:
            extra = rng.choice("QRBNP")
            pieces.append(extra.lower() if to_move else extra)
        board = ["."] * 64
        for p in pieces:
            while True:
                sq = rng.randrange(64)
                if board[sq] == "." and not (p in "Pp" and (sq < 8 or sq >= 56)):
                    board[sq] = p
                    break
        fen = _fen(board, to_move)
        try:
            pos = Position.from_fen(fen)
        except ValueError:
            continue
        moves = pos.legal_moves()
        if not moves or (capture and not any(pos.is_capture(m) for m in moves)):
            continue
        found.append(fen)
    return found


def session(kestrel, work, folder, material, rng, probes=12, searches=3, depth=5, env=None, timeout=120):
    """Starts the program in `work` with the tables of `folder` (as the
    program names it), asks "tb" of `probes` positions of the material and of
    `probes` one capture away, then in UCI searches `searches` positions one
    capture away to `depth`.  Returns (fault or "", output lines, standard
    error)."""
    with open(os.path.join(work, "osprey.ini"), "w") as f:
        f.write("[Osprey]\nlog-file = true\nbook-enable = false\n")
        f.write(f"syzygy-path = {folder}\n")
    near = positions(material, probes, rng) + positions(material, probes, rng, capture=True)
    lines = []
    for fen in near:
        lines += [f"fen {fen}", "tb"]
    lines += ["uci", f"setoption name SyzygyPath value {folder}", "isready"]
    far = positions(material, searches, rng, capture=True)
    for fen in far:
        lines += [f"position fen {fen}", f"go depth {depth}"]
    lines += ["isready", "quit"]
    try:
        run = subprocess.run([kestrel], input="".join(l + "\n" for l in lines), capture_output=True, text=True,
                             cwd=work, timeout=timeout, env=env, errors="replace")
    except subprocess.TimeoutExpired:
        return "it did not finish in time", [], ""
    out = run.stdout.splitlines()
    if run.returncode != 0:
        return f"exit status {run.returncode}", out, run.stderr
    if run.stderr:
        return "it wrote on standard error", out, run.stderr
    answers = [l for l in out if l.startswith("tb: ")]
    if len(answers) != len(near):
        return f"{len(answers)} answers of tb for {len(near)} positions", out, run.stderr
    if sum(l.startswith("bestmove ") for l in out) != len(far) or sum(l == "readyok" for l in out) != 2:
        return "the UCI searches did not all end", out, run.stderr
    return "", out, run.stderr


def refusal(work, path):
    """The log's note refusing the table at `path`, or None."""
    with open(os.path.join(work, "osprey.log"), errors="replace") as f:
        for line in f:
            if f"Syzygy table {path} refused: " in line:
                return line.split(" refused: ", 1)[1].strip()
    return None
