#include "eval/eval.h"

#include <bit>

#include "board/geometry.h"
#include "board/magic.h"
#include "eval/tables.h"

using namespace evalterm;

namespace {

constexpr Bitboard bit(int s) { return Bitboard(1) << s; }
inline Bitboard fileFill(Bitboard b) { return fillSouth(fillNorth(b)); }

}  // namespace

Eval::Eval(Game& game, Board& board, PawnStructureTable& pawnTable, See& see)
    : board_(board),
      game_(game),
      pawnTable_(pawnTable),
      see_(see),
      pawns_{&board.pieces[pieceCode(Pawn, White)], &board.pieces[pieceCode(Pawn, Black)]},
      kingSquares_(board.kingSquare),
      popcount_(processorCountsBits()) {}

int Eval::evaluate(int alpha, int beta) {
  Position& pos = *game_.cur;
  position_ = &pos;
  pos.nodeFlags = 0;

  // Material and the bishop pair.
  const int whitePawns = pieceCount(pos.pieceCounts[White], Pawn);
  const int blackPawns = pieceCount(pos.pieceCounts[Black], Pawn);
  for (int c = White; c <= Black; ++c) {
    int m = pos.material[c];
    if (pieceCount(pos.pieceCounts[c], Bishop) == 2) m += whitePawns + blackPawns <= 12 ? bishopPairFewPawns : bishopPair;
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

  // The pieces first: their terms do not read the pawn structure entry, and
  // its slot, prefetched when the move was made, arrives meanwhile.
  if (popcount_)
    scoreAllPiecesByPopcount();
  else
    scoreAllPieces<false>();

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

// One side's piece scoring in progress: what every piece reads, and the sums
// the pieces add to.
struct Eval::PieceScoring {
  Bitboard own;           // the side's own pieces
  Bitboard enemyPawns;
  Bitboard enemyZone;     // the enemy king's square and its neighbours
  int enemyKing;
  bool seventhTarget;     // enemy pawns or king on the last two ranks: a rook or queen on the seventh counts
  int mg = 0, eg = 0, positional = 0;
  int weight = 0, attackers = 0;  // the attack on the enemy king's zone
  Bitboard attacked;      // every square the side attacks

  // Counts a piece among the king's attackers when it reaches the zone (x).
  template <bool Popcount>
  [[gnu::always_inline]] void addKingAttack(Bitboard x, int perSquare) {
    if (x) {
      weight += perSquare * countSquaresBy<Popcount>(x);
      ++attackers;
    }
  }
};

// Adds every piece's terms of side C to the accumulators; assumes the pawn
// masks, king zones and open files of this evaluation are set.
template <int C, bool Popcount>
[[gnu::always_inline]] inline void Eval::scorePieces() {
  constexpr int E = C ^ 1;
  const Board& b = board_;
  PieceScoring p;
  p.own = b.occupied[C];
  p.enemyPawns = b.pieces[pieceCode(Pawn, E)];
  p.enemyZone = kingZone_[E];
  p.enemyKing = kingSquares_[E];
  p.seventhTarget = ((p.enemyPawns | b.pieces[pieceCode(King, E)]) & lastTwoRanks[C]) != 0;
  p.attacked = t_.attacked[C];

  scoreKing<C, Popcount>(p);
  scoreRooks<C, Popcount>(p);
  scoreKnights<C, Popcount>(p);
  scoreBishops<C, Popcount>(p);
  scoreQueens<C, Popcount>(p);
  if (pawnControl_[C] & p.enemyZone) {
    ++p.attackers;
    p.weight += pawnAttackWeight;
  }

  t_.mg[C] += p.mg;
  t_.eg[C] += p.eg;
  t_.positional[C] += p.positional;
  t_.kingAttackWeight[C] += p.weight;
  t_.kingAttackers[C] += p.attackers;
  t_.attacked[C] = p.attacked;
}

// King of side C: square table, shelter, open files beside it, a rook shut in.
template <int C, bool Popcount>
[[gnu::always_inline]] inline void Eval::scoreKing(PieceScoring& p) const {
  constexpr int E = C ^ 1;
  const int k = kingSquares_[C];
  const int rs = relativeSquare[C][k];
  p.mg += kingMg[rs];
  p.eg += kingEg[rs];
  const Bitboard km = bit(k);
  const Bitboard front = pawnPush(C, km) | pawnEastCaptures(C, km) | pawnWestCaptures(C, km);
  p.mg += shelterPerPawn * countSquaresBy<Popcount>(front & *pawns_[C]) + shelterBase;
  const uint32_t enemyCounts = position_->pieceCounts[E];
  if (pieceCount(enemyCounts, Queen) > 0 || pieceCount(enemyCounts, Rook) >= 2) {
    const Bitboard row = km | shiftEast(km) | shiftWest(km);
    p.mg -= kingOpenFile * countSquaresBy<Popcount>(row & openFiles_) + kingHalfOpenFile * countSquaresBy<Popcount>(row & halfOpenFiles_[C]);
  }
  constexpr int home = C == White ? 0 : 56;
  const Bitboard ownRooks = board_.pieces[pieceCode(Rook, C)];
  if (((k == F1 + home || k == G1 + home) && (ownRooks & bit(H1 + home))) ||
      ((k == C1 + home || k == B1 + home) && (ownRooks & bit(A1 + home))))
    p.mg -= kingBlocksRook;
  p.attacked |= kingAttacks[k];
}

// Rooks of side C: file table, mobility, open files, the seventh rank, and
// the king zone seen through own rooks and both sides' queens.
template <int C, bool Popcount>
[[gnu::always_inline]] inline void Eval::scoreRooks(PieceScoring& p) const {
  const Bitboard ownRooks = board_.pieces[pieceCode(Rook, C)];
  const Bitboard queens = board_.pieces[pieceCode(Queen, White)] | board_.pieces[pieceCode(Queen, Black)];
  for (Bitboard set = ownRooks; set;) {
    const int s = popLowest(set);
    const Bitboard a = rookAttacks(s, occupiedAll_);
    const int m = countSquaresBy<Popcount>(a & ~p.own);
    p.mg += rookFileMg[fileOf(s)] + rookMobilityMg * m - rookMobilityMgBase;
    p.eg += rookMobilityEg * m - rookMobilityEgBase;
    if (bit(s) & openFiles_)
      p.positional += rookOpenFile;
    else if (bit(s) & halfOpenFiles_[C])
      p.positional += rookHalfOpenFile;
    if ((bit(s) & seventhRank[C]) && p.seventhTarget) p.positional += seventhRankBonus;
    p.attacked |= a;
    p.template addKingAttack<Popcount>(rookAttacks(s, occupiedAll_ & ~(ownRooks | queens)) & p.enemyZone, rookAttackWeight);
  }
}

// An outpost of side C on s: a knight or bishop that no enemy pawn can drive
// away and an own pawn guards scores by its nearness to the enemy king.
template <int C>
[[gnu::always_inline]] inline void Eval::scoreOutpost(int s, PieceScoring& p) const {
  if (!(p.enemyPawns & passedSpan[C][s] & ~forwardRay[C][s]) && (bit(s) & pawnControl_[C])) {
    const int d = maxDistance - distance[s][p.enemyKing];
    p.positional += outpostNearKing * d;
    p.eg += outpostNearKingEg * d;
  }
}

// Knights of side C: square table, squares no enemy pawn guards, outposts,
// the king zone.
template <int C, bool Popcount>
[[gnu::always_inline]] inline void Eval::scoreKnights(PieceScoring& p) const {
  constexpr int E = C ^ 1;
  for (Bitboard set = board_.pieces[pieceCode(Knight, C)]; set;) {
    const int s = popLowest(set);
    const int rs = relativeSquare[C][s];
    p.mg += knightMg[rs];
    p.eg += knightEg[rs];
    const Bitboard a = knightAttacks[s];
    p.attacked |= a;
    p.positional += knightMobility * countSquaresBy<Popcount>(a & ~p.own & ~pawnControl_[E]) - knightMobilityBase;
    scoreOutpost<C>(s, p);
    p.template addKingAttack<Popcount>(a & p.enemyZone, knightAttackWeight);
  }
}

// Bishops of side C: square table, mobility, a bishop trapped by pawns,
// outposts, the king zone seen through own queens and enemy rooks and queens.
template <int C, bool Popcount>
[[gnu::always_inline]] inline void Eval::scoreBishops(PieceScoring& p) const {
  constexpr int E = C ^ 1;
  const Bitboard seeThrough =
      board_.pieces[pieceCode(Queen, C)] | board_.pieces[pieceCode(Rook, E)] | board_.pieces[pieceCode(Queen, E)];
  for (Bitboard set = board_.pieces[pieceCode(Bishop, C)]; set;) {
    const int s = popLowest(set);
    const int rs = relativeSquare[C][s];
    p.mg += bishopMg[rs];
    p.eg += bishopEg[rs];
    const Bitboard a = bishopAttacks(s, occupiedAll_);
    p.attacked |= a;
    p.positional += bishopMobility * countSquaresBy<Popcount>(a & ~p.own) - bishopMobilityBase;
    for (const TrappedBishop& t : trappedBishop[C])
      if (s == t.square && (p.enemyPawns & t.pawns) == t.pawns) p.positional -= trappedBishopPenalty;
    scoreOutpost<C>(s, p);
    p.template addKingAttack<Popcount>(bishopAttacks(s, occupiedAll_ & ~seeThrough) & p.enemyZone, bishopAttackWeight);
  }
}

// Queens of side C: square table, nearness to the enemy king, the seventh
// rank, the king zone seen through own sliders of the line.
template <int C, bool Popcount>
[[gnu::always_inline]] inline void Eval::scoreQueens(PieceScoring& p) const {
  const Bitboard ownQueens = board_.pieces[pieceCode(Queen, C)];
  const Bitboard ownRooks = board_.pieces[pieceCode(Rook, C)];
  const Bitboard ownBishops = board_.pieces[pieceCode(Bishop, C)];
  for (Bitboard set = ownQueens; set;) {
    const int s = popLowest(set);
    const int rs = relativeSquare[C][s];
    const int d = maxDistance - distance[s][p.enemyKing];
    p.mg += queenMg[rs];
    p.eg += queenEg[rs] + queenNearKingEg * d;
    p.positional += queenNearKing * d;
    if ((bit(s) & seventhRank[C]) && p.seventhTarget) p.positional += seventhRankBonus;
    p.attacked |= queenAttacks(s, occupiedAll_);
    const Bitboard x = (rookAttacks(s, occupiedAll_ & ~(ownRooks | ownQueens)) |
                        bishopAttacks(s, occupiedAll_ & ~(ownBishops | ownQueens))) &
                       p.enemyZone;
    p.template addKingAttack<Popcount>(x, queenAttackWeight);
  }
}

template <bool Popcount>
[[gnu::always_inline]] inline void Eval::scoreAllPieces() {
  scorePieces<White, Popcount>();
  scorePieces<Black, Popcount>();
}

// Both sides' pieces, in the variant that counts squares with the processor's
// population-count instruction (compiled for it; evaluate calls it only when
// the processor has it).
POPCOUNT_TARGET
void Eval::scoreAllPiecesByPopcount() {
  scoreAllPieces<true>();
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
      const int k = passedEgBase + !(path & b.occupied[E]) + !(path & b.occupied[C]) + !(path & t_.attacked[E]);
      mg += passedMg * r * r;
      eg += k * r * r + passedKingDistance * r * (distance[p][enemyKing] - distance[p][ownKing]);
    }
  }
  if (t_.kingAttackers[C] > 1) mg += (t_.kingAttackers[C] - 1) * t_.kingAttackWeight[C];
  t_.mg[C] += mg;
  t_.eg[C] += eg;
}
