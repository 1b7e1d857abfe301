#include "search/strength.h"

#include <cstdint>

uint64_t StrengthRandom::next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int chooseLine(const int32_t* scores, int count, int margin, StrengthRandom& random) {
  if (margin <= 0) return 0;
  int best = 0;
  for (int i = 1; i < count; ++i)
    if (scores[i] > scores[best]) best = i;
  const int64_t top = scores[best];
  int chosen = best;
  int64_t chosenValue = INT64_MIN;
  for (int i = 0; i < count; ++i) {
    if (top - scores[i] >= margin) continue;
    const int64_t value = int64_t(scores[i]) + random.below(uint32_t(margin));
    if (value > chosenValue) {
      chosenValue = value;
      chosen = i;
    }
  }
  return chosen;
}

namespace strength {

namespace {

// The scale's anchors, from the weakest level up; a level between two is
// interpolated linearly in each column (the nodes in their logarithm).
// maxElo itself is full strength, without limits: its row only sets the
// levels just below it.
struct Anchor {
  int elo;
  int nodesLog;  // the node budget as 8 x log2(nodes): 80 is 1024 nodes, each 8 more doubles it
  int lines;
  int margin;  // centipawns
};
constexpr Anchor anchors[] = {
    {minElo, 74, 4, 80},   // 609 nodes
    {1250, 82, 4, 65},     // 1218 nodes
    {1500, 91, 4, 50},     // 2656 nodes
    {2000, 144, 1, 0},     // 262 144 nodes
    {maxElo, 160, 1, 0},   // 1 048 576 nodes: about what the clock gives at 10 s + 0.1 s
};
constexpr bool linesWithinBound() {
  for (const Anchor& a : anchors)
    if (a.lines < 1 || a.lines > maxLines) return false;
  return true;
}
static_assert(linesWithinBound(), "a level chooses among at most maxLines lines");

// 2^(log / 8), for log from 0 to 8 x 62.
uint64_t nodesFor(int log) {
  // 1024 x 2^(i / 8), rounded.
  static constexpr uint64_t eighths[8] = {1024, 1117, 1218, 1328, 1448, 1579, 1722, 1878};
  return (eighths[log % 8] << (log / 8)) >> 10;
}

// a + (b - a) x num / den, rounded to the nearest (den > 0, 0 <= num <= den).
int between(int a, int b, int num, int den) {
  const int step = (b - a) * num;
  return a + (step >= 0 ? (step + den / 2) / den : -((-step + den / 2) / den));
}

}  // namespace

StrengthLevel levelFor(int elo) {
  StrengthLevel level;
  if (elo >= maxElo) return level;
  if (elo < minElo) elo = minElo;
  int i = 0;
  while (anchors[i + 1].elo <= elo) ++i;
  const Anchor& low = anchors[i];
  const Anchor& high = anchors[i + 1];
  const int num = elo - low.elo, den = high.elo - low.elo;
  level.nodes = nodesFor(between(low.nodesLog, high.nodesLog, num, den));
  level.lines = between(low.lines, high.lines, num, den);
  level.margin = between(low.margin, high.margin, num, den);
  return level;
}

int eloForSkill(int skill) {
  if (skill < 0) skill = 0;
  if (skill > fullSkill) skill = fullSkill;
  return minElo + (maxElo - minElo) * skill / fullSkill;
}

}  // namespace strength
