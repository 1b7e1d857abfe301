/*
 * Sets up each position through `app_` after a new game, runs `search_.iterate` on it directly,
 * and sums the nodes and milliseconds; the clock starts after the setup, so only searching counts
 * towards the speed.
 */
#include "tools/bench.h"

#include "platform/platform.h"
#include "search/search.h"
#include "tools/ttd.h"
#include "uci/protocol.h"

uint64_t Bench::run(int depth, const nnue::Network* network) {
  SilentReporter silent;
  SearchLimits limits;
  limits.flags = goDepth;
  limits.depth = depth;
  limits.network = network;
  uint64_t total = 0, elapsed = 0;
  for (int i = 0; i < TimeToDepth::positionCount; ++i) {
    app_.newGame();
    app_.setPosition(TimeToDepth::positions[i]);
    const uint64_t before = platform::tickCount();
    const uint64_t nodes = search_.iterate(limits, &silent).nodes;
    const uint64_t ms = platform::tickCount() - before;
    // Not in the "<n> nodes <m> nps" form: a reader takes the last line.
    platform::printOut("position %2d: depth %d, %llu nodes in %llu ms\n", i + 1, depth, (unsigned long long)nodes,
                       (unsigned long long)ms);
    total += nodes;
    elapsed += ms;
  }
  // A total below one tick counts as 1 ms, which keeps the divisor above zero; 500000 nodes in 250
  // ms give 2000000.
  const uint64_t nps = total * 1000 / (elapsed > 0 ? elapsed : 1);
  platform::printOut("%llu nodes %llu nps\n", (unsigned long long)total, (unsigned long long)nps);
  return total;
}
