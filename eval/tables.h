#pragma once
// Evaluation constants: piece-square tables and the trapped-bishop patterns.
// Square tables are indexed with relativeSquare[colour][square]; entry 0 is
// file a of the rank farthest from the side, entry 56 file a of its first rank.
#include <cstdint>

#include "board/types.h"

extern const int32_t knightMg[64];
extern const int32_t knightEg[64];
extern const int32_t bishopMg[64];
extern const int32_t bishopEg[64];
extern const int32_t queenMg[64];
extern const int32_t queenEg[64];
extern const int32_t kingMg[64];
extern const int32_t kingEg[64];
// The rook's middle-game value by file; its endgame value is 0 everywhere.
extern const int32_t rookFileMg[8];

// Trapped bishops, by colour and side of the board (0 = file a, 1 = file h):
// the bishop's square and the enemy pawns that shut it in.
struct TrappedBishop {
  int square;
  Bitboard pawns;
};
extern const TrappedBishop trappedBishop[2][2];

namespace evalterm {
constexpr int shelterPerPawn = 15;
constexpr int shelterBase = -45;
constexpr int kingOpenFile = 25;
constexpr int kingHalfOpenFile = 20;
constexpr int kingBlocksRook = 180;
constexpr int rookOpenFile = 20;
constexpr int rookHalfOpenFile = 10;
constexpr int seventhRankBonus = 20;
constexpr int trappedBishopPenalty = 110;
constexpr int rookAttackWeight = 12;
constexpr int knightAttackWeight = 8;
constexpr int bishopAttackWeight = 6;
constexpr int queenAttackWeight = 24;
constexpr int pawnAttackWeight = 2;
constexpr int bishopPair = 30;
constexpr int bishopPairFewPawns = 50;
constexpr int lazyMargin = 300;
constexpr int lazyPositionalLimit = 150;

// Mobility: so much per square a piece reaches, less a base.  The rook's
// counts in the middle game and the endgame, the knight's and the bishop's
// as positional terms.
constexpr int rookMobilityMg = 2;
constexpr int rookMobilityMgBase = 20;
constexpr int rookMobilityEg = 5;
constexpr int rookMobilityEgBase = 40;
constexpr int knightMobility = 5;
constexpr int knightMobilityBase = 40;
constexpr int bishopMobility = 6;
constexpr int bishopMobilityBase = 50;

// Nearness to the enemy king, maxDistance less the distance, weighted: a
// knight's or bishop's outpost and a queen, positional and in the endgame.
constexpr int maxDistance = 7;
constexpr int outpostNearKing = 5;
constexpr int outpostNearKingEg = 2;
constexpr int queenNearKing = 5;
constexpr int queenNearKingEg = 2;

// A passed pawn on relative rank r: passedMg x r^2 in the middle game; in the
// endgame (passedEgBase + 1 for each of its path free of enemy pieces, of own
// pieces, of enemy attacks) x r^2, plus passedKingDistance x r x how much
// nearer it is to its own king than to the enemy's.
constexpr int passedMg = 4;
constexpr int passedEgBase = 3;
constexpr int passedKingDistance = 2;
}  // namespace evalterm
