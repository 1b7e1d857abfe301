#pragma once
// Static exchange evaluation: the material outcome of the captures on one
// square, each side recapturing with its least valuable piece and stopping
// when going on loses.  The move itself is played on the real board (and
// taken back); the captures that follow it only empty squares of an
// occupancy, which gives the same exchange as playing them on the board:
// sliders behind a capturer join in, and a capture that leaves the
// capturer's king attacked is not made.
#include "board/position.h"

// Aligned to a cache line, so that the objects of different search threads
// never share one.
class alignas(64) See {
 public:
  static constexpr int illegalMove = -5000;

  explicit See(Board& board) : board_(board) {}

  // The exchange value of a move not yet made, from the mover's view;
  // illegalMove when the move leaves the mover's king attacked.
  int see(Move m);
  // The same for a move the caller has already made (and found legal).
  int seeMade(Move m);
  // The value for the side that made the last capture, with `target` (the
  // piece code now on `square`) worth `gain`, and `side` to capture next.
  int exchange(int gain, int target, int square, int side);

 private:
  void prepare();
  int exchangeOn(int gain, int target, int square, int side, Bitboard occ);
  bool attackedAfter(int k, int by, Bitboard occ, Bitboard square) const;

  Bitboard candidates_[2] = {0, 0};
  int stage_[2] = {0, 0};
  Board& board_;
};
