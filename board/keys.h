#pragma once
// Zobrist hash keys drawn from a 64-bit Mersenne Twister with a fixed seed.
#include "board/types.h"

// MT19937-64 as in its reference implementation (seeding by array, 64-bit
// output with the standard tempering, fall-back seed 5489).
class MersenneTwister64 {
 public:
  void seed(uint64_t s);
  void seedByArray(const uint64_t* key, int length);
  uint64_t next();

 private:
  static constexpr int n = 312;
  uint64_t mt_[n];
  int mti_ = n + 1;
};

extern uint64_t pieceSquareKey[14][64];
extern uint64_t castleKey[16];
extern uint64_t epKey[8];
extern uint64_t sideKey;

void initHashKeys();

struct Game;
// The position key of the game's current position, computed from scratch.
uint64_t computeKey(const Game& game);
