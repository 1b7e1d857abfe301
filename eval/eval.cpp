#include "eval/eval.h"

#include <bit>

#include "board/geometry.h"
#include "board/magic.h"
#include "eval/tables.h"

using namespace evalterm;

namespace {

constexpr Bitboard bit(int s) { return Bitboard(1) << s; }
constexpr int typeCount(uint32_t counts, int type) { return int((counts >> (4 * type)) & 15); }
inline Bitboard fileFill(Bitboard b) { return fillSouth(fillNorth(b)); }

}  // namespace

Eval::Eval(Game& game, Board& board, PawnStructureTable& pawnTable, See& see)
    : board_(board),
      game_(game),
      pawnTable_(pawnTable),
      see_(see),
      pawns_{&board.pieces[pieceCode(Pawn, White)], &board.pieces[pieceCode(Pawn, Black)]},
      kingSquares_(board.kingSquare) {}

void Eval::newGame() {}

int Eval::evaluate(int alpha, int beta) {
  Position& pos = *game_.cur;
  position_ = &pos;
  pos.nodeFlags = 0;

  // Material and the bishop pair.
  const int whitePawns = typeCount(pos.pieceCounts[White], Pawn);
  const int blackPawns = typeCount(pos.pieceCounts[Black], Pawn);
  for (int c = White; c <= Black; ++c) {
    int m = pos.material[c];
    if (typeCount(pos.pieceCounts[c], Bishop) == 2) m += whitePawns + blackPawns <= 12 ? bishopPairFewPawns : bishopPair;
    t_.materialScore[c] = m;
  }
  const int matDiff = t_.materialScore[White] - t_.materialScore[Black];

  // On material alone when the balance lies far outside the window.
  if (pos.lazyEvalOk) {
    const int s = pos.sideToMove == White ? matDiff : -matDiff;
    if (s - lazyMargin > beta || s + lazyMargin < alpha) return endgameAdjust(pos, s);
  }

  for (int c = White; c <= Black; ++c) {
    t_.mg[c] = t_.eg[c] = t_.positional[c] = 0;
    t_.kingAttackWeight[c] = t_.kingAttackers[c] = 0;
  }

  const Bitboard wp = *pawns_[White], bp = *pawns_[Black];
  kingZone_[White] = kingAttacks[kingSquares_[White]] | bit(kingSquares_[White]);
  kingZone_[Black] = kingAttacks[kingSquares_[Black]] | bit(kingSquares_[Black]);
  occupiedAll_ = board_.occupiedAll;
  const Bitboard pawnFiles = fileFill(wp | bp);
  openFiles_ = ~pawnFiles;
  halfOpenFiles_[White] = pawnFiles & ~fileFill(wp);
  halfOpenFiles_[Black] = pawnFiles & ~fileFill(bp);
  pawnControl_[White] = shiftNorthEast(wp) | shiftNorthWest(wp);
  pawnControl_[Black] = shiftSouthEast(bp) | shiftSouthWest(bp);
  t_.attacked[White] = pawnControl_[White];
  t_.attacked[Black] = pawnControl_[Black];

  // Pawn structure, from the shared table when it knows this structure.
  hasPawnEntry_ = whitePawns + blackPawns != 0;
  if (hasPawnEntry_) {
    if (auto hit = pawnTable_.probe(pos.pawnKey)) {
      pawnEntry_ = *hit;
    } else {
      const PawnTerms p = computePawnTerms(wp, bp);
      pawnEntry_ = pawnTable_.store(pos.pawnKey, p.mg[White] - p.mg[Black], p.eg[White] - p.eg[Black],
                                    p.passedFiles[White], p.passedFiles[Black]);
    }
    t_.mg[White] += pawnEntry_.mgDiff;
    t_.eg[White] += pawnEntry_.egDiff;
  }

  scorePieces<White>();
  scorePieces<Black>();
  scorePassedPawnsAndKingAttack<White>();
  scorePassedPawnsAndKingAttack<Black>();

  // Blend by game phase: 1.0 with all pieces on the board, 0 with pawns only.
  const double phase = double(pos.material[White] + pos.material[Black] - pieceValue[Pawn] * (whitePawns + blackPawns)) /
                       double(pos.startNonPawnMaterial);
  const int mgPart = int(double(t_.mg[White] - t_.mg[Black]) * phase);
  const int egPart = int(double(t_.eg[White] - t_.eg[Black]) * (1.0 - phase));
  const int posPart = t_.positional[White] - t_.positional[Black] + egPart + mgPart;
  if (!pos.lazyEvalOk && mgPart < lazyPositionalLimit && mgPart > -lazyPositionalLimit &&
      egPart < lazyPositionalLimit && egPart > -lazyPositionalLimit && posPart < lazyPositionalLimit &&
      posPart > -lazyPositionalLimit)
    pos.lazyEvalOk = true;

  const int s = posPart + matDiff;
  return endgameAdjust(pos, pos.sideToMove == White ? s : -s);
}

template <int C>
void Eval::scorePieces() {
  constexpr int E = C ^ 1;
  const Board& b = board_;
  const Bitboard own = b.occupied[C];
  const Bitboard ownRooks = b.pieces[pieceCode(Rook, C)];
  const Bitboard ownQueens = b.pieces[pieceCode(Queen, C)];
  const Bitboard ownBishops = b.pieces[pieceCode(Bishop, C)];
  const Bitboard enemyPawns = b.pieces[pieceCode(Pawn, E)];
  const Bitboard enemyRooks = b.pieces[pieceCode(Rook, E)];
  const Bitboard enemyQueens = b.pieces[pieceCode(Queen, E)];
  const Bitboard enemyZone = kingZone_[E];
  const int enemyKing = kingSquares_[E];
  const bool seventhTarget = ((enemyPawns | b.pieces[pieceCode(King, E)]) & lastTwoRanks[C]) != 0;
  int mg = 0, eg = 0, positional = 0, weight = 0, attackers = 0;
  Bitboard attacked = t_.attacked[C];

  // King: square table, shelter, open files beside it, a rook shut in.
  {
    const int k = kingSquares_[C];
    const int rs = relativeSquare[C][k];
    mg += kingMg[rs];
    eg += kingEg[rs];
    const Bitboard km = bit(k);
    const Bitboard front = pawnPush(C, km) | pawnEastCaptures(C, km) | pawnWestCaptures(C, km);
    mg += shelterPerPawn * countSquares(front & *pawns_[C]) + shelterBase;
    const uint32_t enemyCounts = position_->pieceCounts[E];
    if (typeCount(enemyCounts, Queen) > 0 || typeCount(enemyCounts, Rook) >= 2) {
      const Bitboard row = km | shiftEast(km) | shiftWest(km);
      mg -= kingOpenFile * countSquares(row & openFiles_) + kingHalfOpenFile * countSquares(row & halfOpenFiles_[C]);
    }
    constexpr int home = C == White ? 0 : 56;
    if (((k == F1 + home || k == G1 + home) && (ownRooks & bit(H1 + home))) ||
        ((k == C1 + home || k == B1 + home) && (ownRooks & bit(A1 + home))))
      mg -= kingBlocksRook;
    attacked |= kingAttacks[k];
  }

  for (Bitboard set = ownRooks; set;) {
    const int s = popLowest(set);
    const Bitboard a = rookAttacks(s, occupiedAll_);
    const int m = countSquares(a & ~own);
    mg += rookFileMg[fileOf(s)] + 2 * m - 20;
    eg += 5 * m - 40;
    if (bit(s) & openFiles_)
      positional += rookOpenFile;
    else if (bit(s) & halfOpenFiles_[C])
      positional += rookHalfOpenFile;
    if ((bit(s) & seventhRank[C]) && seventhTarget) positional += seventhRankBonus;
    attacked |= a;
    const Bitboard x = rookAttacks(s, occupiedAll_ & ~(ownRooks | ownQueens | enemyQueens)) & enemyZone;
    if (x) {
      weight += rookAttackWeight * countSquares(x);
      ++attackers;
    }
  }

  // A knight or bishop that no enemy pawn can drive away and an own pawn guards.
  auto outpost = [&](int s) {
    if (!(enemyPawns & passedSpan[C][s] & ~forwardRay[C][s]) && (bit(s) & pawnControl_[C])) {
      const int d = 7 - distance[s][enemyKing];
      positional += 5 * d;
      eg += 2 * d;
    }
  };

  for (Bitboard set = b.pieces[pieceCode(Knight, C)]; set;) {
    const int s = popLowest(set);
    const int rs = relativeSquare[C][s];
    mg += knightMg[rs];
    eg += knightEg[rs];
    const Bitboard a = knightAttacks[s];
    attacked |= a;
    positional += 5 * countSquares(a & ~own & ~pawnControl_[E]) - 40;
    outpost(s);
    const Bitboard x = a & enemyZone;
    if (x) {
      weight += knightAttackWeight * countSquares(x);
      ++attackers;
    }
  }

  for (Bitboard set = ownBishops; set;) {
    const int s = popLowest(set);
    const int rs = relativeSquare[C][s];
    mg += bishopMg[rs];
    eg += bishopEg[rs];
    const Bitboard a = bishopAttacks(s, occupiedAll_);
    attacked |= a;
    positional += 6 * countSquares(a & ~own) - 50;
    for (const TrappedBishop& t : trappedBishop[C])
      if (s == t.square && (enemyPawns & t.pawns) == t.pawns) positional -= trappedBishopPenalty;
    outpost(s);
    const Bitboard x = bishopAttacks(s, occupiedAll_ & ~(ownQueens | enemyRooks | enemyQueens)) & enemyZone;
    if (x) {
      weight += bishopAttackWeight * countSquares(x);
      ++attackers;
    }
  }

  for (Bitboard set = ownQueens; set;) {
    const int s = popLowest(set);
    const int rs = relativeSquare[C][s];
    const int d = 7 - distance[s][enemyKing];
    mg += queenMg[rs];
    eg += queenEg[rs] + 2 * d;
    positional += 5 * d;
    if ((bit(s) & seventhRank[C]) && seventhTarget) positional += seventhRankBonus;
    attacked |= queenAttacks(s, occupiedAll_);
    const Bitboard x = (rookAttacks(s, occupiedAll_ & ~(ownRooks | ownQueens)) |
                        bishopAttacks(s, occupiedAll_ & ~(ownBishops | ownQueens))) &
                       enemyZone;
    if (x) {
      weight += queenAttackWeight * countSquares(x);
      ++attackers;
    }
  }

  if (pawnControl_[C] & enemyZone) {
    ++attackers;
    weight += pawnAttackWeight;
  }

  t_.mg[C] += mg;
  t_.eg[C] += eg;
  t_.positional[C] += positional;
  t_.kingAttackWeight[C] += weight;
  t_.kingAttackers[C] += attackers;
  t_.attacked[C] = attacked;
}

template <int C>
void Eval::scorePassedPawnsAndKingAttack() {
  constexpr int E = C ^ 1;
  const Board& b = board_;
  const Bitboard ownPawns = *pawns_[C];
  const int ownKing = kingSquares_[C], enemyKing = kingSquares_[E];
  unsigned files = hasPawnEntry_ ? (C == White ? pawnEntry_.passedWhite : pawnEntry_.passedBlack) : 0u;
  int mg = 0, eg = 0;
  while (files) {
    const int f = std::countr_zero(files);
    files &= files - 1;
    // Every own pawn on a flagged file is scored, not only the passed one.
    for (Bitboard set = ownPawns & fileMask[f]; set;) {
      const int p = popLowest(set);
      const int r = C == White ? rankOf(p) : 7 - rankOf(p);
      const Bitboard path = forwardRay[C][p];
      const int k = 3 + !(path & b.occupied[E]) + !(path & b.occupied[C]) + !(path & t_.attacked[E]);
      mg += 4 * r * r;
      eg += k * r * r + 2 * r * (distance[p][enemyKing] - distance[p][ownKing]);
    }
  }
  if (t_.kingAttackers[C] > 1) mg += (t_.kingAttackers[C] - 1) * t_.kingAttackWeight[C];
  t_.mg[C] += mg;
  t_.eg[C] += eg;
}
