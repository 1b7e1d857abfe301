#pragma once
// Leaf counts of the legal move tree: the "perft" and "divide" commands.
#include <cstdint>
#include <functional>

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

  // Counts the leaves `depth` plies below each legal root move in turn (at
  // least one ply), handing each move's text and count to `counted` as soon
  // as it is known.  `keepGoing`, when given, is asked every few thousand
  // positions whether to go on: once it says no, the count ends with the
  // moves counted so far.  Returns their total.
  using MoveCounted = std::function<void(const char* move, uint64_t leaves)>;
  uint64_t divideEach(int depth, const MoveCounted& counted, const std::function<bool()>& keepGoing = nullptr);

 private:
  // How many inner positions pass between two questions to keepGoing.
  static constexpr uint32_t checkInterval = 4096;

  Game& game_;
  int genMode_ = genLegal;  // the leaves counted are those of the legal tree
  const std::function<bool()>* keepGoing_ = nullptr;
  uint32_t sinceCheck_ = 0;
  bool stopped_ = false;
};
