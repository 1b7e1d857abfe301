/*
 * Computes the hidden-layer values of both perspectives, from every piece on a board or from a
 * parent's values and one move's changes. Both ways gather weight rows, White's group before
 * Black's, for the kernel matching the number of rows added and removed.
 */
#include "nnue/accumulator.h"

#include <cstring>

namespace nnue {

void refresh(const Network& network, const Board& board, Accumulator& out, const Kernels& kernels) {
  for (int16_t* values : out.values) std::memcpy(values, network.featureBias, sizeof network.featureBias);
  // The pieces' rows two at a time: White's, then Black's.
  const int16_t* rows[4];
  int count = 0;
  auto add = [&] {
    // A lone last piece has its Black row in rows[2], but the one-row kernel reads it right after
    // White's, from rows[1].
    if (count == 1) rows[1] = rows[2];
    kernels.update[count][0](out.values[0], out.values[0], rows);
    count = 0;
  };
  for (Bitboard pieces = board.occupiedAll; pieces;) {
    const int square = popLowest(pieces);
    const int piece = board.pieceOn[square];
    rows[count] = network.featureWeights[featureIndex(White, piece, square)];
    rows[count + 2] = network.featureWeights[featureIndex(Black, piece, square)];
    if (++count == 2) add();
  }
  if (count != 0) add();
}

void update(const Network& network, const Accumulator& parent, Accumulator& out, const MoveChanges& changes,
            const Kernels& kernels) {
  // Each perspective's added rows, then its removed ones.
  const int16_t* rows[8];
  int n = 0;
  for (int perspective = White; perspective <= Black; ++perspective) {
    for (int i = 0; i < changes.addedCount; ++i)
      rows[n++] = network.featureWeights[featureIndex(perspective, changes.added[i].piece, changes.added[i].square)];
    for (int i = 0; i < changes.removedCount; ++i)
      rows[n++] =
          network.featureWeights[featureIndex(perspective, changes.removed[i].piece, changes.removed[i].square)];
  }
  // A plain capture adds one row and removes two, so update[1][2] reads six rows; a null move
  // takes update[0][0], which copies the parent.
  kernels.update[changes.addedCount][changes.removedCount](out.values[0], parent.values[0], rows);
}

}  // namespace nnue
