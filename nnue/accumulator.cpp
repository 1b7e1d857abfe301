#include "nnue/accumulator.h"

namespace nnue {

void refresh(const Network& network, const Board& board, Accumulator& out, const Kernels& kernels) {
  for (int perspective = White; perspective <= Black; ++perspective) {
    int16_t* values = out.values[perspective];
    kernels.update(values, network.featureBias, nullptr, 0, nullptr, 0);
    // The pieces' rows two at a time.
    const int16_t* rows[2];
    int count = 0;
    for (Bitboard pieces = board.occupiedAll; pieces;) {
      const int square = popLowest(pieces);
      rows[count++] = network.featureWeights[featureIndex(perspective, board.pieceOn[square], square)];
      if (count == 2) {
        kernels.update(values, values, rows, 2, nullptr, 0);
        count = 0;
      }
    }
    if (count != 0) kernels.update(values, values, rows, count, nullptr, 0);
  }
}

void update(const Network& network, const Accumulator& parent, Accumulator& out, const MoveChanges& changes,
            const Kernels& kernels) {
  for (int perspective = White; perspective <= Black; ++perspective) {
    const int16_t* added[2];
    const int16_t* removed[2];
    for (int i = 0; i < changes.addedCount; ++i)
      added[i] = network.featureWeights[featureIndex(perspective, changes.added[i].piece, changes.added[i].square)];
    for (int i = 0; i < changes.removedCount; ++i)
      removed[i] =
          network.featureWeights[featureIndex(perspective, changes.removed[i].piece, changes.removed[i].square)];
    kernels.update(out.values[perspective], parent.values[perspective], added, changes.addedCount, removed,
                   changes.removedCount);
  }
}

}  // namespace nnue
