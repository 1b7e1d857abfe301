#pragma once
// The output layer: the clipped accumulators of the side to move and of the
// other side against the weights of the position's bucket, in centipawns for
// the side to move.
#include <cstdint>

#include "board/position.h"
#include "nnue/accumulator.h"
#include "nnue/kernels.h"
#include "nnue/network.h"

namespace nnue {

// The engine holds the network's scores within plus or minus scoreLimit,
// far inside the scores of positions the endgame tables or a mate decide.
inline constexpr int scoreLimit = 20000;

// The network's output for the position of `accumulators` with `sideToMove`
// to move and `pieces` pieces on the board (kings included): the sum of the
// layer, wrapping in int32, scaled to centipawns (truncated toward zero).
inline int outputOf(const Network& network, const Accumulator& accumulators, int sideToMove, int pieces,
                    const Kernels& kernels) {
  const int bucket = bucketFor(network.buckets, pieces);
  const uint32_t sum = uint32_t(kernels.output(accumulators.values[sideToMove], accumulators.values[sideToMove ^ 1],
                                               network.outputWeights[bucket])) +
                       uint32_t(network.outputBias[bucket]);
  return int(int64_t(int32_t(sum)) * outputScale / (activationLimit * outputWeightScale));
}

// The same held within plus or minus scoreLimit: the score the engine uses.
inline int scoreOf(const Network& network, const Accumulator& accumulators, int sideToMove, int pieces,
                   const Kernels& kernels) {
  const int s = outputOf(network, accumulators, sideToMove, pieces, kernels);
  return s > scoreLimit ? scoreLimit : s < -scoreLimit ? -scoreLimit : s;
}

// The output for a board with `sideToMove` to move, its accumulators
// computed afresh, and its bucket.
struct FreshOutput {
  int output;
  int bucket;
};
FreshOutput evaluateAfresh(const Network& network, const Board& board, int sideToMove,
                           const Kernels& kernels = bestKernels());

}  // namespace nnue
