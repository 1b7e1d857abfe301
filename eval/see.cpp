/*
 * Scores a move by what it wins at once, then subtracts the best the opponent can get by
 * recapturing on its target square. Both entry points need the move standing on the board: one
 * plays and undoes it, the other relies on the caller. The piece sets are then reset and a
 * recursion alternates sides, passing gain, target and occupancy by value. The attacker stage and
 * candidates of each side are members shared by all depths, so they must be reset before each
 * exchange.
 */
#include "eval/see.h"

#include "board/move.h"

namespace {

int moveGain(Move m) {
  int gain = 0;
  if (isCaptureMove(m)) gain = pieceValue[pieceType(moveCaptured(m))];
  if (m & movePromotion) gain += pieceValue[pieceType(movePromoted(m))] - pieceValue[Pawn];
  return gain;
}

// One mask serves both colours, since a pawn can capture only onto its own last rank.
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
  return exchangeOn(gain, target, square, side, board_.occupiedAll);
}

// Whether `by` attacks square k with the pieces standing on `occ`, the piece
// on `square` (just captured) left out.
bool See::attackedAfter(int k, int by, Bitboard occ, Bitboard square) const {
  // The board still lists capturers on their old squares, so `present` filters them out. The
  // sliders use the full `occ`, where the target square still blocks.
  const Bitboard* p = board_.pieces + 8 * by;
  const Bitboard present = occ & ~square;
  const Bitboard queens = p[Queen];
  return (rookAttacks(k, occ) & (p[Rook] | queens) & present) || (bishopAttacks(k, occ) & (p[Bishop] | queens) & present) ||
         (knightAttacks[k] & p[Knight] & present) || (pawnAttacks[by ^ 1][k] & p[Pawn] & present) ||
         (kingAttacks[k] & p[King] & present);
}

// The captures are played on the occupancy alone: `occ` is the board's with
// the squares the capturers left emptied, and the piece on `square` is
// `target` whatever the board says there.  The board itself stays as it is.
int See::exchangeOn(int gain, int target, int square, int side, Bitboard occ) {
  const Bitboard squareBit = Bitboard(1) << square;
  for (;;) {
    Bitboard attackers = 0;
    while (stage_[side] <= King) {
      switch (stage_[side]) {
        // Looks backwards: a pawn of `side` attacks the square from where an enemy pawn on it
        // would attack.
        case Pawn: attackers = pawnAttacks[side ^ 1][square]; break;
        case Knight: attackers = knightAttacks[square]; break;
        case Bishop: attackers = bishopAttacks(square, occ); break;
        case Rook: attackers = rookAttacks(square, occ); break;
        case Queen: attackers = queenAttacks(square, occ); break;
        default: attackers = kingAttacks[square]; break;
      }
      attackers &= candidates_[side];
      if (attackers) break;
      if (++stage_[side] <= King) candidates_[side] = board_.pieces[pieceCode(stage_[side], side)] & occ;
    }
    if (!attackers) return gain;

    const int from = lowestSquare(attackers);
    // Dropped before the king test, so a rejected capturer is not picked again by this loop.
    candidates_[side] &= ~(Bitboard(1) << from);
    const int piece = board_.pieceOn[from];
    const Bitboard after = occ ^ (Bitboard(1) << from);
    const int king = pieceType(piece) == King ? square : board_.kingSquare[side];
    if (attackedAfter(king, side ^ 1, after, squareBit)) continue;
    const bool promotes = pieceType(piece) == Pawn && (squareBit & promotionRanks);
    const int g = pieceValue[pieceType(target)] + (promotes ? pieceValue[Queen] - pieceValue[Pawn] : 0);
    const int r = exchangeOn(g, promotes ? pieceCode(Queen, side) : piece, square, side ^ 1, after);
    // Capturing is optional: with gain 100, r = 300 gives -200, while r = -50 leaves 100.
    return r > 0 ? gain - r : gain;
  }
}
