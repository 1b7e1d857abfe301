// Static evaluation speed: full evaluations per second over a fixed set of
// positions, single thread, lazy exit off, and the share of the time that
// pawn-table misses cost.
//
// The positions are every position 2 plies (3 for the endgames) below a dozen
// start positions, collected once as board snapshots; each timed call restores
// a snapshot into one game and evaluates it with the window -100000..100000 and
// lazyEvalOk cleared.  The cost of restoring is timed on its own and taken off;
// each figure is the best of several runs, since the machine may be shared.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "board/geometry.h"
#include "board/move.h"
#include "board/position.h"
#include "eval/eval.h"
#include "eval/see.h"
#include "movegen/movegen.h"

namespace {

struct Snapshot {
  Board board;
  uint64_t pawnKey;
  uint32_t pieceCounts[2];
  int32_t material[2];
  int32_t sideToMove;
  int32_t startNonPawnMaterial;
};

const char* const middleGames[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 1",
    "2kr3r/ppp2ppp/2n1b3/2b1q3/4P3/2NB1N2/PPP2PPP/R2QR1K1 b - - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bqk2r/pp1nbppp/2p1pn2/3p4/2PP4/2NBPN2/PP3PPP/R1BQK2R b KQkq - 0 1",
};
const char* const endgames[] = {
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/5pk1/6p1/2b5/8/1P3B2/P4PPP/6K1 w - - 0 1",
    "4k3/1b6/p7/8/8/8/8/R3K3 w - - 0 1",
    "8/8/3k4/8/2PK4/8/8/8 w - - 0 1",
    "6k1/5p2/6p1/8/3N4/8/5PPP/6K1 w - - 0 1",
};

// Copies the record fields the evaluation reads, from a record into a
// snapshot or back.
template <typename From, typename To>
inline void copyEvaluatedFields(const From& from, To& to) {
  to.pawnKey = from.pawnKey;
  to.pieceCounts[0] = from.pieceCounts[0];
  to.pieceCounts[1] = from.pieceCounts[1];
  to.material[0] = from.material[0];
  to.material[1] = from.material[1];
  to.sideToMove = from.sideToMove;
  to.startNonPawnMaterial = from.startNonPawnMaterial;
}

// Appends the snapshots of the current position and of every position up to
// `depth` legal plies below it.
void collect(Game& game, int depth, std::vector<Snapshot>& out) {
  Snapshot s;
  std::memcpy(&s.board, &game.board, sizeof(Board));
  copyEvaluatedFields(*game.cur, s);
  out.push_back(s);
  if (depth == 0) return;
  Position& p = *game.cur;
  generateLegal(p);
  std::vector<Move> moves;
  for (int i = 0; i < p.moveCount; ++i) moves.push_back(p.moves[i].move);
  for (Move m : moves) {
    makeLegalMove(game, m);
    collect(game, depth - 1, out);
    unmakeMove(game);
  }
}

// Puts a snapshot back into the game's board and current record, lazy exit off.
inline void restore(Game& game, const Snapshot& s) {
  std::memcpy(&game.board, &s.board, sizeof(Board));
  Position& pos = *game.cur;
  copyEvaluatedFields(s, pos);
  pos.lazyEvalOk = false;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main() {
  initTables();
  auto game = std::make_unique<Game>();
  std::vector<Snapshot> positions;
  for (const char* fen : middleGames) {
    if (game->readFen(fen) != 0) return 1;
    collect(*game, 2, positions);
  }
  for (const char* fen : endgames) {
    if (game->readFen(fen) != 0) return 1;
    collect(*game, 3, positions);
  }
  if (game->readFen(middleGames[0]) != 0) return 1;

  PawnStructureTable table(8);
  See see(game->board);
  Eval eval(*game, game->board, table, see);
  const size_t n = positions.size();

  std::vector<uint64_t> keys;
  for (const Snapshot& s : positions) keys.push_back(s.pawnKey);
  std::sort(keys.begin(), keys.end());
  const size_t structures = size_t(std::unique(keys.begin(), keys.end()) - keys.begin());

  using clock = std::chrono::steady_clock;
  long long checksum = 0;

  // Cold pass in collection order: the table starts empty.  Its misses are
  // counted untimed by replaying the same probe/store sequence.
  table.clear();
  size_t coldMisses = 0;
  for (const Snapshot& s : positions)
    if (s.pawnKey == 0 || !table.probe(s.pawnKey)) {
      ++coldMisses;
      table.store(s.pawnKey, 0, 0, 0, 0);
    }

  struct Measure {
    int passes;
    std::function<void()> pass;
    double bestNs = 1e300;  // per position, best run
  };
  enum { Restore, Clear, Cold, Warm, Evict, Miss, Structure };
  std::vector<Measure> measures = {
      // Restoring a snapshot alone.
      {10, [&] {
         for (const Snapshot& s : positions) {
           restore(*game, s);
           checksum += game->cur->pawnKey & 1;
         }
       }},
      // Emptying the table alone (part of the cold pass).
      {1, [&] { table.clear(); }},
      // Cold pass: empty table, collection order.
      {1, [&] {
         table.clear();
         for (const Snapshot& s : positions) {
           restore(*game, s);
           checksum += eval.evaluate(-100000, 100000);
         }
       }},
      // Warm passes (run after a cold pass): every structure is in the table.
      {10, [&] {
         for (const Snapshot& s : positions) {
           restore(*game, s);
           checksum += eval.evaluate(-100000, 100000);
         }
       }},
      // Writing another key into the slot alone.
      {5, [&] {
         for (const Snapshot& s : positions) {
           restore(*game, s);
           table.store(s.pawnKey ^ (uint64_t(1) << 63), 0, 0, 0, 0);
           checksum += game->cur->pawnKey & 1;
         }
       }},
      // Forced misses: another key in the slot before each call.
      {5, [&] {
         for (const Snapshot& s : positions) {
           restore(*game, s);
           table.store(s.pawnKey ^ (uint64_t(1) << 63), 0, 0, 0, 0);
           checksum += eval.evaluate(-100000, 100000);
         }
       }},
      // The structure computation on its own.
      {10, [&] {
         for (const Snapshot& s : positions) {
           PawnTerms t =
               computePawnTerms(s.board.pieces[pieceCode(Pawn, White)], s.board.pieces[pieceCode(Pawn, Black)]);
           checksum += t.mg[0] + t.eg[1] + t.passedFiles[0];
         }
       }},
  };
  // The machine may be shared: the runs of all measurements are interleaved
  // and each keeps its best.
  constexpr int repeats = 9;
  for (int r = 0; r < repeats; ++r)
    for (Measure& m : measures) {
      // The warm and forced-miss runs need the table the cold pass leaves.
      if (&m == &measures[Warm] || &m == &measures[Miss]) {
        table.clear();
        for (const Snapshot& s : positions) {
          restore(*game, s);
          checksum += eval.evaluate(-100000, 100000);
        }
      }
      auto t0 = clock::now();
      for (int p = 0; p < m.passes; ++p) m.pass();
      m.bestNs = std::min(m.bestNs, seconds(t0, clock::now()) * 1e9 / double(n * size_t(m.passes)));
    }
  const double restoreNs = measures[Restore].bestNs;
  const double coldEvalNs = measures[Cold].bestNs - measures[Clear].bestNs - restoreNs;
  const double warmNs = measures[Warm].bestNs - restoreNs;
  const double evictNs = measures[Evict].bestNs - restoreNs;
  const double missNs = measures[Miss].bestNs - restoreNs - evictNs;
  const double structureNs = measures[Structure].bestNs;

  const double missExtra = missNs - warmNs;
  std::printf("eval_bench: static evaluation, single thread, lazy exit off, window -100000..100000\n");
  std::printf("positions: %zu (2 plies below %zu middle games, 3 plies below %zu endgames), %zu pawn structures\n", n,
              sizeof(middleGames) / sizeof(middleGames[0]), sizeof(endgames) / sizeof(endgames[0]), structures);
  std::printf("snapshot restore: %.1f ns per position (taken off every figure below)\n", restoreNs);
  std::printf("warm table (all hits): %.1f ns per evaluation, %.0f evaluations per second\n", warmNs, 1e9 / warmNs);
  std::printf("forced misses (every call misses): %.1f ns per evaluation, %.0f evaluations per second\n", missNs,
              1e9 / missNs);
  std::printf("structure terms alone: %.1f ns per computation\n", structureNs);
  std::printf("cost of one miss (forced - warm): %.1f ns\n", missExtra);
  std::printf("share of time in misses when every call misses: %.1f%%\n", 100.0 * missExtra / missNs);
  std::printf("cold pass (empty 8 MB table, collection order): %zu misses in %zu calls (%.1f%%), %.1f ns per evaluation\n",
              coldMisses, n, 100.0 * double(coldMisses) / double(n), coldEvalNs);
  std::printf("share of cold-pass time in misses (misses x miss cost / time): %.1f%%\n",
              100.0 * double(coldMisses) * missExtra / (coldEvalNs * double(n)));
  std::printf("method: miss cost = time per call with a different key written into the slot before each call minus\n"
              "        the warm-table time; that store, the snapshot restore and the table clear are timed alone and\n"
              "        removed; every figure is the best of %d runs\n",
              repeats);
  std::printf("checksum %lld\n", checksum);
  return 0;
}
