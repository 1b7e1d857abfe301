/*
 * Fills the global lookup tables of board geometry, so that later code indexes arrays instead of
 * working squares out. initGeometry builds each square's masks from shifts of its single bit, then
 * walks rays for the sets between two squares; initCastlingAndDistance adds the tables that come
 * from plain arithmetic. initTables runs both, with the slider attacks and the hash keys between
 * them. It must run before isAttacked, which reads the knight, king and pawn tables.
 */
#include "board/geometry.h"

#include <cstdlib>

#include "board/keys.h"
#include "board/magic.h"

Bitboard squareMask[64];
Bitboard fileMask[64];
Bitboard forwardRay[2][64];
Bitboard passedSpan[2][64];
Bitboard knightAttacks[64];
Bitboard kingAttacks[64];
Bitboard pawnAttacks[2][64];
Bitboard between[64][64];
int32_t distance[64][64];
int32_t relativeSquare[2][64];
Bitboard cornerA1, cornerH1, cornerA8, cornerH8;
int32_t castleRookTo[64];

void initGeometry() {
  constexpr Bitboard notFileA = ~fileA;
  constexpr Bitboard notFileH = ~fileH;
  constexpr Bitboard notFilesAB = ~(fileA | (fileA << 1));
  constexpr Bitboard notFilesGH = ~(fileH | (fileH >> 1));
  for (int s = 0; s < 64; ++s) {
    Bitboard m = Bitboard(1) << s;
    squareMask[s] = m;
    fileMask[s] = fileA << (s & 7);
    forwardRay[White][s] = fillNorth(m << 8);
    forwardRay[Black][s] = fillSouth(m >> 8);
    passedSpan[White][s] =
        forwardRay[White][s] | fillNorth(shiftNorthWest(m)) | fillNorth(shiftNorthEast(m));
    passedSpan[Black][s] =
        forwardRay[Black][s] | fillSouth(shiftSouthWest(m)) | fillSouth(shiftSouthEast(m));
    pawnAttacks[White][s] = shiftNorthWest(m) | shiftNorthEast(m);
    pawnAttacks[Black][s] = shiftSouthWest(m) | shiftSouthEast(m);
    kingAttacks[s] = shiftNorth(m) | shiftSouth(m) | shiftEast(m) | shiftWest(m) | shiftNorthEast(m) |
                     shiftNorthWest(m) | shiftSouthEast(m) | shiftSouthWest(m);
    // Left shifts drop the files that would wrap before moving, right shifts drop them after. A
    // knight on H1 (7) shifted by 17 would land on A4 (24), so notFileH removes it first.
    knightAttacks[s] = ((m & notFileH) << 17) | ((m & notFileA) << 15) | ((m & notFilesGH) << 10) |
                       ((m & notFilesAB) << 6) | ((m >> 17) & notFileH) | ((m >> 15) & notFileA) |
                       ((m >> 10) & notFilesGH) | ((m >> 6) & notFilesAB);
  }
  static const int df[8] = {0, 0, 1, -1, 1, -1, 1, -1};
  static const int dr[8] = {1, -1, 0, 0, 1, 1, -1, -1};
  for (int s = 0; s < 64; ++s) {
    for (int t = 0; t < 64; ++t) between[s][t] = 0;
    for (int d = 0; d < 8; ++d) {
      Bitboard passed = 0;
      int f = fileOf(s) + df[d], r = rankOf(s) + dr[d];
      while (f >= 0 && f < 8 && r >= 0 && r < 8) {
        int t = makeSquare(f, r);
        // Stored before t joins the set, so both ends are left out: between A1 and D4 lie B2 and
        // C3. Neighbours and squares on no common line keep 0.
        between[s][t] = passed;
        passed |= Bitboard(1) << t;
        f += df[d];
        r += dr[d];
      }
    }
  }
  auto sq = [](int s) { return Bitboard(1) << s; };
  cornerA1 = sq(A1) | sq(B1) | sq(A2) | sq(B2);
  cornerH1 = sq(G1) | sq(H1) | sq(G2) | sq(H2);
  cornerA8 = sq(A7) | sq(B7) | sq(A8) | sq(B8);
  cornerH8 = sq(G7) | sq(H7) | sq(G8) | sq(H8);
}

void initCastlingAndDistance() {
  for (int s = 0; s < 64; ++s) castleRookTo[s] = 0;
  castleRookTo[G1] = F1;
  castleRookTo[C1] = D1;
  castleRookTo[G8] = F8;
  castleRookTo[C8] = D8;
  for (int s = 0; s < 64; ++s) {
    // White's ranks are flipped and Black's kept, so mirrored squares share an index: White's E2
    // (12) gives 4 + 8 * 6 = 52, which is Black's E7.
    relativeSquare[White][s] = (s & 7) + 8 * (7 - rankOf(s));
    relativeSquare[Black][s] = s;
    for (int t = 0; t < 64; ++t) {
      int fd = std::abs(fileOf(s) - fileOf(t)), rd = std::abs(rankOf(s) - rankOf(t));
      distance[s][t] = fd > rd ? fd : rd;
    }
  }
}

void initTables() {
  initGeometry();
  initMagicAttacks();
  initHashKeys();
  initCastlingAndDistance();
}
