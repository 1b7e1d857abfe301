#pragma once
// Fixed bitboard geometry: masks, rays, leaper attacks, the squares between two
// squares, distances and where a castling rook lands.  Built once at start-up.
#include "board/types.h"

constexpr Bitboard fileA = 0x0101010101010101ULL;
constexpr Bitboard fileH = 0x8080808080808080ULL;

inline Bitboard shiftNorth(Bitboard b) { return b << 8; }
inline Bitboard shiftSouth(Bitboard b) { return b >> 8; }
inline Bitboard shiftNorthEast(Bitboard b) { return (b & 0xFFFF7F7F7F7F7F7FULL) << 9; }
inline Bitboard shiftSouthEast(Bitboard b) { return (b >> 7) & 0x00FEFEFEFEFEFEFEULL; }
inline Bitboard shiftSouthWest(Bitboard b) { return (b >> 9) & 0x007F7F7F7F7F7F7FULL; }
inline Bitboard shiftNorthWest(Bitboard b) { return (b & 0x00FEFEFEFEFEFEFEULL) << 7; }
inline Bitboard shiftEast(Bitboard b) { return (b & ~fileH) << 1; }
inline Bitboard shiftWest(Bitboard b) { return (b >> 1) & ~fileH; }

inline Bitboard fillNorth(Bitboard b) {
  b |= (b << 8) | (b << 16) | (b << 24);
  return b | (b << 32);
}
inline Bitboard fillSouth(Bitboard b) {
  b |= (b >> 8) | (b >> 16) | (b >> 24);
  return b | (b >> 32);
}

// Colour-indexed pawn directions, so one body of pawn code serves both
// sides; branch-free for the hot paths.
inline Bitboard pawnPush(int colour, Bitboard b) { return colour == White ? b << 8 : b >> 8; }
inline Bitboard pawnEastCaptures(int colour, Bitboard b) {
  return colour == White ? shiftNorthEast(b) : shiftSouthEast(b);
}
inline Bitboard pawnWestCaptures(int colour, Bitboard b) {
  return colour == White ? shiftNorthWest(b) : shiftSouthWest(b);
}

inline constexpr Bitboard thirdRank[2] = {0x0000000000FF0000ULL, 0x0000FF0000000000ULL};
inline constexpr Bitboard seventhRank[2] = {0x00FF000000000000ULL, 0x000000000000FF00ULL};
inline constexpr Bitboard lastTwoRanks[2] = {0xFFFF000000000000ULL, 0x000000000000FFFFULL};
inline constexpr int pawnPushDelta[2] = {8, -8};
inline constexpr int pawnDoublePushDelta[2] = {16, -16};
inline constexpr int pawnEastCaptureDelta[2] = {9, -7};
inline constexpr int pawnWestCaptureDelta[2] = {7, -9};
inline constexpr int kingHome[2] = {E1, E8};
inline constexpr int kingsideRight[2] = {WhiteKingside, BlackKingside};
inline constexpr int queensideRight[2] = {WhiteQueenside, BlackQueenside};
inline constexpr int kingsideKingTarget[2] = {G1, G8};
inline constexpr int queensideKingTarget[2] = {C1, C8};

extern Bitboard squareMask[64];
extern Bitboard fileMask[64];
extern Bitboard forwardRay[2][64];
extern Bitboard passedSpan[2][64];
extern Bitboard knightAttacks[64];
extern Bitboard kingAttacks[64];
extern Bitboard pawnAttacks[2][64];
extern Bitboard between[64][64];
extern int32_t distance[64][64];
extern int32_t relativeSquare[2][64];
extern Bitboard cornerA1, cornerH1, cornerA8, cornerH8;
// Where the rook of a castling move (Chess960's too) lands, by the king's
// target square (G1, C1, G8 or C8); 0 elsewhere.
extern int32_t castleRookTo[64];

void initGeometry();
void initCastlingAndDistance();

// Builds every fixed table in start-up order (geometry, attacks, keys,
// castling and distance).  Safe to call more than once.
void initTables();
