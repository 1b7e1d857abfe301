#pragma once
// The tests' view of a Search's inner parts: the three searches, the node
// mechanics, the move ordering and the clock, which the engine itself reaches
// only through Search::iterate.  A probe is a view of one search; it holds
// nothing of its own.
#include <vector>

#include "search/search.h"

struct SearchProbe {
  // `reporter` is what prepare hands the search.
  explicit SearchProbe(Search& s, SearchReporter* reporter = nullptr)
      : search(s),
        reporter(reporter),
        killers(s.killers),
        historyTable(s.historyTable),
        plyLimit(s.plyLimit),
        iterationDepth(s.iterationDepth) {}

  // What iterate does before its first iteration.
  void prepare(const SearchLimits& limits = SearchLimits{}, const tablebase::RootRanking* rootTables = nullptr) {
    search.prepare(limits, reporter, rootTables);
  }
  void allotTime(const SearchLimits& limits) { search.allotTime(limits); }
  uint64_t allottedTime() const { return search.allottedTime; }
  bool stopRequested() const { return search.stopRequested.load(); }
  int rootSearch(int depth, int alpha, int beta) { return search.rootSearch(depth, alpha, beta); }
  int pvSearch(int depth, int alpha, int beta) { return search.pvSearch(depth, alpha, beta); }
  int quiesce(int alpha, int beta, int qdepth) { return search.quiesce(alpha, beta, qdepth); }
  bool enterChild(Move move, int alpha, int beta) { return search.enterChild(move, alpha, beta); }
  void leaveChild() { search.leaveChild(); }
  int childDepth(Move m, int depth, int n, bool singleReplyExtends, Move singular) {
    return search.childDepth(m, depth, n, singleReplyExtends, singular);
  }
  // The final score (the generator's picker settles a provisional one later).
  void scoreMove(MoveEntry& entry) {
    search.scoreMove(entry);
    if (search.settleScore(entry)) --search.current_->provisionalScores;
  }
  bool singularTest(int depth, int margin, Move excluded) { return search.singularTest(depth, margin, excluded); }
  // Whether the node at `ply` counts as one another thread is on.
  bool& busy(int ply) { return search.busy_[ply]; }
  // Whether the root line `line` (the game's current position its root)
  // ends in a position drawn by the rules or dead drawn.
  bool lineEndsInDraw(const std::vector<Move>& line) {
    search.pvLineLength[0] = int32_t(line.size());
    for (size_t i = 0; i < line.size(); ++i) search.pvLines[0][i].move = line[i];
    return search.lineEndsInDraw();
  }
  void recordKiller(Move move, int atPly) { search.recordKiller(move, atPly); }
  void recordHistory(Move move, int depth) { search.recordHistory(move, depth); }
  uint64_t ownNodes() const { return search.counters_->nodes.load(); }
  uint64_t ownTbHits() const { return search.counters_->tbHits.load(); }
  // With the tables' ranking of the root: whether a root pass searches move
  // m (false: it leaves it), and whether for a mate only.
  bool rootSearches(Move m) const { return search.tableChoice(m) != Search::TableChoice::leave; }
  bool rootSearchesForMateOnly(Move m) const { return search.tableChoice(m) == Search::TableChoice::mateOnly; }
  static int nullMoveDepth(int depth) { return Search::nullMoveDepth(depth); }
  static int lateMoveDepth(int depth, int n) { return Search::lateMoveDepth(depth, n); }

  Search& search;
  SearchReporter* reporter;
  Move (&killers)[3][Search::maxPly];
  int32_t (&historyTable)[16][64];
  int32_t& plyLimit;
  const int32_t& iterationDepth;
};
