// The network's costs per call, by kernel set (plain, SSE2, AVX2, those the
// processor has), single thread: the accumulator update of a move (both
// perspectives, from the parent's accumulators, as the search makes it), the
// output layer, a refresh from the board; and, over the same positions, a
// whole static score with the network (update, output layer and the endgame
// rules) beside the evaluation's (eval/, its pawn table warm), each less the
// cost of making and taking back the move, timed alone.
//
// The positions: every legal move of the positions of the time-to-depth set
// and a few endgames.  Each figure is the best of several runs, since the
// machine may be shared.
//
// Usage: build/release/benchmarks/nnue_bench [NETWORK-FILE]  (default: the built-in network)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "board/geometry.h"
#include "board/move.h"
#include "board/position.h"
#include "eval/eval.h"
#include "eval/pawntable.h"
#include "eval/see.h"
#include "movegen/movegen.h"
#include "nnue/accumulator.h"
#include "nnue/builtin.h"
#include "nnue/format.h"
#include "nnue/kernels.h"
#include "nnue/layers.h"
#include "tools/ttd.h"

namespace {

const char* const endgames[] = {
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/5pk1/6p1/2b5/8/1P3B2/P4PPP/6K1 w - - 0 1",
    "4k3/1b6/p7/8/8/8/8/R3K3 w - - 0 1",
    "6k1/5p2/6p1/8/3N4/8/5PPP/6K1 w - - 0 1",
};

struct Root {
  std::unique_ptr<Game> game;
  std::vector<Move> moves;
};

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  initTables();
  auto network = std::make_unique<nnue::Network>();
  const nnue::BuiltInFile builtIn = nnue::builtInFile();
  const nnue::ReadResult read = argc > 1 ? nnue::loadNetwork(argv[1], *network)
                                         : nnue::readNetwork(builtIn.data, builtIn.size, *network);
  if (!read.ok()) {
    std::fprintf(stderr, "nnue_bench: the network %s\n", nnue::describe(read).c_str());
    return 1;
  }

  std::vector<Root> roots;
  auto addRoot = [&](const char* fen) {
    Root root{std::make_unique<Game>(), {}};
    if (root.game->readFen(fen) != 0) return;
    Position& pos = *root.game->cur;
    generateLegal(pos);
    for (int i = 0; i < pos.moveCount; ++i) root.moves.push_back(pos.moves[i].move);
    roots.push_back(std::move(root));
  };
  for (int i = 0; i < TimeToDepth::positionCount; ++i) addRoot(TimeToDepth::positions[i]);
  for (const char* fen : endgames) addRoot(fen);
  size_t children = 0;
  for (const Root& r : roots) children += r.moves.size();

  using clock = std::chrono::steady_clock;
  long long checksum = 0;
  constexpr int repeats = 15, passes = 20;
  // Runs `pass` (over every child position) repeats x passes times and gives
  // its best time per child in nanoseconds.
  auto best = [&](const std::function<void()>& pass) {
    double ns = 1e300;
    for (int r = 0; r < repeats; ++r) {
      const auto t0 = clock::now();
      for (int p = 0; p < passes; ++p) pass();
      ns = std::min(ns, seconds(t0, clock::now()) * 1e9 / double(children * passes));
    }
    return ns;
  };

  // Making and taking back the moves alone.
  const double makeNs = best([&] {
    for (Root& r : roots)
      for (Move m : r.moves) {
        makeLegalMove(*r.game, m);
        checksum += r.game->cur->rule50;
        unmakeMove(*r.game);
      }
  });

  std::printf("nnue_bench: the network's costs per call, single thread, %zu positions (the legal moves of %zu)\n",
              children, roots.size());
  std::printf("network: %s, %d output bucket%s\n", argc > 1 ? argv[1] : builtIn.name, network->buckets,
              network->buckets == 1 ? "" : "s");
  std::printf("%-8s %12s %12s %12s %14s\n", "kernels", "update ns", "output ns", "refresh ns", "static score ns");
  PawnStructureTable pawnTable(8);
  for (nnue::KernelSet set : {nnue::KernelSet::plain, nnue::KernelSet::sse2, nnue::KernelSet::avx2}) {
    if (!nnue::kernelsAvailable(set)) continue;
    const nnue::Kernels& kernels = nnue::kernelsOf(set);
    auto stack = std::make_unique<nnue::AccumulatorStack>(kernels);
    // The update: a child's accumulators from its parent's.
    const double updateNs = best([&] {
      for (Root& r : roots) {
        stack->reset(*network, r.game->board);
        for (Move m : r.moves) {
          makeLegalMove(*r.game, m);
          stack->push(*network, r.game->board, m);
          checksum += stack->current().values[0][0];
          stack->pop();
          unmakeMove(*r.game);
        }
      }
    }) - makeNs;
    // The output layer, on the children's accumulators.
    std::vector<nnue::Accumulator> accumulators;
    std::vector<int> sides, pieces;
    for (Root& r : roots) {
      stack->reset(*network, r.game->board);
      for (Move m : r.moves) {
        makeLegalMove(*r.game, m);
        stack->push(*network, r.game->board, m);
        accumulators.push_back(stack->current());
        sides.push_back(r.game->cur->sideToMove);
        pieces.push_back(countSquares(r.game->board.occupiedAll));
        stack->pop();
        unmakeMove(*r.game);
      }
    }
    const double outputNs = best([&] {
      for (size_t i = 0; i < accumulators.size(); ++i)
        checksum += nnue::scoreOf(*network, accumulators[i], sides[i], pieces[i], kernels);
    });
    // A refresh from the board.
    const double refreshNs = best([&] {
      for (Root& r : roots)
        for (Move m : r.moves) {
          makeLegalMove(*r.game, m);
          stack->reset(*network, r.game->board);
          checksum += stack->current().values[1][1];
          unmakeMove(*r.game);
        }
    }) - makeNs;
    // The search's static score with the network: update, output layer, endgame rules.
    const double scoreNs = best([&] {
      for (Root& r : roots) {
        See see(r.game->board);
        Eval eval(*r.game, r.game->board, pawnTable, see);
        stack->reset(*network, r.game->board);
        for (Move m : r.moves) {
          makeLegalMove(*r.game, m);
          stack->push(*network, r.game->board, m);
          checksum += eval.endgameRules(nnue::scoreOf(*network, stack->current(), r.game->cur->sideToMove,
                                                      countSquares(r.game->board.occupiedAll), kernels));
          stack->pop();
          unmakeMove(*r.game);
        }
      }
    }) - makeNs;
    std::printf("%-8s %12.1f %12.1f %12.1f %14.1f\n", kernels.name, updateNs, outputNs, refreshNs, scoreNs);
  }
  // The evaluation's static score over the same positions, the pawn table warm.
  const double evalNs = best([&] {
    for (Root& r : roots) {
      See see(r.game->board);
      Eval eval(*r.game, r.game->board, pawnTable, see);
      for (Move m : r.moves) {
        makeLegalMove(*r.game, m);
        r.game->cur->lazyEvalOk = false;
        checksum += eval.evaluate(-100000, 100000);
        unmakeMove(*r.game);
      }
    }
  }) - makeNs;
  std::printf("the evaluation (eval/, lazy exit off): %.1f ns a static score\n", evalNs);
  std::printf("making and taking back a move, %.1f ns, is taken off the update, refresh and static score figures;\n"
              "every figure is the best of %d runs of %d passes\n",
              makeNs, repeats, passes);
  std::printf("checksum %lld\n", checksum);
  return 0;
}
