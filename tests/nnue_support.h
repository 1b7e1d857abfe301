#pragma once
// Networks for the tests: random weights of a chosen spread, and the material
// network (the construction of nnue/networks/material.py).
#include <memory>
#include <random>

#include "board/types.h"
#include "nnue/network.h"

// A network of `buckets` buckets with weights drawn evenly from plus or minus
// the given sizes (32767: the whole int16 range).
inline std::unique_ptr<nnue::Network> randomNetwork(uint32_t seed, int buckets, int featureSize = 400,
                                                    int outputSize = 120, int biasSize = 100000) {
  std::mt19937 random(seed);
  auto draw = [&](int size) { return int(int64_t(random() % (2 * uint64_t(size) + 1)) - size); };
  auto network = std::make_unique<nnue::Network>();
  for (auto& row : network->featureWeights)
    for (int16_t& w : row) w = int16_t(draw(featureSize));
  for (int16_t& b : network->featureBias) b = int16_t(draw(featureSize));
  for (int bucket = 0; bucket < nnue::maxBuckets; ++bucket) {
    for (int16_t& w : network->outputWeights[bucket]) w = bucket < buckets ? int16_t(draw(outputSize)) : 0;
    network->outputBias[bucket] = bucket < buckets ? draw(biasSize) : 0;
  }
  network->buckets = buckets;
  return network;
}

// The material network: each piece type has hidden values that count the
// perspective's own pieces of the type, 24 a piece, weighed in the output so
// that the score is the material balance for the side to move at the
// engine's piece values.
inline std::unique_ptr<nnue::Network> materialNetwork() {
  auto network = std::make_unique<nnue::Network>();  // zeroed
  network->buckets = 1;
  constexpr int perPiece = 24, largestWeight = 506;
  int n = 0;
  for (int type = Pawn; type <= Queen; ++type) {
    int total = pieceValue[type] * nnue::activationLimit * nnue::outputWeightScale / (perPiece * nnue::outputScale);
    while (total > 0) {
      const int weight = total < largestWeight ? total : largestWeight;
      for (int square = 0; square < 64; ++square) network->featureWeights[64 * type + square][n] = perPiece;
      network->outputWeights[0][n] = int16_t(weight);
      network->outputWeights[0][nnue::hidden + n] = int16_t(-weight);
      total -= weight;
      ++n;
    }
  }
  return network;
}
