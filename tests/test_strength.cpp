// The levels below full strength: the scale's limits and the random choice
// among the best lines.
#include <algorithm>
#include <set>
#include <string>

#include "engine_support.h"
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
      // No margin: always the first line, the search's own best (a later
      // line of several may score higher, searched with another window).
      {{10, 30, 30, 20}, 4, 0, {4000, 0, 0, 0}, {4000, 0, 0, 0}},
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

// ---- the search at a level ---------------------------------------------------------------

namespace {

struct Searched {
  std::string output;
  SearchResult result;
  uint64_t nodes;
};

// A search of `fen` by a fresh engine (empty tables) within `limits`.
Searched searchOf(const char* fen, const SearchLimits& limits) {
  Engine engine(fen);
  testing::internal::CaptureStdout();
  const SearchResult& result = engine.iterate(limits);
  Searched searched{testing::internal::GetCapturedStdout(), result, result.nodes};
  return searched;
}

// An infinite search at a level: it ends when the level's budget is spent.
SearchLimits levelLimits(uint64_t nodes, int lines, int margin, uint64_t seed) {
  SearchLimits limits;
  limits.flags = goInfinite;
  limits.strength = StrengthLevel{nodes, lines, margin};
  limits.strengthSeed = seed;
  return limits;
}

// The node budget a level of `nodes` draws with `seed`: the first number of
// the search's random sequence varies it by up to a quarter either way.
uint64_t budgetOf(uint64_t nodes, uint64_t seed) {
  StrengthRandom random(seed);
  return std::max<uint64_t>(1, nodes * (768 + random.below(513)) / 1024);
}

const char* const levelPositions[] = {
    startFen,
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1",
    "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - - 0 1",
};

}  // namespace

// A level's search is the search of a node limit (its budget) with its lines:
// without a margin it plays the best of them, exactly as MultiPV finds it.
TEST(LevelSearch, IsANodeLimitWithLines) {
  for (const char* fen : levelPositions) {
    for (const int lines : {1, 4}) {
      const uint64_t seed = 11 + lines;
      const Searched level = searchOf(fen, levelLimits(20000, lines, 0, seed));
      SearchLimits same;
      same.flags = goNodes;
      same.nodes = budgetOf(20000, seed);
      same.multiPv = lines;
      const Searched limited = searchOf(fen, same);
      EXPECT_EQ(level.nodes, limited.nodes) << fen << ", lines " << lines;
      EXPECT_LE(level.nodes, same.nodes) << fen;
      ASSERT_EQ(level.result.length, limited.result.length) << fen << ", lines " << lines;
      for (int i = 0; i < level.result.length; ++i) {
        EXPECT_EQ(level.result.line[i].move, limited.result.line[i].move) << fen << ", lines " << lines;
        EXPECT_EQ(level.result.line[i].score, limited.result.line[i].score) << fen << ", lines " << lines;
      }
    }
  }
}

// The first iteration always ends, however small the budget: a level plays a
// searched move, never the first legal one by default.
TEST(LevelSearch, FirstIterationAlwaysEnds) {
  for (const char* fen : levelPositions) {
    const Searched level = searchOf(fen, levelLimits(1, 4, 50, 5));
    EXPECT_GT(level.result.length, 0) << fen;
    EXPECT_NE(level.output.find("info depth 1 "), std::string::npos) << fen;
    EXPECT_EQ(level.output.find("info depth 2 "), std::string::npos) << fen;
  }
}

// With a margin every line may be played: the move played is the first of a
// line the search reported, its line the last one reported (with the depth
// and score it was found with), and the seed decides which.
TEST(LevelSearch, PlaysOneOfItsLines) {
  const char* fen = levelPositions[1];
  std::set<Move> played;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const Searched level = searchOf(fen, levelLimits(5000, 4, 30000, seed));
    ASSERT_GT(level.result.length, 0);
    const std::string best = textOf(level.result.best);
    played.insert(level.result.best);
    const size_t last = level.output.rfind("info depth ");
    ASSERT_NE(last, std::string::npos);
    const std::string lastLine = level.output.substr(last, level.output.find('\n', last) - last);
    EXPECT_EQ(lastLine.find(" multipv "), std::string::npos) << lastLine;
    EXPECT_NE(lastLine.find(" pv " + best + " "), std::string::npos) << lastLine;
    EXPECT_NE(lastLine.find(" score cp " + std::to_string(level.result.line[0].score) + " "), std::string::npos)
        << lastLine;
    EXPECT_NE(level.output.find(" multipv "), std::string::npos);
    const std::string reported = level.output.substr(0, last);
    EXPECT_NE(reported.find(" pv " + best + " "), std::string::npos) << best << " was reported in no line";
    // The same seed, the same choice.
    EXPECT_EQ(searchOf(fen, levelLimits(5000, 4, 30000, seed)).result.best, level.result.best);
  }
  EXPECT_GE(played.size(), 3u);
}
