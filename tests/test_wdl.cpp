#include "search/wdl.h"

#include <climits>
#include <vector>

#include "search/tt.h"
#include "support.h"

namespace {

// Shares each parameter set of the model gives, a table per set named after
// it (the copy of the model in benchmarks/wdl/wdldata.py gives the same: the
// test wdl_model_copy compares every table with it; renew the tables with
// "python3 benchmarks/wdl/calibrate.py --cases tests/test_wdl.cpp" after a
// refit).
struct WdlCase {
  int score;
  int material;
  int win, draw, loss;
};
// BEGIN CASES classicalWdl
const WdlCase classicalCases[] = {
    {-32638, -300, 0, 0, 1000}, {-1200, -300, 0, 0, 1000}, {-420, -300, 0, 153, 847}, {-150, -300, 1, 721, 278},
    {-61, -300, 6, 932, 62}, {-1, -300, 19, 961, 20}, {0, -300, 19, 962, 19}, {1, -300, 20, 961, 19},
    {35, -300, 38, 952, 10}, {99, -300, 123, 874, 3}, {240, -300, 538, 462, 0}, {700, -300, 984, 16, 0},
    {5000, -300, 1000, 0, 0},
    {-32638, 0, 0, 0, 1000}, {-1200, 0, 0, 0, 1000}, {-420, 0, 0, 153, 847}, {-150, 0, 1, 721, 278},
    {-61, 0, 6, 932, 62}, {-1, 0, 19, 961, 20}, {0, 0, 19, 962, 19}, {1, 0, 20, 961, 19},
    {35, 0, 38, 952, 10}, {99, 0, 123, 874, 3}, {240, 0, 538, 462, 0}, {700, 0, 984, 16, 0},
    {5000, 0, 1000, 0, 0},
    {-32638, 1100, 0, 0, 1000}, {-1200, 1100, 0, 0, 1000}, {-420, 1100, 0, 118, 882}, {-150, 1100, 1, 663, 336},
    {-61, 1100, 7, 914, 79}, {-1, 1100, 24, 951, 25}, {0, 1100, 25, 950, 25}, {1, 1100, 25, 951, 24},
    {35, 1100, 49, 938, 13}, {99, 1100, 155, 841, 4}, {240, 1100, 608, 392, 0}, {700, 1100, 988, 12, 0},
    {5000, 1100, 1000, 0, 0},
    {-32638, 2300, 0, 0, 1000}, {-1200, 2300, 0, 0, 1000}, {-420, 2300, 0, 64, 936}, {-150, 2300, 2, 508, 490},
    {-61, 2300, 13, 850, 137}, {-1, 2300, 43, 912, 45}, {0, 2300, 44, 912, 44}, {1, 2300, 45, 912, 43},
    {35, 2300, 86, 892, 22}, {99, 2300, 255, 739, 6}, {240, 2300, 749, 250, 1}, {700, 2300, 994, 6, 0},
    {5000, 2300, 1000, 0, 0},
    {-32638, 3700, 0, 0, 1000}, {-1200, 3700, 0, 0, 1000}, {-420, 3700, 0, 36, 964}, {-150, 3700, 4, 354, 642},
    {-61, 3700, 26, 742, 232}, {-1, 3700, 80, 836, 84}, {0, 3700, 82, 836, 82}, {1, 3700, 84, 836, 80},
    {35, 3700, 153, 805, 42}, {99, 3700, 393, 595, 12}, {240, 3700, 847, 152, 1}, {700, 3700, 997, 3, 0},
    {5000, 3700, 1000, 0, 0},
    {-32638, 5200, 0, 0, 1000}, {-1200, 5200, 0, 0, 1000}, {-420, 5200, 1, 28, 971}, {-150, 5200, 10, 262, 728},
    {-61, 5200, 49, 614, 337}, {-1, 5200, 138, 720, 142}, {0, 5200, 140, 720, 140}, {1, 5200, 142, 720, 138},
    {35, 5200, 239, 683, 78}, {99, 5200, 508, 467, 25}, {240, 5200, 884, 113, 3}, {700, 5200, 997, 3, 0},
    {5000, 5200, 1000, 0, 0},
    {-32638, 7100, 0, 0, 1000}, {-1200, 7100, 0, 0, 1000}, {-420, 7100, 3, 44, 953}, {-150, 7100, 25, 255, 720},
    {-61, 7100, 92, 510, 398}, {-1, 7100, 203, 589, 208}, {0, 7100, 206, 588, 206}, {1, 7100, 208, 589, 203},
    {35, 7100, 307, 562, 131}, {99, 7100, 541, 405, 54}, {240, 7100, 859, 130, 11}, {700, 7100, 993, 7, 0},
    {5000, 7100, 1000, 0, 0},
    {-32638, 8800, 0, 0, 1000}, {-1200, 8800, 0, 2, 998}, {-420, 8800, 10, 98, 892}, {-150, 8800, 47, 325, 628},
    {-61, 8800, 124, 503, 373}, {-1, 8800, 223, 550, 227}, {0, 8800, 225, 550, 225}, {1, 8800, 227, 550, 223},
    {35, 8800, 305, 534, 161}, {99, 8800, 482, 435, 83}, {240, 8800, 766, 209, 25}, {700, 8800, 972, 26, 2},
    {5000, 8800, 1000, 0, 0},
    {-32638, 9600, 0, 0, 1000}, {-1200, 9600, 0, 6, 994}, {-420, 9600, 15, 146, 839}, {-150, 9600, 58, 374, 568},
    {-61, 9600, 133, 519, 348}, {-1, 9600, 221, 555, 224}, {0, 9600, 222, 556, 222}, {1, 9600, 224, 555, 221},
    {35, 9600, 290, 543, 167}, {99, 9600, 440, 466, 94}, {240, 9600, 700, 266, 34}, {700, 9600, 948, 48, 4},
    {5000, 9600, 1000, 0, 0},
    {-32638, 11000, 0, 0, 1000}, {-1200, 11000, 0, 6, 994}, {-420, 11000, 15, 146, 839}, {-150, 11000, 58, 374, 568},
    {-61, 11000, 133, 519, 348}, {-1, 11000, 221, 555, 224}, {0, 11000, 222, 556, 222}, {1, 11000, 224, 555, 221},
    {35, 11000, 290, 543, 167}, {99, 11000, 440, 466, 94}, {240, 11000, 700, 266, 34}, {700, 11000, 948, 48, 4},
    {5000, 11000, 1000, 0, 0},
};
// END CASES

TEST(Wdl, PinnedCases) {
  for (const WdlCase& c : classicalCases) {
    const WdlShares s = wdlFromScore(c.score, c.material);
    EXPECT_EQ(s.win, c.win) << c.score << " cp, material " << c.material;
    EXPECT_EQ(s.draw, c.draw) << c.score << " cp, material " << c.material;
    EXPECT_EQ(s.loss, c.loss) << c.score << " cp, material " << c.material;
  }
}

std::vector<int> materials() {
  std::vector<int> out = {INT_MIN, -100, -1, 1, 50, 9650, 12000, 20000, INT_MAX};
  for (int m = 0; m <= 10400; m += 100) out.push_back(m);
  return out;
}

// Every score at every material: shares within 0 ... 1000 adding up to 1000,
// the win share never falling and the loss share never rising with the
// score, and the score's negation swapping win and loss.
TEST(Wdl, SharesAddUpRiseWithTheScoreAndMirror) {
  for (int material : materials()) {
    WdlShares last = wdlFromScore(-scoreInfinity, material);
    int faults = 0;
    for (int score = -scoreInfinity; score <= scoreInfinity && faults < 5; ++score) {
      const WdlShares s = wdlFromScore(score, material);
      const WdlShares m = wdlFromScore(-score, material);
      const bool ok = s.win >= 0 && s.draw >= 0 && s.loss >= 0 && s.win + s.draw + s.loss == 1000 &&
                      s.win >= last.win && s.loss <= last.loss && m.win == s.loss && m.draw == s.draw &&
                      m.loss == s.win;
      if (!ok) {
        ++faults;
        ADD_FAILURE() << "score " << score << " material " << material << ": " << s.win << "/" << s.draw
                      << "/" << s.loss << " (score before: " << last.win << "/" << last.draw << "/"
                      << last.loss << ", negated: " << m.win << "/" << m.draw << "/" << m.loss << ")";
      }
      last = s;
    }
  }
}

TEST(Wdl, MateScoresAndExtremes) {
  struct Case {
    int score, win, draw, loss;
  } cases[] = {
      {mateBound, 1000, 0, 0},       {mateIn(1), 1000, 0, 0},   {scoreInfinity, 1000, 0, 0},
      {INT_MAX, 1000, 0, 0},         {-mateBound, 0, 0, 1000},  {matedIn(2), 0, 0, 1000},
      {-scoreInfinity, 0, 0, 1000},  {INT_MIN, 0, 0, 1000},
  };
  for (const Case& c : cases) {
    for (int material : {0, 3000, 9600, INT_MAX}) {
      const WdlShares s = wdlFromScore(c.score, material);
      EXPECT_EQ(s.win, c.win) << c.score << " at " << material;
      EXPECT_EQ(s.draw, c.draw) << c.score << " at " << material;
      EXPECT_EQ(s.loss, c.loss) << c.score << " at " << material;
    }
  }
  // The largest score short of a mate is no mate, but a sure win all the same.
  EXPECT_EQ(wdlFromScore(mateBound - 1, 9600).win, 1000);
  // Even: the same chances for both sides.
  for (int material : {1000, 4000, 9600}) {
    const WdlShares even = wdlFromScore(0, material);
    EXPECT_EQ(even.win, even.loss) << material;
  }
}

// The position's form counts both sides' material; outside the range of the
// fit the material counts as the nearer end.
TEST(Wdl, MaterialOfThePositionAndItsRange) {
  struct Case {
    const char* fen;
    int material;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 9600},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 100},
      {"4k3/8/8/3q4/8/8/1R2P3/4K3 b - - 0 1", 1900},
  };
  for (const Case& c : cases) {
    auto game = gameFrom(c.fen);
    ASSERT_EQ(game->cur->material[White] + game->cur->material[Black], c.material) << c.fen;
    for (int score : {-250, -30, 0, 45, 180, 900}) {
      const WdlShares a = wdlFromScore(score, *game->cur), b = wdlFromScore(score, c.material);
      EXPECT_TRUE(a.win == b.win && a.draw == b.draw && a.loss == b.loss) << c.fen << " " << score;
    }
  }
  for (int score : {-400, -90, 0, 60, 300}) {
    const WdlShares few = wdlFromScore(score, 0), many = wdlFromScore(score, 40000);
    for (int material : {INT_MIN, -5, 1, 99}) {
      const WdlShares s = wdlFromScore(score, material);
      EXPECT_TRUE(s.win == few.win && s.draw == few.draw && s.loss == few.loss) << score << " " << material;
    }
    const WdlShares start = wdlFromScore(score, 9600);
    EXPECT_TRUE(start.win == many.win && start.draw == many.draw && start.loss == many.loss) << score;
  }
}

// A parameter set of another evaluation stands beside the engine's: the
// function takes every constant from the set it is given, its material clamp
// too.  The values below are worked out by hand from the formula (the
// logistic table's entries at 0, 2, 3, 4 and 7 widths: 500000, 880797, 952574,
// 982014, 999089 millionths).
TEST(Wdl, AnotherParameterSet) {
  constexpr WdlModel flat = {.materialLow = 1000,
                             .materialHigh = 5000,
                             .materialScale = 50,
                             .centre = {100, 0, 0, 0},
                             .width = {50, 0, 0, 0},
                             .knee = 200,
                             .tailSixteenths = 8};
  struct Case {
    int score, win, draw, loss;
  } cases[] = {
      {100, 500, 482, 18},   // at the centre; the loss 4 widths below it
      {-100, 18, 482, 500},  // mirrored
      {300, 953, 46, 1},     // g = 200 + 100 / 2 = 250: 3 widths up; the loss 7 widths down
      {0, 119, 762, 119},    // 2 widths below the centre on either side
  };
  for (const Case& c : cases) {
    for (int material : {0, 3000, 9600}) {
      const WdlShares s = wdlFromScore(c.score, material, flat);
      EXPECT_TRUE(s.win == c.win && s.draw == c.draw && s.loss == c.loss)
          << c.score << " at " << material << ": " << s.win << "/" << s.draw << "/" << s.loss;
    }
  }
  // The width grows with the material (60 at 10 pawns, 100 at 50): the set's
  // own clamp decides where it stops, not the engine's model's.
  constexpr WdlModel widening = {.materialLow = 1000,
                                 .materialHigh = 5000,
                                 .materialScale = 50,
                                 .centre = {100, 0, 0, 0},
                                 .width = {50, 50, 0, 0},
                                 .knee = 200,
                                 .tailSixteenths = 8};
  for (int score : {-250, 40, 160}) {
    const WdlShares low = wdlFromScore(score, 1000, widening), high = wdlFromScore(score, 5000, widening);
    EXPECT_NE(low.win, high.win) << score;
    for (int material : {0, 600, 999}) {
      const WdlShares s = wdlFromScore(score, material, widening);
      EXPECT_TRUE(s.win == low.win && s.loss == low.loss) << score << " at " << material;
    }
    for (int material : {5001, 9600, 20000}) {
      const WdlShares s = wdlFromScore(score, material, widening);
      EXPECT_TRUE(s.win == high.win && s.loss == high.loss) << score << " at " << material;
    }
  }
  EXPECT_EQ(wdlFromScore(mateIn(3), 3000, flat).win, 1000);
  EXPECT_EQ(wdlFromScore(matedIn(3), 3000, flat).loss, 1000);
}

}  // namespace
