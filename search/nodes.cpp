// The search's node counts and what it reports: the shared node count and the
// threads' tallies, the progress lines, the current root move and the root
// lines.
#include <cstring>

#include "board/move.h"
#include "search/internal.h"
#include "search/reporter.h"
#include "search/search.h"
#include "search/tt.h"

std::atomic<uint64_t> nodeCount{0};

namespace search {

ThreadTallies<uint64_t, tallyBatch> nodeTallies{nodeCount};

}  // namespace search

using search::nodeTallies;

namespace {

// Set when the shared count was started for helpers that are about to run, so
// that the main search does not start it again.
std::atomic<bool> sharedCountStarted{false};

}  // namespace

std::atomic<int32_t> search::mainIteration{0};

// nodeCount plus every tally not yet added to it: the nodes of all threads.
uint64_t Search::totalNodes() { return nodeTallies.total(); }

bool Search::reserveCounts(int threads, TranspositionTable& table) {
  return nodeTallies.reserve(threads) && table.reserveFillTallies(threads);
}

// Starts (helpers true) or hands back (false) the shared count; see search.h.
void Search::shareCount(bool helpers) {
  if (helpers) {
    search::mainIteration.store(0, std::memory_order_relaxed);
    nodeCount.store(1, std::memory_order_relaxed);
    nodeTallies.clearAll();
  }
  sharedCountStarted.store(helpers, std::memory_order_relaxed);
}

// The counts at the start of a search: a main search alone starts the shared
// count at 1 (the root) and adds to it at once; with helpers, which started
// the count before they were started (they count from their first node on),
// it counts in the main tally, as each helper does in its own.
void Search::startCounts() {
  if (!isHelper) {
    if (sharedCountStarted.exchange(false, std::memory_order_relaxed)) {
      tallyIndex_ = mainTallyIndex;
    } else {
      tallyIndex_ = noTally;
      nodeCount.store(1, std::memory_order_relaxed);
    }
    lastReportedNodes_ = 0;
  } else {
    tallyIndex_ = helperTallyIndex;
  }
  nodeTallies.clear(tallyIndex_);
  table_.startFills(tallyIndex_);
}

// The count an info line shows: every thread's nodes, never fewer than the
// line before showed (a helper adding a batch may be seen twice for a moment).
uint64_t Search::reportedNodes() {
  const uint64_t n = totalNodes();
  if (n > lastReportedNodes_) lastReportedNodes_ = n;
  return lastReportedNodes_;
}

// A thread's last nodes and fills go to the shared counts when its search ends.
void Search::handOverCounts() {
  nodeTallies.handOver(tallyIndex_);
  table_.handOverFills(tallyIndex_);
  tallyIndex_ = noTally;
}

// The figures of an info line now.
SearchInfo Search::info() {
  const uint64_t time = elapsed();
  const uint64_t nodes = reportedNodes();
  return SearchInfo{iterationDepth / onePly, selDepth, nodes, nodes * 1000 / time, time, table_.hashfull()};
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
  reporter_->infoPv(figures, line, score, pv);
}
