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
    {-32638, -300, 0, 0, 1000}, {-1200, -300, 0, 0, 1000}, {-420, -300, 0, 147, 853}, {-150, -300, 0, 781, 219},
    {-61, -300, 1, 949, 50}, {-1, -300, 8, 983, 9}, {0, -300, 8, 984, 8}, {1, -300, 9, 983, 8},
    {35, -300, 24, 973, 3}, {99, -300, 137, 863, 0}, {240, -300, 436, 564, 0}, {700, -300, 993, 7, 0},
    {5000, -300, 1000, 0, 0},
    {-32638, 0, 0, 0, 1000}, {-1200, 0, 0, 0, 1000}, {-420, 0, 0, 147, 853}, {-150, 0, 0, 781, 219},
    {-61, 0, 1, 949, 50}, {-1, 0, 8, 983, 9}, {0, 0, 8, 984, 8}, {1, 0, 9, 983, 8},
    {35, 0, 24, 973, 3}, {99, 0, 137, 863, 0}, {240, 0, 436, 564, 0}, {700, 0, 993, 7, 0},
    {5000, 0, 1000, 0, 0},
    {-32638, 1100, 0, 0, 1000}, {-1200, 1100, 0, 0, 1000}, {-420, 1100, 0, 116, 884}, {-150, 1100, 1, 701, 298},
    {-61, 1100, 3, 918, 79}, {-1, 1100, 14, 971, 15}, {0, 1100, 15, 970, 15}, {1, 1100, 15, 971, 14},
    {35, 1100, 39, 955, 6}, {99, 1100, 198, 801, 1}, {240, 1100, 526, 474, 0}, {700, 1100, 994, 6, 0},
    {5000, 1100, 1000, 0, 0},
    {-32638, 2300, 0, 0, 1000}, {-1200, 2300, 0, 0, 1000}, {-420, 2300, 0, 69, 931}, {-150, 2300, 2, 518, 480},
    {-61, 2300, 8, 818, 174}, {-1, 2300, 39, 920, 41}, {0, 2300, 40, 920, 40}, {1, 2300, 41, 920, 39},
    {35, 2300, 95, 889, 16}, {99, 2300, 358, 639, 3}, {240, 2300, 692, 307, 1}, {700, 2300, 995, 5, 0},
    {5000, 2300, 1000, 0, 0},
    {-32638, 3700, 0, 0, 1000}, {-1200, 3700, 0, 0, 1000}, {-420, 3700, 0, 44, 956}, {-150, 3700, 5, 361, 634},
    {-61, 3700, 20, 677, 303}, {-1, 3700, 85, 826, 89}, {0, 3700, 87, 826, 87}, {1, 3700, 89, 826, 85},
    {35, 3700, 185, 777, 38}, {99, 3700, 519, 473, 8}, {240, 3700, 801, 197, 2}, {700, 3700, 997, 3, 0},
    {5000, 3700, 1000, 0, 0},
    {-32638, 5200, 0, 0, 1000}, {-1200, 5200, 0, 0, 1000}, {-420, 5200, 1, 38, 961}, {-150, 5200, 12, 277, 711},
    {-61, 5200, 42, 549, 409}, {-1, 5200, 145, 704, 151}, {0, 5200, 148, 704, 148}, {1, 5200, 151, 704, 145},
    {35, 5200, 278, 649, 73}, {99, 5200, 614, 367, 19}, {240, 5200, 841, 153, 6}, {700, 5200, 996, 4, 0},
    {5000, 5200, 1000, 0, 0},
    {-32638, 7100, 0, 0, 1000}, {-1200, 7100, 0, 0, 1000}, {-420, 7100, 5, 59, 936}, {-150, 7100, 29, 279, 692},
    {-61, 7100, 77, 477, 446}, {-1, 7100, 203, 588, 209}, {0, 7100, 206, 588, 206}, {1, 7100, 209, 588, 203},
    {35, 7100, 332, 548, 120}, {99, 7100, 613, 346, 41}, {240, 7100, 808, 176, 16}, {700, 7100, 990, 9, 1},
    {5000, 7100, 1000, 0, 0},
    {-32638, 8800, 0, 0, 1000}, {-1200, 8800, 0, 3, 997}, {-420, 8800, 13, 128, 859}, {-150, 8800, 52, 353, 595},
    {-61, 8800, 108, 490, 402}, {-1, 8800, 219, 557, 224}, {0, 8800, 222, 556, 222}, {1, 8800, 224, 557, 219},
    {35, 8800, 318, 533, 149}, {99, 8800, 528, 405, 67}, {240, 8800, 702, 265, 33}, {700, 8800, 964, 33, 3},
    {5000, 8800, 1000, 0, 0},
    {-32638, 9600, 0, 0, 1000}, {-1200, 9600, 1, 6, 993}, {-420, 9600, 20, 184, 796}, {-150, 9600, 65, 400, 535},
    {-61, 9600, 119, 510, 371}, {-1, 9600, 219, 558, 223}, {0, 9600, 221, 558, 221}, {1, 9600, 223, 558, 219},
    {35, 9600, 302, 541, 157}, {99, 9600, 479, 441, 80}, {240, 9600, 633, 323, 44}, {700, 9600, 932, 62, 6},
    {5000, 9600, 1000, 0, 0},
    {-32638, 11000, 0, 0, 1000}, {-1200, 11000, 1, 6, 993}, {-420, 11000, 20, 184, 796}, {-150, 11000, 65, 400, 535},
    {-61, 11000, 119, 510, 371}, {-1, 11000, 219, 558, 223}, {0, 11000, 221, 558, 221}, {1, 11000, 223, 558, 219},
    {35, 11000, 302, 541, 157}, {99, 11000, 479, 441, 80}, {240, 11000, 633, 323, 44}, {700, 11000, 932, 62, 6},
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
