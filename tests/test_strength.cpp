// The levels below full strength: the scale's limits and the random choice
// among the best lines.
#include <gtest/gtest.h>

#include "search/strength.h"

TEST(StrengthScale, LimitsTightenAsTheLevelFalls) {
  StrengthLevel above = strength::levelFor(strength::maxElo);
  EXPECT_EQ(above.nodes, 0u);  // full strength: no limit
  EXPECT_EQ(above.lines, 1);
  EXPECT_EQ(above.margin, 0);
  for (int elo = strength::maxElo - 1; elo >= strength::minElo; --elo) {
    const StrengthLevel level = strength::levelFor(elo);
    ASSERT_GT(level.nodes, 0u) << elo;
    if (above.nodes != 0) {
      EXPECT_LE(level.nodes, above.nodes) << elo;
    }
    EXPECT_GE(level.lines, above.lines) << elo;
    EXPECT_GE(level.margin, above.margin) << elo;
    EXPECT_LE(level.lines, 8) << elo;  // at most the lines a search finds
    above = level;
  }
  // Fewer nodes for every 100 Elo less: the node budget is what weakens most.
  for (int elo = strength::minElo + 100; elo < strength::maxElo; elo += 100)
    EXPECT_LT(strength::levelFor(elo - 100).nodes, strength::levelFor(elo).nodes) << elo;
  // Outside the range: the nearer end.
  EXPECT_EQ(strength::levelFor(0).nodes, strength::levelFor(strength::minElo).nodes);
  EXPECT_EQ(strength::levelFor(-5000).margin, strength::levelFor(strength::minElo).margin);
  EXPECT_EQ(strength::levelFor(99999).nodes, 0u);
}

TEST(StrengthScale, SkillLevelsSpanTheScale) {
  const struct {
    int skill, elo;
  } cases[] = {
      {-3, strength::minElo},
      {0, strength::minElo},
      {10, (strength::minElo + strength::maxElo) / 2},
      {19, strength::minElo + (strength::maxElo - strength::minElo) * 19 / 20},
      {20, strength::maxElo},
      {77, strength::maxElo},
  };
  for (const auto& c : cases) EXPECT_EQ(strength::eloForSkill(c.skill), c.elo) << c.skill;
}

TEST(StrengthRandom, SeededSequenceIsFixed) {
  // SplitMix64's published first outputs for the seed 0.
  StrengthRandom random(0);
  EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ull);
  StrengthRandom a(12345), b(12345), c(12346);
  int same = 0;
  for (int i = 0; i < 100; ++i) {
    const uint64_t x = a.next();
    EXPECT_EQ(x, b.next());
    same += x == c.next();
  }
  EXPECT_EQ(same, 0);
  a.seed(7);
  b.seed(7);
  EXPECT_EQ(a.below(1000), b.below(1000));
}

TEST(ChooseLine, PlaysOnlyLinesWithinTheMargin) {
  struct Case {
    int32_t scores[4];
    int count, margin;
    int chosenMin[4], chosenMax[4];  // of 4000 draws, how often each line may be played
  };
  const Case cases[] = {
      // No margin: always the best line, the first of equals.
      {{10, 30, 30, 20}, 4, 0, {0, 4000, 0, 0}, {0, 4000, 0, 0}},
      // The others lose more than the margin: never played.
      {{100, 40, 0, -500}, 4, 60, {4000, 0, 0, 0}, {4000, 0, 0, 0}},
      // Equal lines: about evenly.
      {{50, 50, 50, 50}, 4, 40, {800, 800, 800, 800}, {1200, 1200, 1200, 1200}},
      // A line half the margin below: (1/2)^2 / 2 = 1/8 of the draws.
      {{0, -50, -1000, -2000}, 4, 100, {3350, 350, 0, 0}, {3650, 650, 0, 0}},
      // A single line.
      {{-32000, 0, 0, 0}, 1, 300, {4000, 0, 0, 0}, {4000, 0, 0, 0}},
  };
  StrengthRandom random(99);
  for (const Case& c : cases) {
    int chosen[4] = {0, 0, 0, 0};
    for (int draw = 0; draw < 4000; ++draw) {
      const int i = chooseLine(c.scores, c.count, c.margin, random);
      ASSERT_GE(i, 0);
      ASSERT_LT(i, c.count);
      ++chosen[i];
    }
    for (int i = 0; i < 4; ++i) {
      EXPECT_GE(chosen[i], c.chosenMin[i]) << "case with margin " << c.margin << ", line " << i;
      EXPECT_LE(chosen[i], c.chosenMax[i]) << "case with margin " << c.margin << ", line " << i;
    }
  }
}
