#pragma once
// The network's inputs: every piece on the board is one active feature of
// each perspective (White's and Black's), numbered from that side's view: its
// own pieces first, its board seen from its own side (Black's flipped rank
// for rank), so that a position and its colour-mirrored twin give the same
// features to the side to move.  And what a move changes among them.
#include "board/geometry.h"
#include "board/move.h"
#include "board/position.h"
#include "board/types.h"
#include "nnue/network.h"

namespace nnue {

// The feature of `piece` (a piece code) on `square` from the view of
// `perspective` (White or Black), 0 ... inputs - 1.
constexpr int featureIndex(int perspective, int piece, int square) {
  return 384 * (pieceColour(piece) != perspective) + 64 * pieceType(piece) + (perspective == White ? square : square ^ 56);
}

// A piece on a square.
struct PieceSquare {
  int piece;
  int square;
};

// The pieces a move takes off squares and puts on squares: one or two of
// each (none for the null move).
struct MoveChanges {
  PieceSquare removed[2];
  PieceSquare added[2];
  int removedCount = 0;
  int addedCount = 0;
};

// The changes of move m (0: the null move) of a game that castles as
// `castling` says, read from the move word alone: the mover leaves its
// square, a captured piece its own (behind the target for en passant), the
// mover or its promotion piece lands on the target; castling takes king and
// rook off their squares and puts them on theirs, which in Chess960 may be the
// squares they came from.
inline MoveChanges changesOf(Move m, const Castling& castling) {
  MoveChanges c;
  if (m == 0) return c;
  const int from = moveFrom(m), to = moveTo(m), piece = movePiece(m);
  if (m & moveCastle) {
    const int colour = moveColour(m);
    const int rook = pieceCode(Rook, colour);
    c.removed[0] = {piece, from};
    c.removed[1] = {rook, castling.rookSquare[castlingIndex(to)]};
    c.added[0] = {piece, to};
    c.added[1] = {rook, castleRookTo[to]};
    c.removedCount = c.addedCount = 2;
    return c;
  }
  c.removed[c.removedCount++] = {piece, from};
  if (m & moveEnPassant)
    c.removed[c.removedCount++] = {moveCaptured(m), enPassantVictimSquare(m)};
  else if (m & moveCapture)
    c.removed[c.removedCount++] = {moveCaptured(m), to};
  c.added[c.addedCount++] = {(m & movePromotion) ? movePromoted(m) : piece, to};
  return c;
}

}  // namespace nnue
