/*
 * Checks the precomputed square tables, the shift and fill helpers and the magic slider lookups,
 * partly against hand-worked squares and partly against slowRookAttacks and slowBishopAttacks. The
 * sliders are compared for every subset of every mask, then for pseudo-random occupancies of the
 * full board, where bits outside the mask must not matter. Tests that call ensureTables do so
 * before their first table read. The last test sets up positions through gameFrom and asks
 * isAttacked about single squares.
 */
#include "board/magic.h"
#include "support.h"

namespace {

struct SetCase {
  const char* name;
  Bitboard actual;
  Bitboard expected;
};

TEST(Geometry, TablesHoldTheirSquares) {
  // Must run before the array below, whose rows copy the table values as they are built.
  ensureTables();
  const SetCase cases[] = {
      {"between a1 h8", between[A1][H8], squares({B2, C3, D4, E5, F6, G7})},
      {"between a1 b3", between[A1][B3], 0},
      {"between a1 b1", between[A1][B1], 0},
      {"between e4 e4", between[E4][E4], 0},
      {"between h8 a1", between[H8][A1], squares({B2, C3, D4, E5, F6, G7})},
      {"between h1 a1", between[H1][A1], squares({B1, C1, D1, E1, F1, G1})},
      {"knight a1", knightAttacks[A1], squares({B3, C2})},
      {"knight h8", knightAttacks[H8], squares({G6, F7})},
      {"king a1", kingAttacks[A1], squares({B1, A2, B2})},
      {"white pawn a2", pawnAttacks[White][A2], squares({B3})},
      {"white pawn h8", pawnAttacks[White][H8], 0},
      {"black pawn h1", pawnAttacks[Black][H1], 0},
      {"black pawn e5", pawnAttacks[Black][E5], squares({D4, F4})},
      {"passed span white a2", passedSpan[White][A2], (fileA | (fileA << 1)) & ~0xFFFFULL},
      {"passed span black e7", passedSpan[Black][E7], (fileA << 3 | fileA << 4 | fileA << 5) & 0x0000FFFFFFFFFFFFULL},
      {"forward ray white e2", forwardRay[White][E2], fileA << 4 & ~0xFFFFULL},
      {"forward ray white e8", forwardRay[White][E8], 0},
      {"north-east of file h", shiftNorthEast(fileH), 0},
      {"north-west of file a", shiftNorthWest(fileA), 0},
      {"fill south of e4", fillSouth(squares({E4})), squares({E1, E2, E3, E4})},
      {"corner h8", cornerH8, squares({G7, H7, G8, H8})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(Geometry, DistancesAndCastlingTables) {
  ensureTables();
  EXPECT_EQ(distance[A1][H8], 7);
  EXPECT_EQ(distance[E4][E4], 0);
  EXPECT_EQ(distance[B1][C3], 2);
  // Indexed by the king's destination and gives the rook's: a king landing on g1 puts its rook on
  // f1.
  EXPECT_EQ(castleRookTo[G1], F1);
  EXPECT_EQ(castleRookTo[C1], D1);
  EXPECT_EQ(castleRookTo[G8], F8);
  EXPECT_EQ(castleRookTo[C8], D8);
  // White is the mirrored side here: its a1 maps to a8, while Black's a1 stays a1.
  EXPECT_EQ(relativeSquare[White][A1], A8);
  EXPECT_EQ(relativeSquare[Black][A1], A1);
}

TEST(Magic, DeBruijnScanFindsEveryBit) {
  for (int s = 0; s < 64; ++s) EXPECT_EQ(deBruijnScan(Bitboard(1) << s), s);
}

// Every square's multiplier must be valid for the fixed shift: two occupancy
// subsets of the mask that share a slot have the same attack set.  Checking
// the table against the ray walk for every subset proves exactly that.
TEST(Magic, EveryMultiplierIsValidForEverySubset) {
  ensureTables();
  for (int s = 0; s < 64; ++s) {
    for (int rook = 0; rook < 2; ++rook) {
      const Bitboard mask = rook ? rookMask[s] : bishopMask[s];
      Bitboard subset = 0;
      int failures = 0;
      do {
        Bitboard expected = rook ? slowRookAttacks(s, subset) : slowBishopAttacks(s, subset);
        Bitboard actual = rook ? rookAttacks(s, subset) : bishopAttacks(s, subset);
        if (actual != expected) ++failures;
        // Steps through the subsets of the mask in rising order and wraps to 0 after the full
        // mask, which ends the loop. With mask 0b101 the values are 0, 1, 4, 5, then 0 again.
        subset = (subset - mask) & mask;
      } while (subset);
      EXPECT_EQ(failures, 0) << (rook ? "rook" : "bishop") << " on square " << s;
    }
  }
}

TEST(Magic, MaskSizes) {
  // Masks leave out the last square of each ray: a bishop on d4 reaches 13 squares on an empty
  // board, and dropping a1, a7, g1 and h8 leaves 9.
  EXPECT_EQ(countSquares(bishopMask[D4]), 9);
  EXPECT_EQ(countSquares(bishopMask[A1]), 6);
  EXPECT_EQ(countSquares(rookMask[A1]), 12);
  EXPECT_EQ(countSquares(rookMask[E4]), 10);
  EXPECT_EQ(bishopMagic[A1], 0x0002020202020200ULL);
  EXPECT_EQ(rookMagic[H1], 0x0080002040800100ULL);
}

TEST(Magic, AttackSets) {
  ensureTables();
  EXPECT_EQ(rookAttacks(A1, 0), (fileA | 0xFFULL) & ~1ULL);
  EXPECT_EQ(countSquares(bishopAttacks(D4, 0)), 13);
  EXPECT_EQ(rookAttacks(A1, squares({A3, C1})), squares({A2, A3, B1, C1}));
  EXPECT_EQ(bishopAttacks(H1, 0), squares({G2, F3, E4, D5, C6, B7, A8}));
  // Blockers on the board's edge change nothing, as a ray ends there anyway; this is why the masks
  // can omit them.
  EXPECT_EQ(rookAttacks(E4, squares({E8, H4, A4, E1})), rookAttacks(E4, 0));
  // Random occupancies agree with the ray walk too.
  uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 20000; ++i) {
    // A xorshift step from a fixed non-zero seed, so each run sees the same sequence and x never
    // becomes 0.
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    Bitboard occ = x & (x >> 3);
    int s = int(x >> 58);
    ASSERT_EQ(rookAttacks(s, occ), slowRookAttacks(s, occ));
    ASSERT_EQ(bishopAttacks(s, occ), slowBishopAttacks(s, occ));
  }
}

TEST(Magic, IsAttackedByPawnsAndOthers) {
  auto game = gameFrom("4k3/8/8/8/8/8/3p4/4K3 w - - 0 1");
  EXPECT_TRUE(isAttacked(game->board, E1, Black));
  game = gameFrom("4k3/8/8/8/8/8/5p2/4K3 w - - 0 1");
  EXPECT_TRUE(isAttacked(game->board, E1, Black));
  // A black pawn on e2 attacks d1 and f1, not e1 straight ahead of it.
  game = gameFrom("4k3/8/8/8/8/8/4p3/3K4 w - - 0 1");
  EXPECT_FALSE(isAttacked(game->board, E1, Black));
  game = gameFrom("4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
  EXPECT_TRUE(isAttacked(game->board, D1, Black));
  EXPECT_TRUE(isAttacked(game->board, E1, Black));
  EXPECT_FALSE(isAttacked(game->board, F1, Black));  // the king blocks the rank
}

}  // namespace
