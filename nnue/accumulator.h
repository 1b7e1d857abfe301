#pragma once
// The hidden layer's values, the accumulators: for each perspective the
// featureBias plus the featureWeights rows of its active features.  They are
// computed afresh for a search's root and then kept up to date move by move:
// a move changes two to four features (features.h), and a child's values are
// its parent's with those rows added and taken off.  There are no king
// buckets, so a king move is updated like any other.
#include <cstdint>

#include "board/position.h"
#include "nnue/features.h"
#include "nnue/kernels.h"
#include "nnue/network.h"

namespace nnue {

struct alignas(64) Accumulator {
  int16_t values[2][hidden];  // by perspective: White's, Black's
};

// The accumulators of a board, computed afresh.
void refresh(const Network& network, const Board& board, Accumulator& out, const Kernels& kernels);
// The accumulators after a move with `changes` from `parent` (out may be parent).
void update(const Network& network, const Accumulator& parent, Accumulator& out, const MoveChanges& changes,
            const Kernels& kernels);

// The accumulators of a line of positions: the root's and one for each move
// made since, in the order the moves are made and taken back.  A search keeps
// one; it holds a record a ply (not one for each of a game's records), so
// that a thread's share stays small.
class AccumulatorStack {
 public:
  // The most moves from the root the stack holds.
  static constexpr int maxPlies = 130;

  explicit AccumulatorStack(const Kernels& kernels = bestKernels()) : kernels_(&kernels) {}

  // The root: the accumulators of `board`, computed afresh.
  void reset(const Network& network, const Board& board) {
    top_ = 0;
    refresh(network, board, entries_[0], *kernels_);
  }
  // After move m (0: the null move) has been made on the board: its
  // accumulators from those of the position before it.  The stack must have
  // room (fewer than maxPlies moves since the root).
  void push(const Network& network, const Board& board, Move m) {
    const Accumulator& parent = entries_[top_];
    ++top_;
    update(network, parent, entries_[top_], changesOf(m, board.castling), *kernels_);
  }
  // After the last move has been taken back.
  void pop() { --top_; }

  // The current position's accumulators, and the moves since the root.
  const Accumulator& current() const { return entries_[top_]; }
  int depth() const { return top_; }
  const Kernels& kernels() const { return *kernels_; }

 private:
  const Kernels* kernels_;
  int top_ = 0;
  Accumulator entries_[maxPlies + 1];
};

}  // namespace nnue
