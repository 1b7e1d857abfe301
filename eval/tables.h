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
}  // namespace evalterm
