/*
 * Draws the random numbers that identify positions and combines them by XOR. initHashKeys seeds a
 * local generator from a fixed array and fills the global key tables from it, so a repeated call
 * gives the same keys. computeKey then XORs the entries for the pieces, the castling rights, the
 * en-passant file and the side to move. Game::readFen applies the same castling, en-passant and
 * side keys to its stored key, so the two must change together.
 */
#include "board/keys.h"

#include "board/position.h"

uint64_t pieceSquareKey[14][64];
uint64_t castleKey[16];
uint64_t epKey[8];
uint64_t sideKey;

namespace {
constexpr int mtM = 156;
constexpr uint64_t matrixA = 0xB5026F5AA96619E9ULL;
constexpr uint64_t upperMask = 0xFFFFFFFF80000000ULL;
constexpr uint64_t lowerMask = 0x7FFFFFFFULL;
}  // namespace

void MersenneTwister64::seed(uint64_t s) {
  mt_[0] = s;
  // The member itself is the counter, so it ends at n and the first next() renews the whole state
  // before giving a number.
  for (mti_ = 1; mti_ < n; ++mti_)
    mt_[mti_] = 6364136223846793005ULL * (mt_[mti_ - 1] ^ (mt_[mti_ - 1] >> 62)) + uint64_t(mti_);
}

void MersenneTwister64::seedByArray(const uint64_t* key, int length) {
  seed(19650218ULL);
  int i = 1, j = 0;
  for (int k = (n > length ? n : length); k; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 62)) * 3935559000370003845ULL)) + key[j] + uint64_t(j);
    ++i;
    ++j;
    if (i >= n) {
      // Slot 0 takes the last word so that the chain through mt_[i - 1] continues from it when i
      // returns to 1.
      mt_[0] = mt_[n - 1];
      i = 1;
    }
    if (j >= length) j = 0;
  }
  for (int k = n - 1; k; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 62)) * 2862933555777941757ULL)) - uint64_t(i);
    ++i;
    if (i >= n) {
      mt_[0] = mt_[n - 1];
      i = 1;
    }
  }
  mt_[0] = 1ULL << 63;
}

uint64_t MersenneTwister64::next() {
  static const uint64_t mag01[2] = {0ULL, matrixA};
  uint64_t x;
  if (mti_ >= n) {
    if (mti_ == n + 1) seed(5489ULL);
    int i;
    for (i = 0; i < n - mtM; ++i) {
      x = (mt_[i] & upperMask) | (mt_[i + 1] & lowerMask);
      mt_[i] = mt_[i + mtM] ^ (x >> 1) ^ mag01[int(x & 1ULL)];
    }
    // From 156 on, the word 156 places ahead wraps round to i - 156, which the loop above has
    // already renewed.
    for (; i < n - 1; ++i) {
      x = (mt_[i] & upperMask) | (mt_[i + 1] & lowerMask);
      mt_[i] = mt_[i + (mtM - n)] ^ (x >> 1) ^ mag01[int(x & 1ULL)];
    }
    x = (mt_[n - 1] & upperMask) | (mt_[0] & lowerMask);
    mt_[n - 1] = mt_[mtM - 1] ^ (x >> 1) ^ mag01[int(x & 1ULL)];
    mti_ = 0;
  }
  x = mt_[mti_++];
  x ^= (x >> 29) & 0x5555555555555555ULL;
  x ^= (x << 17) & 0x71D67FFFEDA60000ULL;
  x ^= (x << 37) & 0xFFF7EEE000000000ULL;
  x ^= (x >> 43);
  return x;
}

void initHashKeys() {
  static const uint64_t seedArray[4] = {0x12345ULL, 0x23456ULL, 0x34567ULL, 0x45678ULL};
  MersenneTwister64 rng;
  rng.seedByArray(seedArray, 4);
  // The order of the draws decides every key. Rows 6 and 7, between the two colours' piece codes,
  // get none.
  for (int type = Pawn; type <= King; ++type)
    for (int s = 0; s < 64; ++s) {
      pieceSquareKey[type][s] = rng.next();
      pieceSquareKey[type + 8][s] = rng.next();
    }
  for (auto& k : castleKey) k = rng.next();
  for (auto& k : epKey) k = rng.next();
  sideKey = rng.next();
}

uint64_t computeKey(const Game& game) {
  const Board& board = game.board;
  const Position& pos = *game.cur;
  uint64_t key = 0;
  for (int type = Pawn; type <= King; ++type)
    for (int colour = White; colour <= Black; ++colour)
      for (Bitboard b = board.pieces[type + 8 * colour]; b; b &= b - 1)
        key ^= pieceSquareKey[type + 8 * colour][lowestSquare(b)];
  key ^= castleKey[pos.castlingRights];
  if (pos.enPassant) key ^= epKey[lowestSquare(pos.enPassant) & 7];
  if (pos.sideToMove == Black) key ^= sideKey;
  return key;
}
