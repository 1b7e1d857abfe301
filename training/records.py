"""The training records: 32 bytes a position, little-endian, no header.

    offset  size  field
    0       8     u64 occupancy: bit S set when square S (a1 = 0) holds a piece
    8       16    u8 pieces[16]: the piece codes of the occupied squares in
                  ascending square order, two a byte, the first of a pair in
                  the low nibble; code = type + 8 * colour (White pawn 0 ...
                  White king 5, Black pawn 8 ... Black king 13); unused 0
    24      2     i16 score: the search's score in centipawns, White's view
    26      1     u8 result, White's view: 0 Black won, 1 draw, 2 White won
    27      1     u8 side to move: 0 White, 1 Black
    28      1     u8 halfmove clock (at most 255)
    29      1     u8 reserved, 0
    30      2     u16 fullmove number

Castling rights and en passant are not kept.  Standard library only; a board
is a list of 64 one-character strings as in tests/e2e/chess_rules.py
("PNBRQK" White, "pnbrqk" Black, "." empty, a1 first), which reads and writes
a FEN's board field here.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from chess_rules import placement, read_placement  # noqa: E402

RECORD = struct.Struct("<Q16shBBBBH")
SIZE = RECORD.size  # 32
LETTERS = "PNBRQK"  # the engine's piece types 0 to 5
RESULTS = {"0-1": 0, "1/2-1/2": 1, "1-0": 2}


def piece_code(letter):
    """The record's code of a piece letter: type + 8 * colour."""
    t = LETTERS.find(letter.upper())
    if t < 0:
        raise ValueError(f"not a piece: '{letter}'")
    return t + (8 if letter.islower() else 0)


def code_letter(code):
    if code & 7 > 5:
        raise ValueError(f"piece code {code}")
    letter = LETTERS[code & 7]
    return letter.lower() if code & 8 else letter


def encode(board, turn, score, result, halfmove, fullmove):
    """The 32 bytes of a position: board of 64 letters, turn 0 (White) or 1,
    score from White's view, result 0/1/2 from White's view."""
    occupancy = 0
    codes = []
    for sq in range(64):
        p = board[sq]
        if p != "." and p is not None:
            occupancy |= 1 << sq
            codes.append(piece_code(p))
    if len(codes) > 32:
        raise ValueError(f"{len(codes)} pieces do not fit a record")
    codes += [0] * (32 - len(codes))
    packed = bytes(codes[i] | (codes[i + 1] << 4) for i in range(0, 32, 2))
    return RECORD.pack(occupancy, packed, max(-32767, min(32767, score)), result, turn,
                       min(halfmove, 255), 0, max(1, min(fullmove, 65535)))


def decode(data):
    """(board, turn, score, result, halfmove, fullmove) of one record;
    ValueError when the bytes are not a record this format can hold."""
    occupancy, packed, score, result, turn, halfmove, reserved, fullmove = RECORD.unpack(data)
    codes = []
    for b in packed:
        codes += [b & 15, b >> 4]
    board = ["."] * 64
    i = 0
    for sq in range(64):
        if occupancy >> sq & 1:
            if i == 32:
                raise ValueError("more than 32 pieces")
            board[sq] = code_letter(codes[i])
            i += 1
    if result > 2 or turn > 1 or reserved:
        raise ValueError("result, side to move or reserved byte out of range")
    return board, turn, score, result, halfmove, fullmove


def from_fen(fen, score=0, result=1):
    """The record of a FEN (castling and en passant dropped)."""
    fields = fen.split()
    if len(fields) == 4:
        fields += ["0", "1"]
    board = read_placement(fields[0])
    return encode(board, 0 if fields[1] == "w" else 1, score, result, int(fields[4]), int(fields[5]))


def to_fen(data):
    """The FEN of a record: castling and en passant as "-"."""
    board, turn, _, _, halfmove, fullmove = decode(data)
    return f"{placement(board)} {'wb'[turn]} - - {halfmove} {fullmove}"


def read_file(path):
    """Every record of a file, as a list of 32-byte strings."""
    with open(path, "rb") as f:
        data = f.read()
    return [data[i:i + SIZE] for i in range(0, len(data) - SIZE + 1, SIZE)]
