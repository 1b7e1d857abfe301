#pragma once
// Leaf counts of the legal move tree: the "perft" and "divide" commands.
#include <cstdint>

#include "movegen/movegen.h"

struct Game;

class Perft {
 public:
  explicit Perft(Game& game) : game_(game) {}

  // Adds the number of leaf positions `depth` plies below the current
  // position to `count`.
  void perft(int depth, uint64_t& count);
  uint64_t count(int depth) {
    uint64_t n = 0;
    perft(depth, n);
    return n;
  }

  void perftTable(int maxDepth = 6);  // the "perft" command
  void divide(int depth = 5);         // the "divide" command

 private:
  Game& game_;
  int genMode_ = genLegal;  // the leaves counted are those of the legal tree
};
