// The search's clock: the time allotment of a "go", when the clock limits a
// search, and the ponder hit that starts it.
#include <climits>

#include "platform/platform.h"
#include "search/internal.h"
#include "search/search.h"

using search::moveOverhead;

namespace {

// A fixed time per move ("movetime"): the search takes this share of it.
constexpr double moveTimeShare = 0.9;
// A clock without "movestogo" is shared out as if this many moves were left.
constexpr int64_t assumedMovesToGo = 30;
// Without "movestogo", an allotment above a quarter of the clock (clock /
// allotmentCapDivisor) falls back to a tenth of it with an increment
// (clock / incrementDivisor), to a thirtieth without (clock / noIncrementDivisor).
constexpr int64_t allotmentCapDivisor = 4;
constexpr int64_t incrementDivisor = 10;
constexpr int64_t noIncrementDivisor = 30;
// With "movestogo", the share of the allotment the search takes: of the last
// move before the time control, and of the others.
constexpr double lastMoveShare = 0.5;
constexpr double movesToGoShare = 0.95;

// The input and the clock are read every 2^checkShift_ nodes: 2^longCheckShift
// (16384), or 2^shortCheckShift (1024) for allotments below shortAllotment.
constexpr uint64_t shortAllotment = 1000;
constexpr int longCheckShift = 14;
constexpr int shortCheckShift = 10;

// A ponder hit lengthens the allotment by the time spent pondering only with
// more than ponderHitReserve milliseconds on the clock (or an increment), and
// to at most ponderHitGrowth times the allotment.
constexpr int64_t ponderHitReserve = 30000;
constexpr double ponderHitGrowth = 1.5;

// A share of an allotment in whole milliseconds, held within the 32-bit range
// however large the clock values are.
uint64_t share(uint64_t milliseconds, double factor) {
  const double v = double(milliseconds) * factor;
  return v >= double(INT32_MAX) ? uint64_t(INT32_MAX) : uint64_t(int32_t(v));
}

}  // namespace

// Sets the clock fields for the side to move from the "go" values
// (milliseconds): remainingTime, increment, allottedTime, and how often the
// clock is read.
void Search::allotTime(const SearchLimits& limits) {
  // Clock values below zero (an interface's way of saying the time has run
  // out) read as zero, so that no input leads to an unbounded timed search.
  auto clockValue = [](int v) { return int64_t(v > 0 ? v : 0); };
  const bool white = current_->sideToMove == White;
  remainingTime = clockValue(white ? limits.wtime : limits.btime);
  increment = clockValue(white ? limits.winc : limits.binc);
  const int movestogo = limits.movestogo;
  if (limits.has(goMoveTime)) {
    allottedTime = share(uint64_t(clockValue(limits.movetime)), moveTimeShare);
    clockGiven_ = true;
  } else {
    const int64_t m = movestogo != 0 ? movestogo : assumedMovesToGo;
    uint64_t allotted = uint64_t(remainingTime) / uint64_t(m) + uint64_t(increment);
    if (movestogo == 0 && allotted > uint64_t(remainingTime / allotmentCapDivisor))
      allotted = uint64_t(increment != 0 ? remainingTime / incrementDivisor : remainingTime / noIncrementDivisor);
    if (movestogo == 1)
      allotted = share(allotted, lastMoveShare);
    else if (movestogo > 1)
      allotted = share(allotted, movesToGoShare);
    // Never plan past what the clock holds, less the fixed cost of the move.
    const uint64_t holds = uint64_t(remainingTime);
    const uint64_t limit = holds > 2 * moveOverhead ? holds - moveOverhead : holds / 2;
    if (allotted > limit) allotted = limit;
    allottedTime = allotted;
    clockGiven_ = remainingTime > 0 || increment > 0;
  }
  const bool timed = clockLimits(limits.flags);
  checkShift_ = timed && allottedTime < shortAllotment ? shortCheckShift : longCheckShift;
}

// Whether the clock limits this search: a movetime or a clock was given, or
// no depth, node or mate limit either ("go" alone); never while infinite or
// pondering.  With such a limit as well, whichever comes first ends the
// search.
bool Search::clockRuns() const { return !limits_.has(goPonder) && clockLimits(limits_.flags); }

// Whether the clock limits a search with these "go" flags once it does not
// ponder (a ponder hit starts the clock).
bool Search::clockLimits(int flags) const {
  return !(flags & goInfinite) && (clockGiven_ || !(flags & (goDepth | goNodes | goMate)));
}

// Whether the clock ends the search now: from the second iteration on, once
// the allotment less the cost of the move is spent.
bool Search::outOfTime() const {
  return clockRuns() && iterationDepth > onePly && elapsed() + moveOverhead > allottedTime;
}

// Milliseconds since startTime, at least 1 (a divisor of the nps figures).
uint64_t Search::elapsed() const {
  const uint64_t now = platform::tickCount();
  return now > startTime ? now - startTime : 1;
}

void Search::ponderHit() {
  limits_.flags &= ~(goInfinite | goPonder);
  if (limits_.has(goMoveTime)) {
    startTime = platform::tickCount();
  } else if (remainingTime > ponderHitReserve || increment != 0) {
    const uint64_t spent = platform::tickCount() - startTime;
    const uint64_t longer = allottedTime + spent;
    const uint64_t cap = uint64_t(double(allottedTime) * ponderHitGrowth);
    allottedTime = longer < cap ? longer : cap;
  }
}
