"""The rules of chess and of Chess960 (Fischer random chess), for the test
tools: FEN in and out, legal moves, the end of a game by the rules, move text
in UCI's two castling forms and in SAN, and the 960 start positions.

Squares are numbered a1 = 0, b1 = 1, ..., h8 = 63.  A position's board is a
list of 64 one-character strings: "PNBRQK" for White, "pnbrqk" for Black,
"." for an empty square.  A castling right is the square of its rook (the
king's square is known), so a side holds at most two of them, one on either
side of its king, and a standard game is the case of rooks on a and h and a
king on e.  Castling is a move of the king onto its own rook's square inside
this module (Move.castle is set); `Position.uci` writes it as the king's
destination in standard chess (e1g1) or as king takes rook in Chess960 mode
(e1h1), the two forms engines use.

Only the standard library is used.  Run this file to check the move
generator against the leaf counts of data/perft.epd and data/perft960.epd:
    python3 chess_rules.py [data dir] [--max-nodes N]
"""

import os
import sys
from typing import NamedTuple, Optional

FILES = "abcdefgh"
WHITE, BLACK = 0, 1
EMPTY = "."
STANDARD_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def square_name(sq):
    return FILES[sq & 7] + str((sq >> 3) + 1)


def parse_square(text):
    """The square a name like "e4" gives, or None."""
    if len(text) != 2 or text[0] not in FILES or text[1] not in "12345678":
        return None
    return FILES.index(text[0]) + 8 * (int(text[1]) - 1)


def _targets(steps):
    table = []
    for sq in range(64):
        f, r = sq & 7, sq >> 3
        table.append([(r + dr) * 8 + f + df for df, dr in steps
                      if 0 <= f + df < 8 and 0 <= r + dr < 8])
    return table


def _rays(directions):
    table = []
    for sq in range(64):
        rays = []
        for df, dr in directions:
            ray = []
            f, r = (sq & 7) + df, (sq >> 3) + dr
            while 0 <= f < 8 and 0 <= r < 8:
                ray.append(r * 8 + f)
                f, r = f + df, r + dr
            if ray:
                rays.append(ray)
        table.append(rays)
    return table


KNIGHT_TARGETS = _targets([(1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2)])
KING_TARGETS = _targets([(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)])
ROOK_RAYS = _rays([(1, 0), (-1, 0), (0, 1), (0, -1)])
BISHOP_RAYS = _rays([(1, 1), (1, -1), (-1, 1), (-1, -1)])
QUEEN_RAYS = [ROOK_RAYS[sq] + BISHOP_RAYS[sq] for sq in range(64)]
# The squares from which a pawn of the colour attacks a square.
PAWN_ATTACKERS = [_targets([(-1, -1), (1, -1)]), _targets([(-1, 1), (1, 1)])]
# The squares a pawn of the colour attacks from a square.
PAWN_CAPTURES = [_targets([(-1, 1), (1, 1)]), _targets([(-1, -1), (1, -1)])]
# Knight, bishop, rook, queen, king, pawn of each colour.
PIECES = ["NBRQKP", "nbrqkp"]


class Move(NamedTuple):
    frm: int
    to: int  # castling: the square of the king's own rook
    promotion: str = ""  # "q", "r", "b", "n" or ""
    castle: bool = False


def attacked(board, sq, by):
    """Whether a piece of colour `by` attacks the square on this board."""
    knight, bishop, rook, queen, king, pawn = PIECES[by]
    for s in KNIGHT_TARGETS[sq]:
        if board[s] == knight:
            return True
    for s in PAWN_ATTACKERS[by][sq]:
        if board[s] == pawn:
            return True
    for s in KING_TARGETS[sq]:
        if board[s] == king:
            return True
    for ray in ROOK_RAYS[sq]:
        for s in ray:
            p = board[s]
            if p != EMPTY:
                if p == rook or p == queen:
                    return True
                break
    for ray in BISHOP_RAYS[sq]:
        for s in ray:
            p = board[s]
            if p != EMPTY:
                if p == bishop or p == queen:
                    return True
                break
    return False


def colour_of(piece):
    return WHITE if piece.isupper() else BLACK


def castle_squares(king, rook):
    """(king's destination, rook's destination) of castling with that rook."""
    base = king & 56
    return (base + 6, base + 5) if rook > king else (base + 2, base + 3)


def placement(board):
    """The piece-placement field of a FEN for 64 squares, a1 first (EMPTY or
    None for an empty square)."""
    rows = []
    for rank in range(7, -1, -1):
        row, gap = "", 0
        for f in range(8):
            p = board[rank * 8 + f]
            if p == EMPTY or p is None:
                gap += 1
            else:
                row += (str(gap) if gap else "") + p
                gap = 0
        rows.append(row + (str(gap) if gap else ""))
    return "/".join(rows)


def read_placement(text):
    """The 64 squares, a1 first, of a FEN's piece-placement field; raises
    ValueError when it is not eight ranks of eight squares."""
    rows = text.split("/")
    if len(rows) != 8:
        raise ValueError(f"a FEN's board has eight ranks: '{text}'")
    board = [EMPTY] * 64
    for i, row in enumerate(rows):
        rank = 7 - i
        f = 0
        for ch in row:
            if ch in "12345678":
                f += int(ch)
            elif ch in "PNBRQKpnbrqk":
                if f > 7:
                    raise ValueError(f"rank {rank + 1} is too long: '{row}'")
                board[rank * 8 + f] = ch
                f += 1
            else:
                raise ValueError(f"unknown piece '{ch}'")
        if f != 8:
            raise ValueError(f"rank {rank + 1} does not have eight squares: '{row}'")
    return board


class Position:
    """A position: board, side to move, castling rights (rook squares),
    en-passant target square, half-move clock and move number."""

    __slots__ = ("board", "turn", "castling", "ep", "halfmove", "fullmove", "kings")

    def __init__(self, board, turn, castling, ep, halfmove, fullmove, kings):
        self.board = board
        self.turn = turn
        self.castling = castling  # frozenset of rook squares
        self.ep = ep  # the square a pawn passed over last move, or None
        self.halfmove = halfmove
        self.fullmove = fullmove
        self.kings = kings  # [white king's square, black king's square]

    # -- FEN -----------------------------------------------------------------

    @classmethod
    def from_fen(cls, fen):
        """The position of a FEN; the castling field may be standard (KQkq),
        Shredder-FEN (file letters, HAha) or X-FEN (KQkq for the outermost
        rook on that side, a file letter for an inner one).  A missing move
        counter field is taken as "0 1".  Raises ValueError for anything that
        is not a legal position's FEN."""
        fields = fen.split()
        if len(fields) == 4:
            fields += ["0", "1"]
        if len(fields) != 6:
            raise ValueError(f"a FEN has six fields: '{fen}'")
        placement_text, turn, castle_text, ep_text, half_text, full_text = fields
        board = read_placement(placement_text)
        kings = [board.index("K") if board.count("K") == 1 else -1,
                 board.index("k") if board.count("k") == 1 else -1]
        if -1 in kings:
            raise ValueError("each side needs exactly one king")
        if any(board[s] in "Pp" for s in list(range(8)) + list(range(56, 64))):
            raise ValueError("a pawn on the first or last rank")
        if turn not in ("w", "b"):
            raise ValueError(f"side to move '{turn}'")
        side = WHITE if turn == "w" else BLACK
        castling = cls._read_castling(board, kings, castle_text)
        ep = None
        if ep_text != "-":
            ep = parse_square(ep_text)
            if ep is None:
                raise ValueError(f"en-passant square '{ep_text}'")
            # The square a pawn of the side not to move has just passed over.
            step = -8 if side == WHITE else 8
            pawn = "p" if side == WHITE else "P"
            if (ep >> 3) != (5 if side == WHITE else 2) or board[ep + step] != pawn \
                    or board[ep] != EMPTY or board[ep - step] != EMPTY:
                raise ValueError(f"no pawn has just passed over {ep_text}")
        try:
            halfmove, fullmove = int(half_text), int(full_text)
        except ValueError:
            raise ValueError(f"move counters '{half_text} {full_text}'") from None
        if halfmove < 0 or fullmove < 1:
            raise ValueError(f"move counters '{half_text} {full_text}'")
        pos = cls(board, side, castling, ep, halfmove, fullmove, kings)
        if attacked(board, kings[1 - side], side):
            raise ValueError("the side not to move is in check")
        return pos

    @staticmethod
    def _read_castling(board, kings, text):
        rights = set()
        if text == "-":
            return frozenset()
        for ch in text:
            colour = WHITE if ch.isupper() else BLACK
            base = 0 if colour == WHITE else 56
            king = kings[colour]
            rook_piece = "R" if colour == WHITE else "r"
            if king & 56 != base:
                raise ValueError(f"castling right '{ch}' without the king on its first rank")
            kf = king & 7
            if ch in "KkQq":
                files = range(7, kf, -1) if ch in "Kk" else range(0, kf)
                rook = next((base + f for f in files if board[base + f] == rook_piece), None)
                if rook is None:
                    raise ValueError(f"castling right '{ch}' without its rook")
            elif ch.lower() in FILES:
                rook = base + FILES.index(ch.lower())
                if board[rook] != rook_piece:
                    raise ValueError(f"castling right '{ch}' without its rook")
            else:
                raise ValueError(f"castling field '{text}'")
            if any((r > king) == (rook > king) and r & 56 == base for r in rights):
                raise ValueError(f"two castling rights on one side of a king: '{text}'")
            rights.add(rook)
        return frozenset(rights)

    def castling_text(self, form="xfen"):
        """The castling field: "shredder" writes file letters (HAha), "xfen"
        writes K and Q for the outermost rook on that side and a file letter
        for an inner one (so standard positions read KQkq)."""
        out = ""
        for colour in (WHITE, BLACK):
            base = 0 if colour == WHITE else 56
            king = self.kings[colour]
            rook_piece = "R" if colour == WHITE else "r"
            for rook in sorted((r for r in self.castling if r & 56 == base), reverse=True):
                letter = FILES[rook & 7]
                if form == "xfen":
                    outside = range(rook + 1, base + 8) if rook > king else range(base, rook)
                    if not any(self.board[s] == rook_piece for s in outside):
                        letter = "k" if rook > king else "q"
                elif form != "shredder":
                    raise ValueError(f"castling form '{form}'")
                out += letter.upper() if colour == WHITE else letter
        return out or "-"

    def fen(self, form="xfen"):
        ep = square_name(self.ep) if self.ep is not None and self._ep_capturable() else "-"
        return (f"{placement(self.board)} {'w' if self.turn == WHITE else 'b'} "
                f"{self.castling_text(form)} {ep} {self.halfmove} {self.fullmove}")

    def _ep_capturable(self):
        return any(m.to == self.ep and self.board[m.frm] in "Pp" for m in self.legal_moves())

    def key(self):
        """What makes positions the same for the repetition rule: pieces,
        side to move, castling rights and a possible en-passant capture."""
        ep = self.ep if self.ep is not None and self._ep_capturable() else None
        return ("".join(self.board), self.turn, self.castling, ep)

    def is_chess960(self):
        """Whether castling here needs Chess960's rules: a castling right
        with its king off the e-file or its rook off the a- and h-files."""
        for rook in self.castling:
            if rook & 7 not in (0, 7) or self.kings[WHITE if rook < 8 else BLACK] & 7 != 4:
                return True
        return False

    # -- moves ---------------------------------------------------------------

    def in_check(self):
        return attacked(self.board, self.kings[self.turn], 1 - self.turn)

    def pseudo_moves(self):
        """Moves by the pieces' rules, not yet checked for leaving the own
        king attacked (castling is checked in full here)."""
        board, us = self.board, self.turn
        moves = []
        add = moves.append
        own = str.isupper if us == WHITE else str.islower
        knight, bishop, rook, queen, king, pawn = PIECES[us]
        forward = 8 if us == WHITE else -8
        start_rank, last_rank = (1, 7) if us == WHITE else (6, 0)
        for sq in range(64):
            p = board[sq]
            if p == EMPTY or not own(p):
                continue
            if p == pawn:
                to = sq + forward
                promote = (to >> 3) == last_rank
                if board[to] == EMPTY:
                    if promote:
                        for q in "qrbn":
                            add(Move(sq, to, q))
                    else:
                        add(Move(sq, to))
                        if (sq >> 3) == start_rank and board[to + forward] == EMPTY:
                            add(Move(sq, to + forward))
                for to in PAWN_CAPTURES[us][sq]:
                    t = board[to]
                    if (t != EMPTY and not own(t)) or to == self.ep:
                        if promote:
                            for q in "qrbn":
                                add(Move(sq, to, q))
                        else:
                            add(Move(sq, to))
            elif p == knight or p == king:
                for to in (KNIGHT_TARGETS if p == knight else KING_TARGETS)[sq]:
                    t = board[to]
                    if t == EMPTY or not own(t):
                        add(Move(sq, to))
            else:
                rays = ROOK_RAYS if p == rook else BISHOP_RAYS if p == bishop else QUEEN_RAYS
                for ray in rays[sq]:
                    for to in ray:
                        t = board[to]
                        if t == EMPTY:
                            add(Move(sq, to))
                        else:
                            if not own(t):
                                add(Move(sq, to))
                            break
        if self.castling:
            moves.extend(self._castling_moves())
        return moves

    def _castling_moves(self):
        board, us = self.board, self.turn
        king = self.kings[us]
        base = 0 if us == WHITE else 56
        rooks = [r for r in self.castling if r & 56 == base]
        if not rooks or attacked(board, king, 1 - us):
            return []
        out = []
        for rook in rooks:
            kdest, rdest = castle_squares(king, rook)
            # Every square the king or the rook crosses or lands on is empty
            # but for these two, and the king crosses no attacked square.
            span = set(range(min(king, kdest), max(king, kdest) + 1))
            span |= set(range(min(rook, rdest), max(rook, rdest) + 1))
            if any(board[s] != EMPTY for s in span if s != king and s != rook):
                continue
            step = 1 if kdest > king else -1
            if any(attacked(board, s, 1 - us) for s in range(king + step, kdest + step, step)):
                continue
            out.append(Move(king, rook, "", True))
        return out

    def _board_after(self, move):
        board = self.board[:]
        frm, to = move.frm, move.to
        p = board[frm]
        if move.castle:
            kdest, rdest = castle_squares(frm, to)
            rook = board[to]
            board[frm] = board[to] = EMPTY
            board[kdest], board[rdest] = p, rook
            return board, kdest
        board[frm] = EMPTY
        if p in "Pp":
            if to == self.ep:
                board[to - 8 if p == "P" else to + 8] = EMPTY
            if move.promotion:
                p = move.promotion.upper() if p == "P" else move.promotion
        board[to] = p
        return board, (to if p in "Kk" else self.kings[self.turn])

    def is_legal(self, move):
        """Whether a move of pseudo_moves leaves its own king unattacked."""
        board, king = self._board_after(move)
        return not attacked(board, king, 1 - self.turn)

    def legal_moves(self):
        return [m for m in self.pseudo_moves() if self.is_legal(m)]

    def play(self, move):
        """The position after a legal move."""
        board, king = self._board_after(move)
        us = self.turn
        p = self.board[move.frm]
        kings = self.kings[:]
        kings[us] = king
        castling = self.castling
        if castling:
            if p in "Kk":
                base = 0 if us == WHITE else 56
                castling = frozenset(r for r in castling if r & 56 != base)
            castling = castling - {move.frm, move.to}
        ep = None
        if p in "Pp" and abs(move.to - move.frm) == 16:
            mid = (move.to + move.frm) // 2
            enemy = "p" if p == "P" else "P"
            if any(board[s] == enemy for s in PAWN_ATTACKERS[1 - us][mid]):
                ep = mid
        capture = self.board[move.to] != EMPTY and not move.castle
        halfmove = 0 if p in "Pp" or capture else self.halfmove + 1
        return Position(board, 1 - us, castling, ep, halfmove,
                        self.fullmove + (1 if us == BLACK else 0), kings)

    def is_capture(self, move):
        return not move.castle and (self.board[move.to] != EMPTY or
                                    (move.to == self.ep and self.board[move.frm] in "Pp"))

    # -- move text -----------------------------------------------------------

    def uci(self, move, chess960=False):
        """UCI move text: castling as the king's destination (e1g1) in
        standard chess, as king takes own rook (e1h1) in Chess960 mode."""
        to = move.to
        if move.castle and not chess960:
            to = castle_squares(move.frm, move.to)[0]
        return square_name(move.frm) + square_name(to) + move.promotion

    def parse_uci(self, text, chess960=False):
        """The legal move an engine's move text names in that mode, or None."""
        for m in self.legal_moves():
            if self.uci(m, chess960) == text:
                return m
        return None

    def san(self, move):
        """Standard algebraic notation, with + or # for check and mate."""
        p = self.board[move.frm].upper()
        if move.castle:
            text = "O-O" if move.to > move.frm else "O-O-O"
        else:
            dest = square_name(move.to)
            capture = self.is_capture(move)
            if p == "P":
                text = (FILES[move.frm & 7] + "x" if capture else "") + dest
                if move.promotion:
                    text += "=" + move.promotion.upper()
            else:
                rivals = [m.frm for m in self.legal_moves() if m.to == move.to and not m.castle
                          and m.frm != move.frm and self.board[m.frm] == self.board[move.frm]]
                which = ""
                if rivals:
                    if all((r & 7) != (move.frm & 7) for r in rivals):
                        which = FILES[move.frm & 7]
                    elif all((r >> 3) != (move.frm >> 3) for r in rivals):
                        which = str((move.frm >> 3) + 1)
                    else:
                        which = square_name(move.frm)
                text = p + which + ("x" if capture else "") + dest
        after = self.play(move)
        if after.in_check():
            text += "#" if not after.legal_moves() else "+"
        return text

    # -- the end of a game ---------------------------------------------------

    def insufficient_material(self):
        """No mate is possible: bare kings, a single minor piece, or only
        bishops all on squares of one colour."""
        others = [(s, p) for s, p in enumerate(self.board) if p not in (EMPTY, "K", "k")]
        if any(p in "PpRrQq" for _, p in others):
            return False
        if len(others) <= 1:
            return True
        if any(p in "Nn" for _, p in others):
            return False
        return len({((s & 7) + (s >> 3)) & 1 for s, _ in others}) == 1

    def perft(self, depth):
        if depth == 0:
            return 1
        moves = self.legal_moves()
        if depth == 1:
            return len(moves)
        return sum(self.play(m).perft(depth - 1) for m in moves)


class Game:
    """A game from a start position: the moves made and the positions met,
    for the rules that end a game."""

    def __init__(self, fen=STANDARD_FEN):
        self.start = Position.from_fen(fen)
        self.position = self.start
        self.moves = []
        self.sans = []
        self.seen = {self.start.key(): 1}

    def push(self, move):
        self.sans.append(self.position.san(move))
        self.moves.append(move)
        self.position = self.position.play(move)
        key = self.position.key()
        self.seen[key] = self.seen.get(key, 0) + 1

    def outcome(self):
        """(result, reason) once the rules end the game, else None."""
        pos = self.position
        if not pos.legal_moves():
            if pos.in_check():
                return ("0-1" if pos.turn == WHITE else "1-0"), "checkmate"
            return "1/2-1/2", "stalemate"
        if pos.halfmove >= 100:
            return "1/2-1/2", "fifty-move rule"
        if self.seen[pos.key()] >= 3:
            return "1/2-1/2", "threefold repetition"
        if pos.insufficient_material():
            return "1/2-1/2", "insufficient material"
        return None


# -- Chess960 start positions ------------------------------------------------

KNIGHT_PLACES = [(0, 1), (0, 2), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)]


def chess960_back_rank(number):
    """White's first rank of start position `number` (0-959) in the standard
    numbering, a to h, e.g. "RNBQKBNR" for 518."""
    if not 0 <= number < 960:
        raise ValueError(f"Chess960 start positions are numbered 0 to 959, not {number}")
    rank = [None] * 8
    n, light = divmod(number, 4)
    rank[2 * light + 1] = "B"
    n, dark = divmod(n, 4)
    rank[2 * dark] = "B"
    n, queen = divmod(n, 6)
    free = [f for f in range(8) if rank[f] is None]
    rank[free[queen]] = "Q"
    free = [f for f in range(8) if rank[f] is None]
    for i in KNIGHT_PLACES[n]:
        rank[free[i]] = "N"
    for f, piece in zip([f for f in range(8) if rank[f] is None], "RKR"):
        rank[f] = piece
    return "".join(rank)


def chess960_fen(number, form="xfen"):
    rank = chess960_back_rank(number)
    fen = f"{rank.lower()}/pppppppp/8/8/8/8/PPPPPPPP/{rank} w KQkq - 0 1"
    return Position.from_fen(fen).fen(form)


# -- self-test ---------------------------------------------------------------

def read_epd(path):
    """(FEN, {depth: count}) of each line of a perft EPD file."""
    out = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fen, *counts = [part.strip() for part in line.split(";")]
            table = {}
            for c in counts:
                d, n = c.split()
                table[int(d[1:])] = int(n)
            out.append((fen, table))
    return out


def self_test(data, max_nodes):
    """Perft of every position in both files up to the deepest depth whose
    count is at most max_nodes; returns the number of mismatches."""
    bad = checked = 0
    for name in ("perft.epd", "perft960.epd"):
        for fen, table in read_epd(os.path.join(data, name)):
            pos = Position.from_fen(fen)
            for depth in sorted(table):
                if table[depth] > max_nodes:
                    break
                n = pos.perft(depth)
                checked += 1
                if n != table[depth]:
                    bad += 1
                    print(f"FAIL: {name}: {fen}: depth {depth} gives {n}, expected {table[depth]}")
    # The start positions by number, and written FEN read back the same.
    if chess960_back_rank(518) != "RNBQKBNR" or chess960_fen(518) != STANDARD_FEN:
        bad += 1
        print("FAIL: start position 518 is not the standard one")
    ranks = {chess960_back_rank(n) for n in range(960)}
    if len(ranks) != 960:
        bad += 1
        print(f"FAIL: {len(ranks)} different Chess960 start positions, expected 960")
    for rank in ranks:
        k, r = rank.index("K"), [i for i, p in enumerate(rank) if p == "R"]
        b = [i for i, p in enumerate(rank) if p == "B"]
        if not (r[0] < k < r[1]) or (b[0] + b[1]) % 2 == 0:
            bad += 1
            print(f"FAIL: {rank} is not a Chess960 start position")
    print(f"{checked} perft counts checked, {bad} mismatches")
    return bad


if __name__ == "__main__":
    args = sys.argv[1:]
    limit = 50000
    if "--max-nodes" in args:
        i = args.index("--max-nodes")
        limit = int(args[i + 1])
        del args[i:i + 2]
    here = os.path.dirname(os.path.abspath(__file__))
    folder = args[0] if args else os.path.join(here, "..", "..", "data")
    sys.exit(1 if self_test(folder, limit) else 0)
