// The limits a "go" adds to the clock (a depth, a node count, a mate, the root
// moves to consider) and the root lines: the line kept in the table after
// each iteration, and MultiPV's several lines an iteration.
#include <algorithm>
#include <cstring>

#include "search/internal.h"
#include "search/search.h"
#include "search/tt.h"
#include "tablebase/tablebase.h"

using search::aspirationBounds;

// Writes the root line into the table as exact entries, so the next search finds it.
void Search::storeRootLine() {
  for (int i = 0; i < pvLineLength[0]; ++i) {
    const PvRecord& r = pvLines[0][i];
    table_.storeLine(r.key, r.depth, r.score, r.move, i, fillTally_);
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
  budget_ = 0;
  keptCount_[0] = keptCount_[1] = 0;
  tableMoveCount_ = 0;
  tableTier_ = 0;
  firstTierCount_ = 0;
  tableMateChecks_ = false;
  tableFallback_ = 0;
  if (isHelper) return;
  const SearchLimits& limits = limits_;
  if (limits.has(goNodes)) {
    nodeLimit_ = limits.nodes;
    // The root is counted already: a limit of one node searches nothing.
    if (totalNodes() >= nodeLimit_) stopRequested.store(true, std::memory_order_relaxed);
  }
  if (limits.has(goMate)) {
    // A mate in n moves is at most 2n - 1 plies away; every mate score is
    // within 128 plies.
    const int moves = limits.mate < 64 ? limits.mate : 64;
    mateScore_ = mateIn(2 * moves - 1);
  }
  if (limits.has(goSearchMoves)) restrictRootMoves(root, limits.searchMoves, limits.searchMoveCount);
  // With the tables' ranking, MultiPV gives every move its line; a level
  // below full strength chooses among the quickest moves alone.
  if (rootTables_ != nullptr) arrangeTableRoot(root, limits.multiPv > 1, limits.strength.nodes == 0);
  int lines = limits.multiPv;
  if (limits.strength.nodes != 0) {
    random_.seed(limits.strengthSeed);
    // The budget varies at random by up to a quarter either way, so that a
    // level does not repeat itself where its lines leave no choice.
    budget_ = std::max<uint64_t>(1, limits.strength.nodes * (768 + random_.below(513)) / 1024);
    if (limits.strength.lines > lines) lines = limits.strength.lines;
  }
  if (lines > 1 && root.moveCount > 0) {
    multiLine_ = true;
    lines_ = std::min({lines, root.moveCount, maxLines});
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

// When the tables rank the root: orders the root's list (the legal moves, or
// those searchmoves named) as the tables rank them and gives each its tier
// and group (Search::TableRootMove).  With `everyMove` (MultiPV) the list
// keeps every move, each line searching the best tier left; otherwise only
// the first tier, and with `mateChecks`, when it wins, the rest of its group
// for a mate.  "go mate" makes the moves of a rank one tier: the search looks
// for the mate among every move that keeps the win.
void Search::arrangeTableRoot(Position& root, bool everyMove, bool mateChecks) {
  const tablebase::RootRanking& ranking = *rootTables_;
  const bool bySoonness = !limits_.has(goMate);
  MoveEntry entries[maxMoves];
  TableRootMove ranked[maxMoves];
  int count = 0, tier = -1, group = -1;
  const tablebase::RootMove* previous = nullptr;
  for (int i = 0; i < ranking.count; ++i) {
    const tablebase::RootMove& t = ranking.moves[i];
    int j = 0;
    while (j < root.moveCount && root.moves[j].move != t.move) ++j;
    if (j == root.moveCount) continue;  // not among the moves searchmoves named
    if (previous == nullptr || t.rank != previous->rank) {
      ++group;
      ++tier;
    } else if (bySoonness && t.soon != previous->soon) {
      ++tier;
    }
    previous = &t;
    entries[count] = root.moves[j];
    ranked[count++] = TableRootMove{t.move, int16_t(tier), int16_t(group), int16_t(t.wdl)};
  }
  if (count == 0) return;  // every legal move is ranked: only a list the ranking does not fit
  int firstTier = 1;
  while (firstTier < count && ranked[firstTier].tier == 0) ++firstTier;
  const bool mates = mateChecks && ranked[0].wdl > tablebase::draw;
  int kept = count;
  if (!everyMove) {
    kept = firstTier;
    while (mates && kept < count && ranked[kept].group == 0) ++kept;
  }
  std::copy(entries, entries + kept, root.moves);
  root.moveCount = kept;
  std::copy(ranked, ranked + kept, tableMoves_);
  tableMoveCount_ = kept;
  firstTierCount_ = firstTier;
  tableMateChecks_ = mateChecks;
  tableTier_ = 0;
  tableFallback_ = ranked[0].move;
}

// The tier a root search searches when the tables rank the root: the best
// one that holds a move not yet in a line of this iteration.
void Search::chooseTableTier() {
  for (int i = 0; i < tableMoveCount_; ++i)
    if (!isExcluded(tableMoves_[i].move)) {
      tableTier_ = tableMoves_[i].tier;
      return;
    }
}

// What the root pass does with root move m when the tables rank the root:
// search it (a move of the current tier), search it for a mate only (a later
// move of the tier's group, when the group wins) or leave it.
Search::TableChoice Search::tableChoice(Move m) const {
  int group = -1;
  for (int i = 0; i < tableMoveCount_; ++i) {
    const TableRootMove& t = tableMoves_[i];
    if (t.tier == tableTier_ && group < 0) group = t.group;
    if (t.move != m) continue;
    if (t.tier == tableTier_) return TableChoice::search;
    const bool laterOfGroup = t.tier > tableTier_ && t.group == group;
    return tableMateChecks_ && laterOfGroup && t.wdl > tablebase::draw ? TableChoice::mateOnly : TableChoice::leave;
  }
  return TableChoice::leave;
}

// The result the tables give root move m (tablebase::Wdl); the best move's
// for a move they do not rank.
int Search::tableWdl(Move m) const {
  for (int i = 0; i < tableMoveCount_; ++i)
    if (tableMoves_[i].move == m) return tableMoves_[i].wdl;
  return tableMoves_[0].wdl;
}

// The score a root line shows: when the tables rank the root, the result
// they give its first move (a win or a loss in their band, a draw 0) unless
// the line's own score is a table or mate score, which says more.
int Search::reportedScore(int score) const {
  if (tableMoveCount_ == 0 || score >= tableBound || score <= -tableBound) return score;
  const int wdl = tableWdl(pvLineLength[0] > 0 ? pvLines[0][0].move : 0);
  const int drawn = tableDraws_;
  return wdl > drawn ? tableWinIn(0) : wdl < -drawn ? tableLossIn(0) : 0;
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
  keptCount_[fresh_] = 0;
  int first = 0;
  for (int i = 0; i < lines_; ++i) {
    if (tableMoveCount_ != 0) chooseTableTier();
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
    if (budget_ != 0 && i < strength::maxLines) keepLine(i, score);
    excluded_[excludedCount_++] = pvLines[0][0].move;
  }
  excludedCount_ = 0;
  // The lines of a complete iteration are the last ones; the next iteration
  // keeps its own.
  fresh_ ^= 1;
  keptCount_[fresh_] = 0;
  return first;
}

// After an iteration with several lines the root line is the last first line
// completed (and reported): this iteration's, or the one before when the
// search stopped during the first line.  A search stopped before any first
// line was complete keeps what the root search found.
void Search::restoreFirstLine() {
  excludedCount_ = 0;
  tableTier_ = 0;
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

// ---- a level below full strength ------------------------------------------------------

// Whether the level's budget is spent once an iteration is complete; it
// counts from the second iteration on, so that the first always ends.
bool Search::budgetSpent() {
  if (budget_ == 0) return false;
  if (nodeLimit_ > budget_) nodeLimit_ = budget_;
  return totalNodes() >= nodeLimit_;
}

// Keeps the root line just found, line `line` (from 0) of this iteration,
// scored `score`.
void Search::keepLine(int line, int score) {
  KeptLine& kept = keptLines_[fresh_][line];
  kept.score = score;
  kept.depth = iterationDepth / onePly;
  kept.length = pvLineLength[0];
  std::memcpy(kept.moves, pvLines[0], sizeof(PvRecord) * size_t(kept.length));
  keptCount_[fresh_] = line + 1;
}

// Makes one of the level's lines the root line and reports it.  The
// candidates are the lines of the iteration in progress, then those of the
// last complete iteration for other moves, up to the level's number of lines.
// A move left out of the lines in progress scores at most as the last of them
// (each of those is the best of the moves after it), however the shallower
// iteration scored it.  The line played is reported as it was searched.
void Search::playChosenLine(Position& root) {
  const KeptLine* candidates[strength::maxLines];
  int32_t scores[strength::maxLines];
  int count = 0;
  int wanted = std::min(limits_.strength.lines, lines_);
  // The tables' first tier comes first among the lines: the level chooses among its moves.
  if (tableMoveCount_ != 0) wanted = std::min(wanted, firstTierCount_);
  const KeptLine* fresh = keptLines_[fresh_];
  const int freshCount = keptCount_[fresh_];
  for (int i = 0; i < freshCount && count < wanted; ++i) {
    candidates[count] = &fresh[i];
    scores[count++] = fresh[i].score;
  }
  const KeptLine* last = keptLines_[fresh_ ^ 1];
  for (int i = 0; i < keptCount_[fresh_ ^ 1] && count < wanted; ++i) {
    bool taken = false;
    for (int j = 0; j < freshCount; ++j) taken |= last[i].moves[0].move == fresh[j].moves[0].move;
    if (taken) continue;
    candidates[count] = &last[i];
    scores[count++] = freshCount > 0 ? std::min(last[i].score, fresh[freshCount - 1].score) : last[i].score;
  }
  if (count == 0) return;
  const KeptLine& played = *candidates[chooseLine(scores, count, limits_.strength.margin, random_)];
  pvLineLength[0] = played.length;
  std::memcpy(pvLines[0], played.moves, sizeof(PvRecord) * size_t(played.length));
  root.pvLength = played.length;
  if (reportPv) reportLine(played.score, 0, played.depth);
}
