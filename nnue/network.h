#pragma once
// The network's architecture and its weights as the engine computes with
// them: 768 inputs per perspective (features.h), one hidden layer of `hidden`
// values per perspective with the same weights for both (the accumulator,
// accumulator.h), clipped ReLU, and an output layer of one or eight buckets
// chosen by the number of pieces on the board (layers.h).  Integers
// throughout, so that every build computes the same numbers:
//
//   accumulator (int16, wrapping) = featureBias + the featureWeights rows of
//                                   the perspective's active features
//   a = clamp(accumulator, 0, activationLimit)
//   sum (int32, wrapping) = outputWeights[bucket] . (a of the side to move,
//                           a of the other side) + outputBias[bucket]
//   score = sum * outputScale / (activationLimit * outputWeightScale),
//           truncated toward zero: centipawns for the side to move
//
// The file that holds a network is described in format.h.
#include <cstdint>

namespace nnue {

// Inputs per perspective: colour (own, other) x piece type x square.
inline constexpr int inputs = 768;
// Values per perspective in the hidden layer.
inline constexpr int hidden = 256;
// The most output buckets a network has; a network has 1 or maxBuckets.
inline constexpr int maxBuckets = 8;
// Quantisation: the first layer's weights and the clipped ReLU's ceiling in
// units of 1/activationLimit, the output weights in 1/outputWeightScale, and
// centipawns per unit of the output.
inline constexpr int activationLimit = 255;
inline constexpr int outputWeightScale = 256;
inline constexpr int outputScale = 400;

static_assert(hidden % 16 == 0, "the kernels work through the hidden layer 16 values at a time");

// A network's weights.  Each row starts on a cache line, so that the vector
// kernels read them with aligned loads.
struct alignas(64) Network {
  int16_t featureWeights[inputs][hidden];  // by feature: the hidden values it adds
  int16_t featureBias[hidden];
  // By bucket: the side to move's hidden values' weights first, then the other side's.
  alignas(64) int16_t outputWeights[maxBuckets][2 * hidden];
  int32_t outputBias[maxBuckets];
  int32_t buckets;  // 1 or maxBuckets; the rows beyond are unused
};

// The output bucket of a position with `pieces` pieces on the board, kings
// included (2 to 32): the pieces split evenly over the buckets.
constexpr int bucketFor(int buckets, int pieces) {
  const int bucket = ((pieces < 2 ? 0 : pieces - 2) * buckets) / 32;
  return bucket < buckets - 1 ? bucket : buckets - 1;
}

}  // namespace nnue
