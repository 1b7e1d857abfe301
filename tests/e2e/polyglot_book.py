"""Polyglot opening books for the tools: the trainer's game generator
(training/generate.py) and the benchmarks' opening lines
(benchmarks/wdl/openings.py) read a book through this module, the positions
and moves being those of chess_rules.py.

A book is read whole; its entries of weight 0 are left out.  The key of a
position is the engine's (book/book.cpp), from the 781 numbers of
book/random64.cpp: an en-passant file counts only when a pawn of the side to
move stands beside the pawn that has just passed over it.  A book writes
castling as the king taking its own rook, as chess_rules.py holds it.
Standard library only."""
import os
import re

import chess_rules

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KINDS = "pPnNbBrRqQkK"  # Polyglot's piece order: black pawn, white pawn, black knight, ...


def polyglot_randoms():
    """The 781 numbers of the Polyglot key, read from the engine's own table."""
    with open(os.path.join(ROOT, "book", "random64.cpp")) as f:
        numbers = [int(x, 16) for x in re.findall(r"0x([0-9A-Fa-f]{16})ULL", f.read())]
    if len(numbers) != 781:
        raise SystemExit(f"book/random64.cpp: {len(numbers)} numbers, expected 781")
    return numbers


class Book:
    """A Polyglot book file: key -> [(move word, weight)] in the file's order."""

    def __init__(self, path):
        self.randoms = polyglot_randoms()
        self.entries = {}
        with open(path, "rb") as f:
            data = f.read()
        for i in range(0, len(data) - 15, 16):
            key = int.from_bytes(data[i:i + 8], "big")
            move = int.from_bytes(data[i + 8:i + 10], "big")
            weight = int.from_bytes(data[i + 10:i + 12], "big")
            if weight:
                self.entries.setdefault(key, []).append((move, weight))

    def key(self, pos):
        """The Polyglot key of a standard-chess position."""
        r = self.randoms
        key = 0
        for sq, p in enumerate(pos.board):
            if p != chess_rules.EMPTY:
                key ^= r[64 * KINDS.index(p) + sq]  # square = 8 * rank + file
        for rook, idx in ((7, 0), (0, 1), (63, 2), (56, 3)):
            if rook in pos.castling:
                key ^= r[768 + idx]
        if pos.ep is not None:
            f = pos.ep & 7
            pawn, row = ("P", 4) if pos.turn == chess_rules.WHITE else ("p", 3)
            if (f > 0 and pos.board[row * 8 + f - 1] == pawn) or (f < 7 and pos.board[row * 8 + f + 1] == pawn):
                key ^= r[772 + f]
        if pos.turn == chess_rules.WHITE:
            key ^= r[780]
        return key

    def choices(self, pos):
        """[(legal move, weight)] of the book's entries for the position, in
        the file's order."""
        choices = []
        legal = pos.legal_moves()
        for move, weight in self.entries.get(self.key(pos), []):
            frm = (move >> 6 & 7) + 8 * (move >> 9 & 7)
            to = (move & 7) + 8 * (move >> 3 & 7)
            promo = " nbrq"[move >> 12 & 7] if 1 <= move >> 12 & 7 <= 4 else ""
            for m in legal:  # castling is king takes rook in the book, as here
                if m.frm == frm and m.to == to and m.promotion == promo.strip():
                    choices.append((m, weight))
        return choices
