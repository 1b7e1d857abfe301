// Network files: the reader on bytes from the input.  The input's first byte
// chooses: bit 0 clear, the rest of the input is the file; bit 0 set, the
// file is the built-in network's, with the rest of the input read as patches
// of five bytes (a 32-bit offset, taken modulo the file's size, and the byte
// written there), then, with bit 1, cut or lengthened to the size the first
// patch's offset gives (up to 16 bytes beyond the file), and with bit 2 its
// checksum made right again, so that damaged contents get past the checksum.
// A refused file must leave the network as it was and give a reason; an
// accepted one must have its architecture's size and evaluate positions alike
// with every kernel set, afresh and move by move, its scores within the limit.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "board/geometry.h"
#include "board/move.h"
#include "board/position.h"
#include "fuzz_support.h"
#include "movegen/movegen.h"
#include "nnue/accumulator.h"
#include "nnue/builtin.h"
#include "nnue/format.h"
#include "nnue/kernels.h"
#include "nnue/layers.h"

namespace {

using fuzz::check;

struct Setup {
  std::vector<uint8_t> builtIn;
  std::unique_ptr<nnue::Network> kept = std::make_unique<nnue::Network>();
  std::unique_ptr<nnue::Network> target = std::make_unique<nnue::Network>();
  std::unique_ptr<Game> game;
  std::unique_ptr<nnue::AccumulatorStack> stack = std::make_unique<nnue::AccumulatorStack>();
  std::unique_ptr<nnue::Accumulator> fresh = std::make_unique<nnue::Accumulator>();
  std::vector<nnue::KernelSet> sets;

  Setup() {
    initTables();
    game = std::make_unique<Game>();
    const nnue::BuiltInFile file = nnue::builtInFile();
    builtIn.assign(file.data, file.data + file.size);
    check(nnue::readNetwork(builtIn.data(), builtIn.size(), *kept).ok(), "the built-in network is read");
    for (nnue::KernelSet set : {nnue::KernelSet::plain, nnue::KernelSet::sse2, nnue::KernelSet::avx2})
      if (nnue::kernelsAvailable(set)) sets.push_back(set);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool sameNetwork(const nnue::Network& a, const nnue::Network& b) {
  return std::memcmp(a.featureWeights, b.featureWeights, sizeof a.featureWeights) == 0 &&
         std::memcmp(a.featureBias, b.featureBias, sizeof a.featureBias) == 0 &&
         std::memcmp(a.outputWeights, b.outputWeights, sizeof a.outputWeights) == 0 &&
         std::memcmp(a.outputBias, b.outputBias, sizeof a.outputBias) == 0 && a.buckets == b.buckets;
}

std::vector<uint8_t> fileOf(const uint8_t* data, size_t size) {
  const Setup& s = setup();
  if (size == 0 || !(data[0] & 1)) return std::vector<uint8_t>(data + (size ? 1 : 0), data + size);
  std::vector<uint8_t> file = s.builtIn;
  for (size_t at = 1; at + 5 <= size; at += 5) file[readU32(data + at) % file.size()] = data[at + 4];
  if ((data[0] & 2) && size >= 5) file.resize(readU32(data + 1) % (s.builtIn.size() + 17));
  if ((data[0] & 4) && file.size() >= 4) {
    const uint32_t sum = nnue::checksumOf(file.data(), file.size() - 4);
    for (int i = 0; i < 4; ++i) file[file.size() - 4 + size_t(i)] = uint8_t(sum >> (8 * i));
  }
  return file;
}

// Scores of an accepted network: alike with every kernel set, and move by
// move as afresh, along a few moves of each position.
void evaluate(const nnue::Network& network) {
  Setup& s = setup();
  static const char* const fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
      "4k3/8/8/8/8/8/8/4K3 w - - 0 1",
  };
  for (const char* fen : fens) {
    check(s.game->readFen(fen) == 0, "the position is read");
    s.stack->reset(network, s.game->board);
    for (int ply = 0; ply < 4; ++ply) {
      const Board& board = s.game->board;
      const int us = s.game->cur->sideToMove;
      const int pieces = countSquares(board.occupiedAll);
      const nnue::FreshOutput first = nnue::evaluateAfresh(network, board, us, nnue::kernelsOf(s.sets[0]));
      for (nnue::KernelSet set : s.sets) {
        const nnue::FreshOutput other = nnue::evaluateAfresh(network, board, us, nnue::kernelsOf(set));
        check(other.output == first.output && other.bucket == first.bucket, "every kernel set scores alike");
      }
      nnue::refresh(network, board, *s.fresh, nnue::kernelsOf(nnue::KernelSet::plain));
      check(std::memcmp(s.fresh->values, s.stack->current().values, sizeof s.fresh->values) == 0,
            "the accumulators move by move equal those afresh");
      const int held = nnue::scoreOf(network, s.stack->current(), us, pieces, s.stack->kernels());
      check(held >= -nnue::scoreLimit && held <= nnue::scoreLimit, "the score is held within the limit");
      Position& pos = *s.game->cur;
      generateLegal(pos);
      if (pos.moveCount == 0) break;
      const Move m = pos.moves[ply % pos.moveCount].move;
      check(makeMove(*s.game, m), "a legal move is made");
      s.stack->push(network, s.game->board, m);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& s = setup();
  const std::vector<uint8_t> file = fileOf(data, size);
  *s.target = *s.kept;
  const nnue::ReadResult result = nnue::readNetwork(file.data(), file.size(), *s.target);
  check(!nnue::describe(result).empty(), "a verdict has a reason");
  if (!result.ok()) {
    check(sameNetwork(*s.target, *s.kept), "a refused file leaves the network as it was");
    return 0;
  }
  check(file.size() == nnue::fileSizeFor(s.target->buckets), "an accepted file has its architecture's size");
  evaluate(*s.target);
  return 0;
}
