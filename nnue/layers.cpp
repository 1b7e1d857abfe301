#include "nnue/layers.h"

#include <memory>

namespace nnue {

FreshOutput evaluateAfresh(const Network& network, const Board& board, int sideToMove, const Kernels& kernels) {
  // On the heap: a stack of every build may not be aligned as the vector
  // kernels need (a 64-bit Windows program's is aligned to 16 bytes only).
  const auto accumulators = std::make_unique<Accumulator>();
  refresh(network, board, *accumulators, kernels);
  const int pieces = countSquares(board.occupiedAll);
  return {outputOf(network, *accumulators, sideToMove, pieces, kernels), bucketFor(network.buckets, pieces)};
}

}  // namespace nnue
