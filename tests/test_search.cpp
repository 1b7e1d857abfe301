#include <algorithm>

#include "engine_support.h"
#include "table_probe.h"
#include "tablebase/tablebase.h"

namespace {

Move moveOf(Game& game, const char* text) {
  MoveEntry* e = parseMove(*game.cur, text);
  EXPECT_NE(e, nullptr) << text;
  return e ? e->move : 0;
}

int scoreOf(Engine& engine, const char* text) {
  MoveEntry entry{moveOf(*engine.game, text), 0};
  engine.probe().scoreMove(entry);
  return entry.score;
}

TEST(MoveOrdering, ScoreBands) {
  Engine engine("r3k2r/1P6/8/3p4/4K3/1n6/8/8 w kq - 0 1");
  SearchProbe s = engine.probe();
  s.prepare();
  EXPECT_EQ(scoreOf(engine, "b7a8q"), 890000);  // a queen promotion that captures
  EXPECT_EQ(scoreOf(engine, "b7b8q"), 890000);
  EXPECT_EQ(scoreOf(engine, "b7b8n"), 400 + 50000);
  EXPECT_EQ(scoreOf(engine, "b7a8n"), 20 * 600 + 300000 - 100);  // pawn takes rook
  // King takes the checking pawn: the exchange decides; d5 is undefended.
  EXPECT_EQ(scoreOf(engine, "e4d5"), 2000 + 160000 - 1800);
  const Move quiet = moveOf(*engine.game, "e4e3");
  s.killers[0][0] = quiet;
  EXPECT_EQ(scoreOf(engine, "e4e3"), 124920);
  s.killers[0][0] = 0;
  s.killers[2][0] = quiet;
  EXPECT_EQ(scoreOf(engine, "e4e3"), 124918);
  s.killers[2][0] = 0;
  s.historyTable[pieceCode(King, White)][E3] = 777;
  EXPECT_EQ(scoreOf(engine, "e4e3"), 777);
  engine.game->cur->ttMove = quiet;
  EXPECT_EQ(scoreOf(engine, "e4e3"), 890010);
}

TEST(MoveOrdering, PawnTakesQueenAndLosingKingCapture) {
  Engine engine("4k3/8/2p5/3p4/4K1q1/5P2/8/8 w - - 0 1");
  engine.probe().prepare();
  EXPECT_EQ(scoreOf(engine, "f3g4"), 20 * 1200 + 300000 - 100);
  EXPECT_EQ(scoreOf(engine, "e4d5"), 2000 - 100000 - 1800);  // defended by c6: the king may not take
}

TEST(MoveOrdering, KillerAndHistoryUpdates) {
  Engine engine;
  SearchProbe s = engine.probe();
  const Move a = 1, b = 2, c = 3;
  s.recordKiller(c, 5);
  s.recordKiller(b, 5);
  s.recordKiller(a, 5);
  s.recordKiller(b, 5);
  EXPECT_EQ(s.killers[0][5], b);
  EXPECT_EQ(s.killers[1][5], a);
  EXPECT_EQ(s.killers[2][5], b);
  s.recordKiller(b, 5);  // the same as row 0: nothing changes
  EXPECT_EQ(s.killers[1][5], a);

  const Move knight = makeMoveWord(G1, F3, moveQuiet, pieceCode(Knight, White));
  s.historyTable[pieceCode(Knight, White)][F3] = 49990;
  s.historyTable[pieceCode(Pawn, Black)][E5] = 400;
  s.recordHistory(knight, 20);
  EXPECT_EQ(s.historyTable[pieceCode(Knight, White)][F3], 12522);
  EXPECT_EQ(s.historyTable[pieceCode(Pawn, Black)][E5], 100);
  s.recordHistory(knight, 7);  // (7 / 2)^2 = 9
  EXPECT_EQ(s.historyTable[pieceCode(Knight, White)][F3], 12531);
}

TEST(Search, ReducedDepths) {
  EXPECT_EQ(SearchProbe::nullMoveDepth(20), 10);
  EXPECT_EQ(SearchProbe::nullMoveDepth(3), -5);
  EXPECT_EQ(SearchProbe::lateMoveDepth(20, 5), 14);
  EXPECT_EQ(SearchProbe::lateMoveDepth(20, 18), 12);
  EXPECT_EQ(SearchProbe::lateMoveDepth(40, 30), 40 - (2 + 2 + 2) * 2);

  // Through the child-depth rules on real moves.
  Engine engine("4k3/8/8/8/8/8/1P6/R3K3 w - - 0 1");
  SearchProbe s = engine.probe();
  s.prepare();
  const Move rook = moveOf(*engine.game, "a1a3");
  ASSERT_TRUE(s.enterChild(rook, -100, 100));
  EXPECT_EQ(s.childDepth(rook, 20, 4, false, 0), 18);
  EXPECT_EQ(s.childDepth(rook, 20, 5, false, 0), 14);
  EXPECT_EQ(s.childDepth(rook, 20, 18, false, 0), 12);
  EXPECT_EQ(s.childDepth(rook, 20, 18, false, rook), 20);  // the singular move
  s.leaveChild();
  // A passed pawn push is never reduced; to the seventh rank it is extended.
  const Move push = moveOf(*engine.game, "b2b3");
  ASSERT_TRUE(s.enterChild(push, -100, 100));
  EXPECT_EQ(s.childDepth(push, 20, 9, false, 0), 18);
  s.leaveChild();
  // A check that loses material is not extended and never reduced.
  Engine checks("4k3/8/8/3q4/8/8/8/R3K3 w - - 0 1");
  checks.probe().prepare();
  const Move check = moveOf(*checks.game, "a1a8");  // the queen takes it
  ASSERT_TRUE(checks.probe().enterChild(check, -100, 100));
  EXPECT_EQ(checks.probe().childDepth(check, 20, 9, false, 0), 18);
  checks.probe().leaveChild();
  Engine safe("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
  safe.probe().prepare();
  const Move safeCheck = moveOf(*safe.game, "a1a8");
  ASSERT_TRUE(safe.probe().enterChild(safeCheck, -100, 100));
  EXPECT_EQ(safe.probe().childDepth(safeCheck, 20, 9, false, 0), 20);
}

struct AllotCase {
  int flags, wtime, btime, movestogo, winc, binc, movetime;
  bool blackToMove;
  uint64_t allotted;
};

TEST(Search, TimeAllotment) {
  const AllotCase cases[] = {
      {goMoveTime, 0, 0, 0, 0, 0, 1000, false, 900},
      {0, 60000, 60000, 0, 0, 0, 0, false, 2000},
      {0, 60000, 60000, 0, 1000, 1000, 0, false, 3000},
      {0, 10000, 10000, 0, 5000, 5000, 0, false, 1000},
      {0, 60000, 60000, 20, 0, 0, 0, false, 2850},
      {0, 60000, 60000, 1, 0, 0, 0, false, 30000},
      {0, 60000, 30000, 0, 0, 0, 0, true, 1000},
      // Clock values below zero read as zero: the allotment stays bounded.
      {0, -5000, -5000, 0, -100, -100, 0, false, 0},
      {goMoveTime, 0, 0, 0, 0, 0, -1000, false, 0},
      {0, 60000, 60000, -3, 0, 0, 0, false, 0},
      // Huge clock values saturate; no plan runs past what the clock holds,
      // less the fixed cost of a move.
      {0, INT32_MAX, INT32_MAX, 2, INT32_MAX, INT32_MAX, 0, false, uint64_t(INT32_MAX) - 3},
      {0, INT32_MAX, INT32_MAX, 1, INT32_MAX, INT32_MAX, 0, false, uint64_t(INT32_MAX) - 3},
      {goMoveTime, 0, 0, 0, 0, 0, INT32_MAX, false, uint64_t(int32_t(double(INT32_MAX) * 0.9))},
      {0, 10, 10, 1, 100, 100, 0, false, 7},
      {0, 5, 5, 2, 100, 100, 0, false, 2},
  };
  for (const auto& c : cases) {
    Engine engine(c.blackToMove ? "4k3/8/8/8/8/8/8/4K3 b - - 0 1" : "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    SearchLimits limits;
    limits.flags = c.flags;
    limits.wtime = c.wtime;
    limits.btime = c.btime;
    limits.movestogo = c.movestogo;
    limits.winc = c.winc;
    limits.binc = c.binc;
    limits.movetime = c.movetime;
    engine.probe().allotTime(limits);
    EXPECT_EQ(engine.probe().allottedTime(), c.allotted)
        << c.wtime << " " << c.winc << " " << c.movestogo << " " << c.movetime;
  }
}

TEST(Search, RepetitionAndFiftyMoveDraws) {
  Engine engine;
  for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8"}) play(*engine.game, m);
  SearchProbe s = engine.probe();
  s.prepare();
  EXPECT_EQ(s.pvSearch(8, -100, 100), 0);  // the start position, four plies back

  // Fifty moves without capture or pawn move: 0 after the moves are searched.
  Engine fifty("4k3/8/8/8/8/8/8/Q3K3 w - - 0 1");
  fifty.probe().prepare();
  fifty.game->cur->rule50 = 100;
  fifty.probe().plyLimit = 32;
  EXPECT_EQ(fifty.probe().pvSearch(4, -1000, 1000), 0);
  // A mated side with rule50 at 100 still scores as mated.
  Engine mated("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");
  mated.probe().prepare();
  mated.game->cur->rule50 = 100;
  mated.probe().plyLimit = 32;
  EXPECT_EQ(mated.probe().pvSearch(4, -32767, 32767), -32767);
}

TEST(Search, TheFiftyMoveRuleDrawsBeforeAnythingElseScoresTheNode) {
  // At a FEN's counter of 99 every quiet move reaches the draw: the root
  // scores 0 at every depth (at depth 1 its moves are scored by the
  // quiescence search, deeper a table entry or a null move could score
  // them).  At 0 the rook wins.
  auto rootScore = [](const char* fen, int depth) {
    Engine engine(fen);
    SearchProbe s(*engine.search);  // no reporter: no lines printed
    s.prepare();
    return s.rootSearch(depth * Search::onePly, -32767, 32767);
  };
  for (int depth : {1, 2, 5}) {
    EXPECT_EQ(rootScore("8/8/8/4k3/8/8/8/R3K3 w - - 99 80", depth), 0) << depth;
    EXPECT_GT(rootScore("8/8/8/4k3/8/8/8/R3K3 w - - 0 80", depth), 300) << depth;
  }
  // The quiescence search at 100: its captures do not count (at 99 the queen
  // takes the pawn), a mate does, a check that is no mate does not.
  auto quiescence = [](const char* fen) {
    Engine engine(fen);
    engine.probe().prepare();
    engine.probe().plyLimit = 32;
    return engine.probe().quiesce(-32767, 32767, 0);
  };
  EXPECT_GT(quiescence("4k3/8/8/3p4/8/8/8/3QK3 w - - 99 70"), 100);
  EXPECT_EQ(quiescence("4k3/8/8/3p4/8/8/8/3QK3 w - - 100 70"), 0);
  EXPECT_EQ(quiescence("7k/6Q1/6K1/8/8/8/8/8 b - - 100 70"), -32767);
  EXPECT_EQ(quiescence("7k/6Q1/8/8/8/8/8/6K1 b - - 100 70"), 0);
  // The mate at 100 in the main search too, found before any move is tried.
  Engine mated("7k/6Q1/6K1/8/8/8/8/8 b - - 100 70");
  mated.probe().prepare();
  EXPECT_EQ(mated.probe().pvSearch(4, -32767, 32767), -32767);
}

TEST(Quiescence, DeltaPruningAndLimits) {
  // White to move can take a pawn on d5 or (second case) a bishop.
  Engine pawn("4k3/8/8/3p4/8/8/8/3QK3 w - - 0 1");
  SearchProbe s = pawn.probe();
  s.prepare();
  s.plyLimit = 32;
  pawn.game->cur->staticEval = 100;
  const uint64_t before = s.ownNodes();
  EXPECT_EQ(s.quiesce(400, 500, 0), 350);  // 100 + 100 + 150 < 400: skipped
  EXPECT_EQ(s.ownNodes(), before);

  Engine bishop("4k3/8/8/3b4/8/8/8/3QK3 w - - 0 1");
  bishop.probe().prepare();
  bishop.probe().plyLimit = 32;
  bishop.game->cur->staticEval = 100;
  const uint64_t start = bishop.probe().ownNodes();
  bishop.probe().quiesce(400, 500, 0);
  EXPECT_GT(bishop.probe().ownNodes(), start);  // 400 + 100 + 150 >= 400: searched

  Engine deep("4k3/8/8/3b4/8/8/8/3QK3 w - - 0 1");
  deep.probe().prepare();
  deep.probe().plyLimit = 32;
  deep.game->cur->staticEval = 123;
  EXPECT_EQ(deep.probe().quiesce(-1000, 1000, 7), 123);
  EXPECT_EQ(TableProbe(deep.table).used(), 0);  // nothing searched, nothing stored
}

TEST(Quiescence, QuietAndInCheckPositionsReturnTheStaticScore) {
  Engine quiet("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  quiet.probe().prepare();
  quiet.probe().plyLimit = 32;
  quiet.game->cur->staticEval = 17;
  EXPECT_EQ(quiet.probe().quiesce(-1000, 1000, 0), 17);
  EXPECT_EQ(TableProbe(quiet.table).used(), 0);
  // Mated, but with no capture the quiescence search only stands pat.
  Engine mate("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");
  mate.probe().prepare();
  mate.probe().plyLimit = 32;
  mate.game->cur->staticEval = -900;
  EXPECT_EQ(mate.probe().quiesce(-1000, 1000, 0), -900);
}

// Runs a whole search with the given go flags and returns the iterations the
// main search completed (from the last info line's depth).
struct SearchRun {
  std::string output;
  SearchResult result;
  std::string bestMove() const {
    auto at = output.find("bestmove ");
    return at == std::string::npos ? "" : output.substr(at + 9, output.find_first_of(" \n", at + 9) - at - 9);
  }
  int lastDepth() const {
    int depth = 0;
    for (size_t at = output.find("info depth "); at != std::string::npos; at = output.find("info depth ", at + 1))
      depth = std::atoi(output.c_str() + at + 11);
    return depth;
  }
};

SearchRun runSearch(Engine& engine, const SearchLimits& limits) {
  testing::internal::CaptureStdout();
  const SearchResult& result = engine.iterate(limits);
  SearchRun run{testing::internal::GetCapturedStdout(), result};
  return run;
}

SearchRun runSearch(Engine& engine, int flags, int depth, int movetime = 0) {
  return runSearch(engine, depthLimits(depth, flags, movetime));
}

TEST(Search, StopConditions) {
  Engine mateInOne("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
  const SearchRun mate = runSearch(mateInOne, goDepth, 20);
  EXPECT_EQ(mateInOne.probe().iterationDepth, 2);  // the mate ends the search
  EXPECT_EQ(mate.result.line[0].score, 32766);
  EXPECT_EQ(textOf(mate.result.best), "a1a8");

  Engine single("7k/8/8/8/8/8/6q1/7K w - - 0 1");  // Kxg2 is the only move
  SearchRun run = runSearch(single, goDepth, 30);
  ASSERT_EQ(single.game->cur->moveCount, 1);
  EXPECT_EQ(single.probe().iterationDepth, 20);  // the tenth iteration is the last

  Engine five;
  const SearchRun fiveRun = runSearch(five, goDepth, 5);
  EXPECT_EQ(five.probe().iterationDepth, 10);
  EXPECT_EQ(five.game->cur->pvLength, fiveRun.result.length);
  EXPECT_GT(fiveRun.result.length, 1);
  EXPECT_EQ(fiveRun.result.best, fiveRun.result.line[0].move);
  EXPECT_EQ(fiveRun.result.ponder(), fiveRun.result.line[1].move);
  EXPECT_EQ(five.game->curIndex(), 0);
}

TEST(Search, SolvesShortTactics) {
  struct Case {
    const char* fen;
    int depth;
    const char* best;
  } cases[] = {
      {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", 4, "h5f7"},  // mate
      {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 3, "d1d8"},                                 // back rank
      {"4k3/8/8/3q4/8/8/3R4/3RK3 w - - 0 1", 4, "d2d5"},                                   // wins the queen
      {"4k2q/8/8/8/8/8/8/R3K3 w - - 0 1", 5, "a1a8"},                                       // skewer
  };
  for (const auto& c : cases) {
    Engine engine(c.fen);
    SearchRun run = runSearch(engine, goDepth, c.depth);
    EXPECT_EQ(textOf(run.result.best), c.best) << c.fen << "\n" << run.output;
  }
}

TEST(Search, NoLegalMoveLeavesNoResult) {
  Engine mated("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");
  const SearchRun run = runSearch(mated, goDepth, 3);
  EXPECT_EQ(mated.game->cur->pvLength, 0);
  EXPECT_EQ(run.result.length, 0);
  EXPECT_EQ(run.result.best, 0u);
  EXPECT_EQ(mated.probe().rootSearch(2, -32767, 32767), -32767);
  Engine stalemate("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
  stalemate.probe().prepare();
  EXPECT_EQ(stalemate.probe().rootSearch(2, -32767, 32767), 0);
}

TEST(Search, SameNodesForTheSameSearch) {
  uint64_t nodes[2];
  for (uint64_t& n : nodes) {
    Engine engine("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
    n = runSearch(engine, goDepth, 7).result.nodes;
  }
  EXPECT_EQ(nodes[0], nodes[1]);
}

TEST(InputPoll, InfiniteSearchStopsOnStop) {
  Engine engine;
  engine.send("stop\n");
  SearchRun run = runSearch(engine, goInfinite, 0);
  EXPECT_TRUE(engine.probe().stopRequested());
  EXPECT_GT(engine.game->cur->pvLength, 0);
  EXPECT_EQ(engine.game->curIndex(), 0);  // unwound to the root
  EXPECT_EQ(engine.listener.stops, 1);
}

// A node limit ends the search with the count at the limit exactly (one
// thread), unwound to the root, whatever else limits it.
TEST(GoExtras, NodeLimitEndsTheSearchAtTheLimit) {
  for (const int flags : {goNodes, goNodes | goDepth, goNodes | goMoveTime, goNodes | goInfinite}) {
    for (const uint64_t limit : {1ull, 2ull, 777ull, 40000ull}) {
      Engine engine("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
      SearchLimits limits = depthLimits(40, flags, 600000);
      limits.nodes = limit;
      EXPECT_EQ(runSearch(engine, limits).result.nodes, limit) << flags;
      EXPECT_TRUE(engine.probe().stopRequested());
      EXPECT_EQ(engine.game->curIndex(), 0);
      // Below the first root move's search there is no line yet; the root
      // alone is one node.
      if (limit <= 2) {
        EXPECT_EQ(engine.game->cur->pvLength, 0);
      }
      if (limit == 40000) {
        EXPECT_GT(engine.game->cur->pvLength, 0);
      }
    }
  }
}

// The root list keeps the legal moves named; naming none of its moves leaves
// it whole.
TEST(GoExtras, SearchMovesRestrictTheRootList) {
  Engine engine("4k3/8/8/8/4r3/8/4N3/4K3 w - - 0 1");  // the knight is pinned
  Game& game = *engine.game;
  const Move pinnedMove = moveOf(game, "e2c3"), kingMove = moveOf(game, "e1d1"), other = moveOf(game, "e1f2");
  SearchLimits limits;
  limits.flags = goSearchMoves;
  limits.searchMoves[0] = other;
  limits.searchMoves[1] = pinnedMove;
  limits.searchMoves[2] = kingMove;
  limits.searchMoveCount = 3;
  engine.probe().prepare(limits);
  std::vector<std::string> kept = pickedTexts(*game.cur);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"e1d1", "e1f2"}));
  limits.searchMoveCount = 1;
  limits.searchMoves[0] = pinnedMove;
  engine.probe().prepare(limits);
  EXPECT_EQ(game.cur->moveCount, 4);  // the king's d1, d2, f1 and f2
}

// The win/draw/loss shares of a line scored 0 are a draw's when the line
// ends where the search scores a draw without searching: a repetition,
// stalemate or a dead draw; not where it ends in mate or goes on.
TEST(Search, LinesThatEndInADraw) {
  struct Case {
    const char* fen;
    std::vector<const char*> before;  // moves played before the root
    std::vector<const char*> line;
    bool drawn;
  };
  const Case cases[] = {
      {"8/8/8/4k3/8/8/3NK3/8 w - - 0 1", {}, {"d2b1"}, true},                  // king and knight against king
      {"k7/2K5/8/1Q6/8/8/8/8 w - - 0 1", {}, {"b5b6"}, true},                  // stalemate
      {startFen, {"g1f3", "g8f6", "f3g1"}, {"f6g8"}, true},                    // the start position again
      {startFen, {}, {"g1f3", "g8f6", "f3g1", "f6g8"}, true},                  // again, within the line
      {startFen, {}, {"e2e4", "e7e5"}, false},
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", {}, {"a1a8"}, false},              // mate
      {"8/8/8/4k3/8/8/3NK3/8 w - - 0 1", {}, {}, false},                        // no line
  };
  for (const Case& c : cases) {
    Engine engine(c.fen);
    for (const char* text : c.before) play(*engine.game, text);
    std::vector<Move> line;
    for (const char* text : c.line) {
      MoveEntry* e = parseMove(*engine.game->cur, text);
      ASSERT_NE(e, nullptr) << text;
      line.push_back(e->move);
      play(*engine.game, text);
    }
    for (size_t i = 0; i < line.size(); ++i) unmakeMove(*engine.game);
    const int root = engine.game->curIndex();
    EXPECT_EQ(engine.probe().lineEndsInDraw(line), c.drawn) << c.fen << " " << (line.empty() ? "" : c.line[0]);
    EXPECT_EQ(engine.game->curIndex(), root);
  }
}

// ---- the Syzygy tables (the test data's 3- and 4-piece ones) ----------------------

// Loads the test data's tables for one test and unloads them after it.
class WithTables : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tablebase::supported()) GTEST_SKIP() << "built without tablebase support";
    ensureTables();
    ASSERT_EQ(tablebase::load(std::string(OSPREY_DATA_DIR) + "/syzygy").largest, 4);
  }
  void TearDown() override {
    if (tablebase::supported()) tablebase::load("");
  }
  static SearchLimits probing() {
    SearchLimits limits;
    limits.tables = TableProbing{4, Search::onePly, true};
    return limits;
  }
};

// The search probes a node reached by a capture or a pawn move, whose
// counter is 0, and not one reached by a null move, which sets the counter
// to 0 as well: the tables' result of the position it leaves is no score.
TEST_F(WithTables, NodesAfterCapturesAndPawnMovesAreProbedNotAfterANullMove) {
  struct Case {
    const char* fen;
    const char* move;  // nullptr: the null move
    bool probed;
  } cases[] = {
      {"8/8/1k6/8/8/8/8/4K2Q w - - 0 1", nullptr, false},   // KQvK, Black to move after the pass
      {"8/8/1k6/8/8/5r2/8/4K2Q w - - 0 1", nullptr, false},  // KQvKR
      {"8/8/1k6/8/8/5r2/8/4K2Q w - - 0 1", "h1f3", true},    // the rook taken: KQvK
      {"8/8/1k6/8/8/8/4P3/4K3 w - - 0 1", "e2e4", true},     // KPvK, a pawn move
      {"8/8/1k6/8/8/8/8/4K2Q w - - 0 1", "h1h2", false},     // a quiet move: the counter runs
  };
  for (const Case& c : cases) {
    Engine engine(c.fen);
    SearchProbe s = engine.probe();
    s.prepare(probing());
    s.plyLimit = 32;
    ASSERT_TRUE(s.enterChild(c.move ? moveOf(*engine.game, c.move) : 0, -100, 100)) << c.fen;
    const int score = s.pvSearch(2 * Search::onePly, -100, 100);
    s.leaveChild();
    // The node's own probe decides it; below it nothing is probed in two
    // plies where nothing can be taken (the captures of KQvKR's replies come
    // at the quiescence search's plies).
    if (c.probed) {
      EXPECT_GE(s.ownTbHits(), 1u) << c.fen << " " << c.move;
      EXPECT_TRUE(score >= tableBound || score <= -tableBound || score == 0) << c.fen << " " << c.move << " " << score;
    } else {
      EXPECT_EQ(s.ownTbHits(), 0u) << c.fen << " " << (c.move ? c.move : "null move");
      EXPECT_LT(score, tableBound) << c.fen;
      EXPECT_GT(score, -tableBound) << c.fen;
    }
  }
}

// The root the tables rank: the quickest wins, and the other wins for a mate
// only; with "go mate" every win alike; with MultiPV every move; a level
// below full strength the quickest alone; searchmoves bound it all.
TEST_F(WithTables, TheTablesRankingArrangesTheRoot) {
  // KQvKR: 24 legal moves, 20 win, the quickest b1b2 and b1c2 (fathom).
  const char* fen = "3k4/8/5r2/8/8/8/8/1K5Q w - - 0 1";
  Engine engine(fen);
  Game& game = *engine.game;
  tablebase::RootRanking ranking;
  ASSERT_TRUE(tablebase::rankRoot(*game.cur, tablebase::FiftyMoveRule::counts, ranking));
  ASSERT_EQ(ranking.count, 24);
  ASSERT_EQ(ranking.keep, 20);
  ASSERT_EQ(ranking.quickest, 2);
  const Move quick = moveOf(game, "b1b2"), slower = moveOf(game, "h1h8"), drawn = moveOf(game, "h1f3");
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  struct Case {
    const char* what;
    int flags;
    int multiPv;
    bool level;
    size_t listed;      // the moves of the root's list
    bool slowerForMate;  // h1h8 (a slower win) searched for a mate only, not left
    bool slowerSearched;
    bool drawnSearched;  // a move the tables call a draw
  } cases[] = {
      {"one line", 0, 1, false, 20, true, true, false},
      {"go mate", goMate, 1, false, 20, false, true, false},
      {"MultiPV", 0, 3, false, 24, true, true, false},
      {"a level", 0, 1, true, 2, false, false, false},
  };
  for (const Case& c : cases) {
    SearchLimits limits = probing();
    limits.flags = c.flags;
    limits.mate = 3;
    limits.multiPv = c.multiPv;
    if (c.level) limits.strength = strength::levelFor(1200);
    SearchProbe s = engine.probe();
    s.prepare(limits, &ranking);
    EXPECT_EQ(size_t(game.cur->moveCount), c.listed) << c.what;
    EXPECT_TRUE(s.rootSearches(quick)) << c.what;
    EXPECT_FALSE(s.rootSearchesForMateOnly(quick)) << c.what;
    EXPECT_EQ(s.rootSearchesForMateOnly(slower), c.slowerForMate) << c.what;
    EXPECT_EQ(s.rootSearches(slower), c.slowerSearched) << c.what;
    EXPECT_EQ(s.rootSearches(drawn), c.drawnSearched) << c.what;
  }
  // searchmoves: the best of the moves named, whatever the tables prefer.
  SearchLimits limits = probing();
  limits.flags = goSearchMoves;
  limits.searchMoves[0] = drawn;
  limits.searchMoves[1] = moveOf(game, "h1h2");  // a slower win
  limits.searchMoves[2] = slower;
  limits.searchMoveCount = 3;
  SearchProbe s = engine.probe();
  s.prepare(limits, &ranking);
  EXPECT_EQ(sorted(pickedTexts(*game.cur)), (std::vector<std::string>{"h1h2", "h1h8"}));
  limits.searchMoves[0] = drawn;
  limits.searchMoveCount = 1;
  s.prepare(limits, &ranking);
  EXPECT_EQ(pickedTexts(*game.cur), (std::vector<std::string>{"h1f3"}));
  // Stopped before a move is searched, the search plays the tables' best.
  limits = depthLimits(10, goNodes | goDepth);
  limits.tables = probing().tables;
  limits.nodes = 1;
  EXPECT_EQ(textOf(engine.search->iterate(limits, nullptr, &ranking).best, game.board).substr(0, 2), "b1");
}

}  // namespace
