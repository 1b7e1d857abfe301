#include "eval/see.h"

#include "board/move.h"

namespace {

int moveGain(Move m) {
  int gain = 0;
  if (isCaptureMove(m)) gain = pieceValue[pieceType(moveCaptured(m))];
  if (m & movePromotion) gain += pieceValue[pieceType(movePromoted(m))] - pieceValue[Pawn];
  return gain;
}

constexpr Bitboard promotionRanks = 0xFF000000000000FFULL;

}  // namespace

void See::prepare() {
  stage_[White] = stage_[Black] = Pawn;
  candidates_[White] = board_.pieces[pieceCode(Pawn, White)];
  candidates_[Black] = board_.pieces[pieceCode(Pawn, Black)];
}

int See::see(Move m) {
  const int us = moveColour(m);
  doMove(board_, m);
  if (isAttacked(board_, board_.kingSquare[us], us ^ 1)) {
    undoMove(board_, m);
    return illegalMove;
  }
  prepare();
  const int to = moveTo(m);
  const int r = exchange(moveGain(m), board_.pieceOn[to], to, us ^ 1);
  undoMove(board_, m);
  return r;
}

int See::seeMade(Move m) {
  prepare();
  const int to = moveTo(m);
  return exchange(moveGain(m), board_.pieceOn[to], to, moveColour(m) ^ 1);
}

int See::exchange(int gain, int target, int square, int side) {
  for (;;) {
    Bitboard attackers = 0;
    while (stage_[side] <= King) {
      const Bitboard occ = board_.occupiedAll;
      switch (stage_[side]) {
        case Pawn: attackers = pawnAttacks[side ^ 1][square]; break;
        case Knight: attackers = knightAttacks[square]; break;
        case Bishop: attackers = bishopAttacks(square, occ); break;
        case Rook: attackers = rookAttacks(square, occ); break;
        case Queen: attackers = queenAttacks(square, occ); break;
        default: attackers = kingAttacks[square]; break;
      }
      attackers &= candidates_[side];
      if (attackers) break;
      if (++stage_[side] <= King) candidates_[side] = board_.pieces[pieceCode(stage_[side], side)];
    }
    if (!attackers) return gain;

    const int from = lowestSquare(attackers);
    candidates_[side] &= ~(Bitboard(1) << from);
    const int piece = board_.pieceOn[from];
    const bool promotes = pieceType(piece) == Pawn && ((Bitboard(1) << square) & promotionRanks);
    const Move capture = makeMoveWord(from, square, moveCapture | (promotes ? movePromotion : 0), piece, target,
                                      promotes ? pieceCode(Queen, side) : 0);
    doMove(board_, capture);
    if (isAttacked(board_, board_.kingSquare[side], side ^ 1)) {
      undoMove(board_, capture);
      continue;
    }
    const int g = pieceValue[pieceType(target)] + (promotes ? pieceValue[Queen] - pieceValue[Pawn] : 0);
    const int r = exchange(g, board_.pieceOn[square], square, side ^ 1);
    undoMove(board_, capture);
    return r > 0 ? gain - r : gain;
  }
}
