#include <algorithm>

#include "engine_support.h"
#include "search/helpers.h"
#include "search/shared.h"
#include "table_probe.h"

namespace {

const char* middlegame = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";

struct Result {
  uint64_t nodes;  // the count of all threads
  uint64_t own;    // the main search's own nodes
  Move best;
  int pvLength;
};

Result searchWith(int threads, int depth) {
  Engine engine(middlegame);
  HelperThreads helpers(engine.table, engine.pawnTable);
  helpers.start(threads, *engine.game, *engine.search);
  EXPECT_EQ(helpers.active(), threads - 1);
  testing::internal::CaptureStdout();
  const SearchResult& result = engine.iterate(depthLimits(depth));
  const std::string out = testing::internal::GetCapturedStdout();
  const uint64_t nodes = result.nodes;
  helpers.stop();
  EXPECT_EQ(helpers.active(), 0);
  // Only the main search reports: one line per improvement, depths rising.
  int last = 0;
  for (size_t at = out.find("info depth "); at != std::string::npos; at = out.find("info depth ", at + 1)) {
    const int d = std::atoi(out.c_str() + at + 11);
    EXPECT_GE(d, last);
    last = d;
  }
  EXPECT_EQ(last, depth);
  EXPECT_EQ(engine.game->curIndex(), 0);
  return {nodes, engine.probe().ownNodes(), result.best, result.length};
}

TEST(Threads, OneThreadIsTheSingleThreadedSearch) {
  const Result a = searchWith(1, 7);
  const Result b = searchWith(1, 7);
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.best, b.best);
  EXPECT_GT(a.pvLength, 0);
}

TEST(Threads, FourThreadsCountEveryThreadsNodes) {
  const Result single = searchWith(1, 8);
  EXPECT_EQ(single.nodes, single.own + 1);  // the count starts at 1
  const Result four = searchWith(4, 9);
  EXPECT_GT(four.nodes, four.own + 1);  // the helpers' nodes are in the count
  EXPECT_NE(four.best, 0u);
}

TEST(Threads, AStopBeforeTheHelpersStartStillEndsThem) {
  Engine engine(middlegame);
  HelperThreads helpers(engine.table, engine.pawnTable);
  for (int i = 0; i < 5; ++i) {
    helpers.start(4, *engine.game, *engine.search);
    helpers.stop();  // returns only when every helper has finished
    EXPECT_EQ(helpers.active(), 0);
  }
  helpers.start(9, *engine.game, *engine.search);
  EXPECT_EQ(helpers.active(), 8);
}

// The helpers (threads and objects) serve one search after another: each
// search starts its helpers on the position and the thread count it is given,
// more or fewer than the search before.
TEST(Threads, HelpersServeSearchesOfOtherPositionsAndCounts) {
  struct Case {
    int threads;
    const char* fen;
  };
  const Case cases[] = {
      {4, middlegame},
      {2, "8/5k2/8/8/3K4/8/4P3/8 w - - 0 1"},
      {4, "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"},  // mate in one: Rd8
      {3, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"},
      {1, middlegame},
      {16, "8/5k2/8/8/3K4/8/4P3/8 w - - 0 1"},
      {4, "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"},
      {16, middlegame},
      {64, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"},
      {2, middlegame},
  };
  Engine engine(middlegame);
  HelperThreads helpers(engine.table, engine.pawnTable);
  helpers.reserve(4);
  for (const Case& c : cases) {
    ASSERT_EQ(engine.game->readFen(c.fen), 0) << c.fen;
    const std::vector<std::string> legal = listOf(*engine.game, genLegal);
    engine.table.clear();
    helpers.start(c.threads, *engine.game, *engine.search);
    EXPECT_EQ(helpers.active(), c.threads - 1) << c.fen;
    testing::internal::CaptureStdout();
    const SearchResult& result = engine.iterate(depthLimits(6));
    testing::internal::GetCapturedStdout();
    helpers.stop();
    EXPECT_EQ(helpers.active(), 0);
    ASSERT_GT(engine.game->cur->pvLength, 0) << c.fen;
    ASSERT_EQ(result.length, engine.game->cur->pvLength) << c.fen;
    const std::string best = textOf(result.best);
    EXPECT_NE(std::find(legal.begin(), legal.end(), best), legal.end()) << c.fen << ": " << best;
    if (c.fen[0] == '6') {
      EXPECT_EQ(best, "d1d8");
    }
  }
}

TEST(Threads, InfiniteSearchStopsWithItsHelpers) {
  for (const int threads : {4, 64}) {
    Engine engine(middlegame);
    HelperThreads helpers(engine.table, engine.pawnTable);
    helpers.start(threads, *engine.game, *engine.search);
    EXPECT_EQ(helpers.active(), threads - 1);
    engine.send("stop\n");
    testing::internal::CaptureStdout();
    engine.iterate(depthLimits(0, goInfinite));
    testing::internal::GetCapturedStdout();
    helpers.stop();
    EXPECT_EQ(helpers.active(), 0) << threads;
    EXPECT_GT(engine.game->cur->pvLength, 0) << threads;
  }
}

// A search with helpers is a new generation of the table before any helper
// searches: the entries the helpers store carry it, whether or not the main
// search has started yet.
TEST(Threads, HelpersStoreInTheGenerationOfTheirSearch) {
  Engine engine(middlegame);
  HelperThreads helpers(engine.table, engine.pawnTable);
  TableProbe table(engine.table);
  for (int round = 0; round < 3; ++round) {
    const int before = table.generation();
    helpers.start(4, *engine.game, *engine.search);
    EXPECT_EQ(table.generation(), before + 1);
    // The helpers search; the main search has not begun.
    for (int waited = 0; table.filled() == 0 && waited < 20000; ++waited) platform::sleepMs(1);
    helpers.stop();
    int64_t stored = 0, older = 0;
    for (ptrdiff_t slot = 0; slot < table.capacity(); ++slot) {
      const TtData e = table.read(slot);
      if (e.bound == 0) continue;
      ++(e.generation == uint16_t(before + 1) ? stored : older);
    }
    EXPECT_GT(stored, 0) << round;
    EXPECT_EQ(older, 0) << round;
    engine.table.clear();
  }
}

// The singular test at a node reduces its late moves as the move loop there
// does: by whether another thread is on this node now, not by the mark a
// sibling node left at the same ply.
TEST(Threads, TheSingularTestReadsTheMarkOfItsOwnNode) {
  Engine engine(middlegame);
  SharedSearchState shared;
  shared.start(2);
  engine.search->shareWith(&shared);
  SearchProbe s = engine.probe();
  s.prepare(depthLimits(10));
  const Move first = engine.game->cur->moves[0].move;
  ASSERT_TRUE(s.enterChild(first, -32767, 32767));
  const uint64_t key = engine.game->cur->boardKey;
  for (const bool marked : {false, true, false}) {
    s.busy(1) = !marked;  // what a sibling left
    if (marked)
      shared.nodeMarks.set(key);
    else
      shared.nodeMarks.clear(key);
    s.singularTest(6, 0, 0);
    EXPECT_EQ(s.busy(1), marked);
  }
  s.leaveChild();
  engine.search->shareWith(nullptr);
}

}  // namespace
