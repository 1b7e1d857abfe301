#include "search/wdl.h"

#include <climits>
#include <vector>

#include "search/tt.h"
#include "support.h"

namespace {

// Shares the model gives (the copy of it in benchmarks/wdl/wdldata.py gives
// the same: the test wdl_model_copy compares this table with it; renew the
// table with "python3 benchmarks/wdl/calibrate.py --cases" after a refit).
struct WdlCase {
  int score;
  int material;
  int win, draw, loss;
};
// BEGIN CASES
const WdlCase pinnedCases[] = {
    {-32638, -300, 0, 0, 1000}, {-1200, -300, 0, 0, 1000}, {-420, -300, 0, 0, 1000}, {-150, -300, 0, 31, 969},
    {-61, -300, 0, 987, 13}, {-1, -300, 0, 1000, 0}, {0, -300, 0, 1000, 0}, {1, -300, 0, 1000, 0},
    {35, -300, 1, 999, 0}, {99, -300, 267, 733, 0}, {240, -300, 1000, 0, 0}, {700, -300, 1000, 0, 0},
    {5000, -300, 1000, 0, 0},
    {-32638, 0, 0, 0, 1000}, {-1200, 0, 0, 0, 1000}, {-420, 0, 0, 0, 1000}, {-150, 0, 0, 31, 969},
    {-61, 0, 0, 987, 13}, {-1, 0, 0, 1000, 0}, {0, 0, 0, 1000, 0}, {1, 0, 0, 1000, 0},
    {35, 0, 1, 999, 0}, {99, 0, 267, 733, 0}, {240, 0, 1000, 0, 0}, {700, 0, 1000, 0, 0},
    {5000, 0, 1000, 0, 0},
    {-32638, 1100, 0, 0, 1000}, {-1200, 1100, 0, 0, 1000}, {-420, 1100, 0, 0, 1000}, {-150, 1100, 0, 47, 953},
    {-61, 1100, 0, 978, 22}, {-1, 1100, 0, 1000, 0}, {0, 1100, 0, 1000, 0}, {1, 1100, 0, 1000, 0},
    {35, 1100, 3, 997, 0}, {99, 1100, 293, 707, 0}, {240, 1100, 1000, 0, 0}, {700, 1100, 1000, 0, 0},
    {5000, 1100, 1000, 0, 0},
    {-32638, 2300, 0, 0, 1000}, {-1200, 2300, 0, 0, 1000}, {-420, 2300, 0, 0, 1000}, {-150, 2300, 0, 223, 777},
    {-61, 2300, 5, 812, 183}, {-1, 2300, 32, 934, 34}, {0, 2300, 33, 934, 33}, {1, 2300, 34, 934, 32},
    {35, 2300, 92, 897, 11}, {99, 2300, 421, 577, 2}, {240, 2300, 983, 17, 0}, {700, 2300, 1000, 0, 0},
    {5000, 2300, 1000, 0, 0},
    {-32638, 3700, 0, 0, 1000}, {-1200, 3700, 0, 0, 1000}, {-420, 3700, 0, 3, 997}, {-150, 3700, 8, 302, 690},
    {-61, 3700, 42, 659, 299}, {-1, 3700, 118, 760, 122}, {0, 3700, 120, 760, 120}, {1, 3700, 122, 760, 118},
    {35, 3700, 208, 725, 67}, {99, 3700, 464, 515, 21}, {240, 3700, 922, 76, 2}, {700, 3700, 1000, 0, 0},
    {5000, 3700, 1000, 0, 0},
    {-32638, 5200, 0, 0, 1000}, {-1200, 5200, 0, 0, 1000}, {-420, 5200, 1, 13, 986}, {-150, 5200, 32, 312, 656},
    {-61, 5200, 100, 534, 366}, {-1, 5200, 200, 596, 204}, {0, 5200, 202, 596, 202}, {1, 5200, 204, 596, 200},
    {35, 5200, 289, 575, 136}, {99, 5200, 490, 447, 63}, {240, 5200, 865, 125, 10}, {700, 5200, 1000, 0, 0},
    {5000, 5200, 1000, 0, 0},
    {-32638, 7100, 0, 0, 1000}, {-1200, 7100, 0, 0, 1000}, {-420, 7100, 5, 26, 969}, {-150, 7100, 73, 278, 649},
    {-61, 7100, 168, 411, 421}, {-1, 7100, 274, 447, 279}, {0, 7100, 277, 446, 277}, {1, 7100, 279, 447, 274},
    {35, 7100, 356, 434, 210}, {99, 7100, 519, 362, 119}, {240, 7100, 826, 144, 30}, {700, 7100, 998, 2, 0},
    {5000, 7100, 1000, 0, 0},
    {-32638, 8800, 0, 0, 1000}, {-1200, 8800, 0, 0, 1000}, {-420, 8800, 10, 30, 960}, {-150, 8800, 109, 228, 663},
    {-61, 8800, 217, 319, 464}, {-1, 8800, 327, 342, 331}, {0, 8800, 329, 342, 329}, {1, 8800, 331, 342, 327},
    {35, 8800, 405, 334, 261}, {99, 8800, 551, 286, 163}, {240, 8800, 819, 131, 50}, {700, 8800, 997, 2, 1},
    {5000, 8800, 1000, 0, 0},
    {-32638, 9600, 0, 0, 1000}, {-1200, 9600, 0, 0, 1000}, {-420, 9600, 12, 28, 960}, {-150, 9600, 124, 199, 677},
    {-61, 9600, 239, 277, 484}, {-1, 9600, 350, 296, 354}, {0, 9600, 352, 296, 352}, {1, 9600, 354, 296, 350},
    {35, 9600, 426, 290, 284}, {99, 9600, 569, 249, 182}, {240, 9600, 824, 117, 59}, {700, 9600, 997, 2, 1},
    {5000, 9600, 1000, 0, 0},
    {-32638, 11000, 0, 0, 1000}, {-1200, 11000, 0, 0, 1000}, {-420, 11000, 12, 28, 960}, {-150, 11000, 124, 199, 677},
    {-61, 11000, 239, 277, 484}, {-1, 11000, 350, 296, 354}, {0, 11000, 352, 296, 352}, {1, 11000, 354, 296, 350},
    {35, 11000, 426, 290, 284}, {99, 11000, 569, 249, 182}, {240, 11000, 824, 117, 59}, {700, 11000, 997, 2, 1},
    {5000, 11000, 1000, 0, 0},
};
// END CASES

TEST(Wdl, PinnedCases) {
  for (const WdlCase& c : pinnedCases) {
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

}  // namespace
