// The search's node counts and what it reports: the progress lines, the
// current root move and the root lines.
#include <cstring>

#include "board/move.h"
#include "search/internal.h"
#include "search/reporter.h"
#include "search/search.h"
#include "search/tt.h"
#include "search/wdl.h"

// Every thread's nodes, and the root: a search counts from 1.
uint64_t Search::totalNodes() const {
  return 1 + (shared_ ? shared_->nodes() : counters_->nodes.load(std::memory_order_relaxed));
}

// Every thread's table hits, and those that ranked the root.
uint64_t Search::totalTbHits() const {
  return rootTableHits_ + (shared_ ? shared_->tbHits() : counters_->tbHits.load(std::memory_order_relaxed));
}

// The counts at the start of a search: this thread's counters empty (beside
// helpers they were emptied before any thread started, search/helpers.cpp),
// and the table's fills counted in this thread's tally while helpers run.
void Search::startCounts() {
  counters_->clear();
  fillTally_ = shared_ ? threadIndex_ : noTally;
  table_.startFills(fillTally_);
  lastProgress_ = 1;
}

// A thread's last fills go to the table's shared count when its search ends.
void Search::endCounts() {
  table_.handOverFills(fillTally_);
  fillTally_ = noTally;
}

// The figures of an info line now.
SearchInfo Search::info() {
  const uint64_t time = elapsed();
  const uint64_t nodes = totalNodes();
  SearchInfo figures{iterationDepth / onePly, selDepth, nodes, nodes * 1000 / time, time, table_.hashfull()};
  figures.tablesLoaded = limits_.tables.pieces != 0;
  if (figures.tablesLoaded) figures.tbHits = totalTbHits();
  return figures;
}

// The progress line, without a score, when the total has passed a multiple
// of 2^progressShift since the last call.
void Search::reportProgressOnce() {
  using search::progressShift;
  const uint64_t total = totalNodes();
  const bool passed = (total >> progressShift) != (lastProgress_ >> progressShift);
  lastProgress_ = total;
  if (passed && reporter_) reportProgress();
}

// The progress line, without a score.
void Search::reportProgress() { reporter_->info(info()); }

// The "currmove" line of root move m, the n-th searched, when the search is
// deep and long enough for it (or waits for "stop").
void Search::reportCurrentMove(Move m, int n) {
  using namespace search;
  if (reporter_ && iterationDepth > currentMoveDepth * onePly &&
      (allottedTime > currentMoveAllotment || limits_.has(goInfinite | goPonder)))
    reporter_->currentMove(m, n);
}

// Prints the root line; `line` is its number when the search reports several,
// `depth` the plies it was found at when not those of this iteration.
void Search::reportLine(int score, int line, int depth) {
  if (reporter_ == nullptr) return;
  char pv[2048];
  size_t length = 0;
  pv[0] = 0;
  for (int i = 0; i < pvLineLength[0]; ++i) {
    char text[8];
    moveToText(pvLines[0][i].move, text, game_.board);
    const size_t add = std::strlen(text) + 1;
    if (length + add + 1 > sizeof pv) break;
    std::memcpy(pv + length, text, add - 1);
    pv[length + add - 1] = ' ';
    length += add;
    pv[length] = 0;
  }
  SearchInfo figures = info();
  if (depth != 0) figures.depth = depth;
  score = reportedScore(score);
  if (limits_.showWdl) {
    // A table's win or loss is as sure as a mate; a line ending in a draw
    // that the search proves, or a root the tables call drawn, is a draw.
    WdlShares shares;
    if (score >= tableBound || score <= -tableBound)
      shares = score > 0 ? WdlShares{1000, 0, 0} : WdlShares{0, 0, 1000};
    else if (score == 0 && (tableMoveCount_ != 0 || lineEndsInDraw()))
      shares = WdlShares{0, 1000, 0};
    else
      shares = wdlFromScore(score, *current_, network_ ? WdlFit::network : WdlFit::evaluation);
    figures.hasWdl = true;
    figures.wdl[0] = shares.win;
    figures.wdl[1] = shares.draw;
    figures.wdl[2] = shares.loss;
  }
  reporter_->infoPv(figures, line, score, pv);
}
