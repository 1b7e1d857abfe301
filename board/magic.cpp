/*
 * Finds the squares bishops and rooks attack through tables and answers whether a side attacks a
 * square. For each square a mask picks the squares where a piece can block, a multiplication
 * gathers their occupancy into the top bits, and a shift leaves the table index. initMagicAttacks
 * fills both tables by running every subset of each mask through the slow ray walk; until then
 * they hold zeros. isAttacked joins slider attacks with the leaper tables of initGeometry, so both
 * set-up functions must run before it.
 */
#include "board/magic.h"

#include "board/geometry.h"
#include "board/position.h"

namespace {

// Relevant occupancy: the rays without the square and without the last square
// of each ray at the board edge.
constexpr Bitboard relevantMask(int square, bool rook) {
  const int bishopDirs[8] = {-1, 1, 1, 1, 1, -1, -1, -1};
  const int rookDirs[8] = {0, 1, 0, -1, 1, 0, -1, 0};
  const int* dirs = rook ? rookDirs : bishopDirs;
  Bitboard mask = 0;
  for (int d = 0; d < 4; ++d) {
    int df = dirs[2 * d], dr = dirs[2 * d + 1];
    int f = square % 8 + df, r = square / 8 + dr;
    // The test looks one step ahead, so the last square of a ray is left out: a piece there has
    // nothing behind it to hide. A rook on A1 gets B1-G1 and A2-A7, 12 squares, the largest mask
    // there is.
    while (f + df >= 0 && f + df < 8 && r + dr >= 0 && r + dr < 8 && f >= 0 && f < 8 && r >= 0 && r < 8) {
      mask |= Bitboard(1) << (r * 8 + f);
      f += df;
      r += dr;
    }
  }
  return mask;
}

template <bool Rook>
constexpr auto maskTable() {
  // A function cannot return a plain array, so a struct carries it.
  struct Table {
    Bitboard v[64];
  } t{};
  for (int s = 0; s < 64; ++s) t.v[s] = relevantMask(s, Rook);
  return t;
}

constexpr auto bishopMaskValues = maskTable<false>();
constexpr auto rookMaskValues = maskTable<true>();

constexpr int deBruijnIndex[64] = {
    63, 0,  58, 1,  59, 47, 53, 2,  60, 39, 48, 27, 54, 33, 42, 3,  61, 51, 37, 40, 49, 18,
    28, 20, 55, 30, 34, 11, 43, 14, 22, 4,  62, 57, 46, 52, 38, 26, 32, 41, 50, 36, 17, 19,
    29, 10, 13, 21, 56, 45, 25, 31, 35, 16, 9,  12, 44, 24, 15, 8,  23, 7,  6,  5};

}  // namespace

// Spells out the 64 elements, because an array cannot be initialised from another array.
#define OSPREY_COPY64(a)                                                                          \
  {a[0],  a[1],  a[2],  a[3],  a[4],  a[5],  a[6],  a[7],  a[8],  a[9],  a[10], a[11], a[12],    \
   a[13], a[14], a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[25],    \
   a[26], a[27], a[28], a[29], a[30], a[31], a[32], a[33], a[34], a[35], a[36], a[37], a[38],    \
   a[39], a[40], a[41], a[42], a[43], a[44], a[45], a[46], a[47], a[48], a[49], a[50], a[51],    \
   a[52], a[53], a[54], a[55], a[56], a[57], a[58], a[59], a[60], a[61], a[62], a[63]}

const Bitboard bishopMask[64] = OSPREY_COPY64(bishopMaskValues.v);
const Bitboard rookMask[64] = OSPREY_COPY64(rookMaskValues.v);
#undef OSPREY_COPY64

// Multipliers valid for the fixed shifts: for every square, two occupancy
// subsets that share an index have the same attack set (checked by a test).
const Bitboard bishopMagic[64] = {
    0x0002020202020200ULL,    0x0002020202020000ULL,    0x0004010202000000ULL,    0x0004040080000000ULL,
    0x010A141006080100ULL,    0x00044041E2000A00ULL,    0x0C04950202140020ULL,    0x0000104104104000ULL,
    0x180A0158080108C8ULL,    0x3109020082021100ULL,    0x1C00121013401011ULL,    0x0000041004044020ULL,
    0x5111108020218001ULL,    0x3004102A004B0030ULL,    0x022808606010C009ULL,    0x10280102004A0084ULL,
    0x20A0000203360183ULL,    0x201842E002880810ULL,    0x9003210848402080ULL,    0x0048808248112005ULL,
    0x8000400410020000ULL,    0x4800100A1A201100ULL,    0x02804086187080E4ULL,    0x1002000900802A10ULL,
    0xC004400020110810ULL,    0x20A0201200880080ULL,    0x031201060C4040AAULL,    0x0022802008020020ULL,
    0x8400848084002008ULL,    0x5412122008082410ULL,    0x0510120000280408ULL,    0x0802090200A00800ULL,
    0x2012804001089000ULL,    0x0008004140080200ULL,    0x009C040500004040ULL,    0x1000020080080082ULL,
    0x0090008A00082200ULL,    0x0001011107920040ULL,    0x081026801000300CULL,    0x0044440022010040ULL,
    0x0084046128002040ULL,    0x0060400820016281ULL,    0x000A00040202040AULL,    0x00144E0600200200ULL,
    0x0040040034000080ULL,    0x1000440562840420ULL,    0x8024010100680904ULL,    0x890800A902A02502ULL,
    0x0C12049202012030ULL,    0x0100068800590100ULL,    0x0108020040240902ULL,    0x4026010502018080ULL,
    0x0010120101444302ULL,    0x8900609119018008ULL,    0x3000888224040800ULL,    0x8001031018104084ULL,
    0x2000100682C06000ULL,    0x100008118008AC20ULL,    0x200800000381044CULL,    0x0094008A10105483ULL,
    0x2020000041804409ULL,    0xC1014C0410020050ULL,    0x0010023A021C0004ULL,    0x00040180200A10C0ULL,
};

// The index is 12 bits wide for every square, even where the mask is smaller: a rook on D4 has 10
// relevant squares, so its 1024 subsets fill at most 1024 of the 4096 entries.
const Bitboard rookMagic[64] = {
    0x0080001020400080ULL,    0x0040001000200040ULL,    0x0080081000200080ULL,    0x0080040800100080ULL,
    0x2210800800200200ULL,    0x2200090220911200ULL,    0x440000C2100401A1ULL,    0x0080002040800100ULL,
    0x0A44200420401002ULL,    0x4460890008100408ULL,    0x2103504040200010ULL,    0x0025001000030008ULL,
    0x1002100150122200ULL,    0x0800142300020480ULL,    0x00101011C6008420ULL,    0x000020004300C021ULL,
    0x00400080021824A0ULL,    0x80006200104180C4ULL,    0x0020086000302024ULL,    0x4482021010A80004ULL,
    0x0000083021102810ULL,    0x000804801C001200ULL,    0x0000840208104100ULL,    0x140402A000421300ULL,
    0x0040641008009000ULL,    0x009004080A490008ULL,    0x43008004800C2208ULL,    0x0402308480040200ULL,
    0x000B000210010050ULL,    0x9004700304000410ULL,    0x0200401002010220ULL,    0x0A40004A00082085ULL,
    0x030A411820800080ULL,    0x40810A0882000840ULL,    0x0340480022200530ULL,    0x60852400184A0008ULL,
    0x23000802C4041004ULL,    0x1280610040100080ULL,    0x0045540214800040ULL,    0x002005008A400020ULL,
    0x0002824510208001ULL,    0x0180210A20048840ULL,    0x04054840410A2200ULL,    0x005408204080A200ULL,
    0x02AC480680040404ULL,    0x01024C4408920400ULL,    0x0000850000402001ULL,    0x0008010020020808ULL,
    0x4882100040020044ULL,    0x00205C0200360840ULL,    0x0000100022680480ULL,    0x000C620016104200ULL,
    0x4018008011100108ULL,    0x101011800100020AULL,    0x0000340420800204ULL,    0x0820888104004A00ULL,
    0x00A100208410C206ULL,    0x100012091229800AULL,    0x5008045020010041ULL,    0x0882005004291A02ULL,
    0x0008000100160805ULL,    0x0000060000900112ULL,    0x20263000C829A91CULL,    0x0304040500894022ULL,
};

// The sizes follow from the shifts in fillTable: 64 - 55 = 9 index bits need 512 entries, and 64 -
// 52 = 12 need 4096. A shift and its table size must change together.
alignas(64) Bitboard bishopAttackTable[64][512];
alignas(64) Bitboard rookAttackTable[64][4096];

// Needs exactly one bit set. Multiplying by that bit shifts the constant left, and the top six
// bits then differ for each square: bit 0 gives index 1, whose entry is 0, and bit 63 leaves a
// product of 0, whose entry is 63. An empty argument would also give 63.
int deBruijnScan(Bitboard isolatedBit) {
  return deBruijnIndex[(isolatedBit * 0x07EDD5E59A4E28C2ULL) >> 58];
}

namespace {

// Walks the four directions from the square, adding each square reached and
// stopping after the first occupied one or at the board's edge.
Bitboard walkRays(int square, Bitboard occupancy, const int (&df)[4], const int (&dr)[4]) {
  Bitboard attacks = 0;
  for (int d = 0; d < 4; ++d) {
    int f = fileOf(square) + df[d], r = rankOf(square) + dr[d];
    while (f >= 0 && f < 8 && r >= 0 && r < 8) {
      const Bitboard b = Bitboard(1) << makeSquare(f, r);
      attacks |= b;
      // The blocker is already in the set, whatever its colour, so a side's own pieces count as
      // attacked: from A1 with A3 occupied, north gives A2 and A3.
      if (occupancy & b) break;
      f += df[d];
      r += dr[d];
    }
  }
  return attacks;
}

}  // namespace

Bitboard slowBishopAttacks(int square, Bitboard occupancy) {
  // north-west, north-east, south-east, south-west
  return walkRays(square, occupancy, {-1, 1, 1, -1}, {1, 1, -1, -1});
}

Bitboard slowRookAttacks(int square, Bitboard occupancy) {
  // north, south, east, west
  return walkRays(square, occupancy, {0, 0, 1, -1}, {1, -1, 0, 0});
}

namespace {

template <bool Rook>
void fillTable() {
  for (int s = 0; s < 64; ++s) {
    Bitboard mask = Rook ? rookMask[s] : bishopMask[s];
    int squares[12];
    int n = 0;
    for (Bitboard m = mask; m; m &= m - 1) squares[n++] = deBruijnScan(m & (0 - m));
    // Each i is one subset of the mask, with bit k standing for squares[k]. For a rook on A1, i =
    // 5 picks B1 and D1, and the attack set stored is B1 with A2-A8.
    for (uint32_t i = 0; i < (1u << n); ++i) {
      Bitboard subset = 0;
      for (int k = 0; k < n; ++k)
        if (i & (1u << k)) subset |= Bitboard(1) << squares[k];
      // Subsets that share an index overwrite each other, which does no harm only while their
      // attack sets are equal.
      if (Rook)
        rookAttackTable[s][(subset * rookMagic[s]) >> 52] = slowRookAttacks(s, subset);
      else
        bishopAttackTable[s][(subset * bishopMagic[s]) >> 55] = slowBishopAttacks(s, subset);
    }
  }
}

}  // namespace

// Uses none of the tables initGeometry builds, and a second run writes the same values again.
void initMagicAttacks() {
  fillTable<false>();
  fillTable<true>();
}

// Looks outward from the square as if each piece type stood there, and asks whether a piece of
// that type and side is met. Occupancy is taken as the board stands, so a king not yet lifted from
// its old square still shields the squares behind it from a slider.
bool isAttacked(const Board& board, int square, int by) {
  const Bitboard* p = board.pieces + 8 * by;
  Bitboard occ = board.occupiedAll;
  Bitboard queens = p[Queen];
  if (rookAttacks(square, occ) & (p[Rook] | queens)) return true;
  if (bishopAttacks(square, occ) & (p[Bishop] | queens)) return true;
  if (knightAttacks[square] & p[Knight]) return true;
  // Pawn attacks are not symmetric, so the other colour's table is used: White pawns attack E4
  // from D3 and F3, the squares a Black pawn on E4 would attack.
  if (pawnAttacks[by ^ 1][square] & p[Pawn]) return true;
  return (kingAttacks[square] & p[King]) != 0;
}
