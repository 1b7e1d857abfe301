// The limits a "go" adds to the clock (a depth, a node count, a mate, the root
// moves to consider) and the root lines: the line kept in the table after
// each iteration, and MultiPV's several lines an iteration.
#include <cstring>

#include "search/internal.h"
#include "search/search.h"
#include "search/tt.h"

using search::aspirationBounds;

// Writes the root line into the table as exact entries, so the next search finds it.
void Search::storeRootLine() {
  for (int i = 0; i < pvLineLength[0]; ++i) {
    const PvRecord& r = pvLines[0][i];
    table_.storeLine(r.key, r.depth, r.score, r.move, i);
  }
}

// ---- the limits a "go" adds -----------------------------------------------------------

// Takes on the node, mate, searchmoves and MultiPV limits of the "go" (none
// for a helper); assumes the root's legal moves are generated.
void Search::takeGoLimits(Position& root) {
  nodeLimit_ = UINT64_MAX;
  mateScore_ = infinity + 1;
  multiLine_ = false;
  lines_ = 1;
  excludedCount_ = 0;
  firstLineLength_ = 0;
  if (isHelper) return;
  const SearchLimits& limits = limits_;
  if (limits.has(goNodes)) {
    nodeLimit_ = limits.nodes;
    // The root is counted already: a limit of one node searches nothing.
    if (nodeCount.load(std::memory_order_relaxed) >= nodeLimit_) stopRequested.store(true, std::memory_order_relaxed);
  }
  if (limits.has(goMate)) {
    // A mate in n moves is at most 2n - 1 plies away; every mate score is
    // within 128 plies.
    const int moves = limits.mate < 64 ? limits.mate : 64;
    mateScore_ = mateIn(2 * moves - 1);
  }
  if (limits.has(goSearchMoves)) restrictRootMoves(root, limits.searchMoves, limits.searchMoveCount);
  const int multiPv = limits.multiPv;
  if (multiPv > 1 && root.moveCount > 0) {
    multiLine_ = true;
    lines_ = multiPv < root.moveCount ? multiPv : root.moveCount;
    if (lines_ > maxLines) lines_ = maxLines;
  }
}

// Leaves in the root's list only the moves named (when it holds any of them).
void Search::restrictRootMoves(Position& root, const Move* moves, int count) {
  auto named = [&](Move m) {
    for (int i = 0; i < count; ++i)
      if (moves[i] == m) return true;
    return false;
  };
  int kept = 0;
  for (int i = 0; i < root.moveCount; ++i) kept += named(root.moves[i].move);
  if (kept == 0) return;
  kept = 0;
  for (int i = 0; i < root.moveCount; ++i)
    if (named(root.moves[i].move)) root.moves[kept++] = root.moves[i];
  root.moveCount = kept;
}

// Whether the root move m belongs to a line found earlier in this iteration.
bool Search::isExcluded(Move m) const {
  for (int i = 0; i < excludedCount_; ++i)
    if (excluded_[i] == m) return true;
  return false;
}

// One iteration with several lines: the best root move, then the best of the
// others, and so on, each found by a root search that leaves out the moves of
// the lines before it (with a window around that line's last score) and
// reported as soon as it is complete.  Returns the first line's score.  Every
// line finds a move: the lines are at most the root moves (all legal), and each
// root search settles with one of the moves it did not leave out.
int Search::searchLines(int alpha, int beta) {
  excludedCount_ = 0;
  int first = 0;
  for (int i = 0; i < lines_; ++i) {
    int a = alpha, b = beta;
    if (i > 0) {
      a = -infinity;
      b = infinity;
      if (iterationDepth > onePly) aspirationBounds(lineScore_[i], a, b);
    }
    const int score = rootSearch(iterationDepth, a, b);
    lineScore_[i] = score;
    if (i == 0) {
      first = score;
      firstLineLength_ = pvLineLength[0];
      std::memcpy(firstLine_, pvLines[0], sizeof(PvRecord) * size_t(firstLineLength_));
    } else {
      storeRootLine();
    }
    if (!isHelper && reportPv) reportLine(score, i + 1);
    excluded_[excludedCount_++] = pvLines[0][0].move;
  }
  excludedCount_ = 0;
  return first;
}

// After an iteration with several lines the root line is the last first line
// completed (and reported): this iteration's, or the one before when the
// search stopped during the first line.  A search stopped before any first
// line was complete keeps what the root search found.
void Search::restoreFirstLine() {
  excludedCount_ = 0;
  if (firstLineLength_ == 0) return;
  pvLineLength[0] = firstLineLength_;
  std::memcpy(pvLines[0], firstLine_, sizeof(PvRecord) * size_t(firstLineLength_));
}

// The depth limit of a fixed-depth search: below 1 counts as 1, above the
// iteration limit as that limit.
int Search::depthLimit() const {
  const int limit = limits_.depth;
  return limit < 1 ? 1 : limit > maxIterations ? maxIterations : limit;
}
