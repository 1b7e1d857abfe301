#pragma once
// Sliding attacks from magic-multiplication tables with fixed shifts (9 index
// bits for bishops, 12 for rooks), and the attacked-square test.
#include "board/types.h"

extern const Bitboard bishopMask[64];
extern const Bitboard rookMask[64];
extern const Bitboard bishopMagic[64];
extern const Bitboard rookMagic[64];
extern Bitboard bishopAttackTable[64][512];
extern Bitboard rookAttackTable[64][4096];

inline Bitboard bishopAttacks(int square, Bitboard occupancy) {
  return bishopAttackTable[square][((occupancy & bishopMask[square]) * bishopMagic[square]) >> 55];
}
inline Bitboard rookAttacks(int square, Bitboard occupancy) {
  return rookAttackTable[square][((occupancy & rookMask[square]) * rookMagic[square]) >> 52];
}
inline Bitboard queenAttacks(int square, Bitboard occupancy) {
  return bishopAttacks(square, occupancy) | rookAttacks(square, occupancy);
}

// The De Bruijn bit scan used when the tables are built.
int deBruijnScan(Bitboard isolatedBit);

// Slow reference attack sets by walking the rays (used to build the tables).
Bitboard slowBishopAttacks(int square, Bitboard occupancy);
Bitboard slowRookAttacks(int square, Bitboard occupancy);

void initMagicAttacks();

struct Board;
// True when a piece of colour `by` attacks `square` on the board.
bool isAttacked(const Board& board, int square, int by);
