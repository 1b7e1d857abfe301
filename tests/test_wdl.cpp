/*
 * Checks the function that turns a score and the material on the board into win, draw and loss
 * shares in thousandths. The pinned tables compare exact shares for the two built-in fits, so a
 * changed constant or rounding shows there first. A sweep over scores and materials then tests
 * properties that do not depend on a fit's numbers: the sum, the direction of change and the
 * mirror symmetry. The remaining tests cover mates and extreme integers, the form that takes a
 * position, and a parameter set made up here whose results can be worked out by hand. The tests
 * share no changing state and can run in any order.
 */
#include "search/wdl.h"

#include <climits>
#include <span>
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
  // In centipawns. Negative scores are pinned beside positive ones, so an error on one side of
  // zero cannot hide behind the other.
  int score;
  // Both sides' material added up, a pawn counting 100. The tables go past the ends of the fitted
  // range on purpose: the rows for -300 equal those for 0, and the rows for 11000 equal those for
  // 9600, which pins the clamp as well as the curve.
  int material;
  // Thousandths that add up to 1000 in each row, for example 78 + 844 + 78 at score 0 and material
  // 3700 in the classical table.
  int win, draw, loss;
};
// BEGIN CASES classicalWdl
const WdlCase classicalCases[] = {
    {-32638, -300, 0, 0, 1000}, {-1200, -300, 0, 0, 1000}, {-420, -300, 0, 100, 900}, {-150, -300, 1, 851, 148},
    {-61, -300, 4, 962, 34}, {-1, -300, 11, 977, 12}, {0, -300, 11, 978, 11}, {1, -300, 12, 977, 11},
    {35, -300, 21, 973, 6}, {99, -300, 65, 933, 2}, {240, -300, 393, 607, 0}, {700, -300, 998, 2, 0},
    {5000, -300, 1000, 0, 0},
    {-32638, 0, 0, 0, 1000}, {-1200, 0, 0, 0, 1000}, {-420, 0, 0, 100, 900}, {-150, 0, 1, 851, 148},
    {-61, 0, 4, 962, 34}, {-1, 0, 11, 977, 12}, {0, 0, 11, 978, 11}, {1, 0, 12, 977, 11},
    {35, 0, 21, 973, 6}, {99, 0, 65, 933, 2}, {240, 0, 393, 607, 0}, {700, 0, 998, 2, 0},
    {5000, 0, 1000, 0, 0},
    {-32638, 1100, 0, 0, 1000}, {-1200, 1100, 0, 0, 1000}, {-420, 1100, 0, 73, 927}, {-150, 1100, 1, 798, 201},
    {-61, 1100, 6, 945, 49}, {-1, 1100, 17, 966, 17}, {0, 1100, 17, 966, 17}, {1, 1100, 17, 966, 17},
    {35, 1100, 31, 960, 9}, {99, 1100, 92, 905, 3}, {240, 1100, 482, 518, 0}, {700, 1100, 999, 1, 0},
    {5000, 1100, 1000, 0, 0},
    {-32638, 2300, 0, 0, 1000}, {-1200, 2300, 0, 0, 1000}, {-420, 2300, 0, 37, 963}, {-150, 2300, 3, 643, 354},
    {-61, 2300, 13, 885, 102}, {-1, 2300, 37, 925, 38}, {0, 2300, 37, 926, 37}, {1, 2300, 38, 925, 37},
    {35, 2300, 67, 912, 21}, {99, 2300, 182, 811, 7}, {240, 2300, 664, 335, 1}, {700, 2300, 999, 1, 0},
    {5000, 2300, 1000, 0, 0},
    {-32638, 3700, 0, 0, 1000}, {-1200, 3700, 0, 0, 1000}, {-420, 3700, 0, 20, 980}, {-150, 3700, 6, 468, 526},
    {-61, 3700, 29, 777, 194}, {-1, 3700, 76, 845, 79}, {0, 3700, 78, 844, 78}, {1, 3700, 79, 845, 76},
    {35, 3700, 133, 823, 44}, {99, 3700, 317, 668, 15}, {240, 3700, 797, 201, 2}, {700, 3700, 1000, 0, 0},
    {5000, 3700, 1000, 0, 0},
    {-32638, 5200, 0, 0, 1000}, {-1200, 5200, 0, 0, 1000}, {-420, 5200, 0, 13, 987}, {-150, 5200, 12, 332, 656},
    {-61, 5200, 52, 648, 300}, {-1, 5200, 131, 734, 135}, {0, 5200, 133, 734, 133}, {1, 5200, 135, 734, 131},
    {35, 5200, 217, 705, 78}, {99, 5200, 448, 524, 28}, {240, 5200, 867, 129, 4}, {700, 5200, 1000, 0, 0},
    {5000, 5200, 1000, 0, 0},
    {-32638, 7100, 0, 0, 1000}, {-1200, 7100, 0, 0, 1000}, {-420, 7100, 1, 9, 990}, {-150, 7100, 20, 245, 735},
    {-61, 7100, 82, 524, 394}, {-1, 7100, 192, 611, 197}, {0, 7100, 194, 612, 194}, {1, 7100, 197, 611, 192},
    {35, 7100, 299, 581, 120}, {99, 7100, 547, 407, 46}, {240, 7100, 901, 93, 6}, {700, 7100, 1000, 0, 0},
    {5000, 7100, 1000, 0, 0},
    {-32638, 8800, 0, 0, 1000}, {-1200, 8800, 0, 0, 1000}, {-420, 8800, 1, 9, 990}, {-150, 8800, 25, 228, 747},
    {-61, 8800, 95, 485, 420}, {-1, 8800, 213, 568, 219}, {0, 8800, 216, 568, 216}, {1, 8800, 219, 568, 213},
    {35, 8800, 324, 539, 137}, {99, 8800, 568, 378, 54}, {240, 8800, 904, 88, 8}, {700, 8800, 1000, 0, 0},
    {5000, 8800, 1000, 0, 0},
    {-32638, 9600, 0, 0, 1000}, {-1200, 9600, 0, 0, 1000}, {-420, 9600, 1, 10, 989}, {-150, 9600, 25, 238, 737},
    {-61, 9600, 94, 495, 411}, {-1, 9600, 210, 575, 215}, {0, 9600, 212, 576, 212}, {1, 9600, 215, 575, 210},
    {35, 9600, 317, 548, 135}, {99, 9600, 558, 388, 54}, {240, 9600, 898, 94, 8}, {700, 9600, 1000, 0, 0},
    {5000, 9600, 1000, 0, 0},
    {-32638, 11000, 0, 0, 1000}, {-1200, 11000, 0, 0, 1000}, {-420, 11000, 1, 10, 989}, {-150, 11000, 25, 238, 737},
    {-61, 11000, 94, 495, 411}, {-1, 11000, 210, 575, 215}, {0, 11000, 212, 576, 212}, {1, 11000, 215, 575, 210},
    {35, 11000, 317, 548, 135}, {99, 11000, 558, 388, 54}, {240, 11000, 898, 94, 8}, {700, 11000, 1000, 0, 0},
    {5000, 11000, 1000, 0, 0},
};
// END CASES
// BEGIN CASES networkWdl
const WdlCase networkCases[] = {
    {-32638, -300, 0, 0, 1000}, {-1200, -300, 0, 2, 998}, {-420, -300, 0, 118, 882}, {-150, -300, 0, 845, 155},
    {-61, -300, 0, 985, 15}, {-1, -300, 3, 994, 3}, {0, -300, 3, 994, 3}, {1, -300, 3, 994, 3},
    {35, -300, 7, 992, 1}, {99, -300, 42, 958, 0}, {240, -300, 697, 303, 0}, {700, -300, 971, 29, 0},
    {5000, -300, 1000, 0, 0},
    {-32638, 0, 0, 0, 1000}, {-1200, 0, 0, 2, 998}, {-420, 0, 0, 118, 882}, {-150, 0, 0, 845, 155},
    {-61, 0, 0, 985, 15}, {-1, 0, 3, 994, 3}, {0, 0, 3, 994, 3}, {1, 0, 3, 994, 3},
    {35, 0, 7, 992, 1}, {99, 0, 42, 958, 0}, {240, 0, 697, 303, 0}, {700, 0, 971, 29, 0},
    {5000, 0, 1000, 0, 0},
    {-32638, 1100, 0, 0, 1000}, {-1200, 1100, 0, 2, 998}, {-420, 1100, 0, 84, 916}, {-150, 1100, 0, 780, 220},
    {-61, 1100, 1, 976, 23}, {-1, 1100, 4, 992, 4}, {0, 1100, 4, 992, 4}, {1, 1100, 4, 992, 4},
    {35, 1100, 11, 987, 2}, {99, 1100, 64, 936, 0}, {240, 1100, 773, 227, 0}, {700, 1100, 979, 21, 0},
    {5000, 1100, 1000, 0, 0},
    {-32638, 2300, 0, 0, 1000}, {-1200, 2300, 0, 1, 999}, {-420, 2300, 0, 43, 957}, {-150, 2300, 0, 595, 405},
    {-61, 2300, 3, 937, 60}, {-1, 2300, 12, 975, 13}, {0, 2300, 12, 976, 12}, {1, 2300, 13, 975, 12},
    {35, 2300, 31, 964, 5}, {99, 2300, 150, 849, 1}, {240, 2300, 881, 119, 0}, {700, 2300, 989, 11, 0},
    {5000, 2300, 1000, 0, 0},
    {-32638, 3700, 0, 0, 1000}, {-1200, 3700, 0, 1, 999}, {-420, 3700, 0, 25, 975}, {-150, 3700, 1, 409, 590},
    {-61, 3700, 8, 855, 137}, {-1, 3700, 33, 933, 34}, {0, 3700, 34, 932, 34}, {1, 3700, 34, 933, 33},
    {35, 3700, 76, 910, 14}, {99, 3700, 289, 708, 3}, {240, 3700, 931, 69, 0}, {700, 3700, 993, 7, 0},
    {5000, 3700, 1000, 0, 0},
    {-32638, 5200, 0, 0, 1000}, {-1200, 5200, 0, 1, 999}, {-420, 5200, 0, 20, 980}, {-150, 5200, 3, 294, 703},
    {-61, 5200, 19, 744, 237}, {-1, 5200, 70, 857, 73}, {0, 5200, 72, 856, 72}, {1, 5200, 73, 857, 70},
    {35, 5200, 147, 819, 34}, {99, 5200, 425, 567, 8}, {240, 5200, 949, 51, 0}, {700, 5200, 994, 6, 0},
    {5000, 5200, 1000, 0, 0},
    {-32638, 7100, 0, 0, 1000}, {-1200, 7100, 0, 1, 999}, {-420, 7100, 0, 23, 977}, {-150, 7100, 7, 242, 751},
    {-61, 7100, 41, 625, 334}, {-1, 7100, 125, 745, 130}, {0, 7100, 128, 744, 128}, {1, 7100, 130, 745, 125},
    {35, 7100, 229, 704, 67}, {99, 7100, 519, 462, 19}, {240, 7100, 949, 50, 1}, {700, 7100, 992, 8, 0},
    {5000, 7100, 1000, 0, 0},
    {-32638, 8800, 0, 0, 1000}, {-1200, 8800, 0, 2, 998}, {-420, 8800, 1, 31, 968}, {-150, 8800, 13, 248, 739},
    {-61, 8800, 61, 573, 366}, {-1, 8800, 159, 677, 164}, {0, 8800, 162, 676, 162}, {1, 8800, 164, 677, 159},
    {35, 8800, 265, 642, 93}, {99, 8800, 532, 436, 32}, {240, 8800, 935, 62, 3}, {700, 8800, 987, 13, 0},
    {5000, 8800, 1000, 0, 0},
    {-32638, 9600, 0, 0, 1000}, {-1200, 9600, 0, 3, 997}, {-420, 9600, 2, 38, 960}, {-150, 9600, 16, 264, 720},
    {-61, 9600, 68, 568, 364}, {-1, 9600, 167, 661, 172}, {0, 9600, 170, 660, 170}, {1, 9600, 172, 661, 167},
    {35, 9600, 269, 630, 101}, {99, 9600, 520, 443, 37}, {240, 9600, 922, 75, 3}, {700, 9600, 983, 16, 1},
    {5000, 9600, 1000, 0, 0},
    {-32638, 11000, 0, 0, 1000}, {-1200, 11000, 0, 3, 997}, {-420, 11000, 2, 38, 960}, {-150, 11000, 16, 264, 720},
    {-61, 11000, 68, 568, 364}, {-1, 11000, 167, 661, 172}, {0, 11000, 170, 660, 170}, {1, 11000, 172, 661, 167},
    {35, 11000, 269, 630, 101}, {99, 11000, 520, 443, 37}, {240, 11000, 922, 75, 3}, {700, 11000, 983, 16, 1},
    {5000, 11000, 1000, 0, 0},
};
// END CASES

const char* nameOf(WdlFit fit) { return fit == WdlFit::network ? "network: " : "evaluation: "; }

// Each set's table, through the entry the search reports with.
TEST(Wdl, PinnedCases) {
  // Pairs each fit with its own table. The spans only view the constant arrays above, so the
  // tables may differ in length and nothing is copied.
  const struct {
    WdlFit fit;
    std::span<const WdlCase> cases;
  } sets[] = {{WdlFit::evaluation, classicalCases}, {WdlFit::network, networkCases}};
  for (const auto& set : sets) {
    for (const WdlCase& c : set.cases) {
      const WdlShares s = wdlFromScore(c.score, c.material, set.fit);
      // One check for all three shares, so that a mismatch gives a single message with the whole
      // triple. The comparison is exact: a share off by one thousandth fails.
      EXPECT_TRUE(s.win == c.win && s.draw == c.draw && s.loss == c.loss)
          << nameOf(set.fit) << c.score << " cp, material " << c.material << ": " << s.win << "/" << s.draw
          << "/" << s.loss;
    }
  }
  // Leaving out the fit must mean the evaluation's. The point is chosen where the fits lie far
  // apart: at score 240 the win shares for materials 2300 and 3700 are 664 and 797 in the
  // classical table, but 881 and 931 in the network one, so a wrong default could not pass by
  // chance.
  const WdlShares byDefault = wdlFromScore(240, 3000);
  const WdlShares classical = wdlFromScore(240, 3000, WdlFit::evaluation);
  EXPECT_TRUE(byDefault.win == classical.win && byDefault.loss == classical.loss);
}

// Materials for the sweep: each hundred from 0 to 10400, beyond the starting position's 9600, and
// before them values that are negative, off the hundreds or at the limits of int, where careless
// arithmetic ahead of the clamp would overflow. Their order does not matter, since the sweep
// starts its comparison afresh for each one.
std::vector<int> materials() {
  std::vector<int> out = {INT_MIN, -100, -1, 1, 50, 9650, 12000, 20000, INT_MAX};
  for (int m = 0; m <= 10400; m += 100) out.push_back(m);
  return out;
}

// Every score at every material: shares within 0 ... 1000 adding up to 1000,
// the win share never falling and the loss share never rising with the
// score, and the score's negation swapping win and loss.
TEST(Wdl, SharesAddUpRiseWithTheScoreAndMirror) {
  for (WdlFit fit : {WdlFit::evaluation, WdlFit::network}) {
    for (int material : materials()) {
      // Seeded with the shares of the lowest score itself, so the first step of the loop compares
      // equal and no special case is needed.
      WdlShares last = wdlFromScore(-scoreInfinity, material, fit);
      int faults = 0;
      // Stops after five faults for one material; a broken curve could otherwise report tens of
      // thousands of scores. The range is symmetric about zero, so negating the score below cannot
      // overflow.
      for (int score = -scoreInfinity; score <= scoreInfinity && faults < 5; ++score) {
        const WdlShares s = wdlFromScore(score, material, fit);
        const WdlShares m = wdlFromScore(-score, material, fit);
        // The mirror is exact, so win and loss have to be rounded alike: the classical table at
        // material 3700 has 76/845/79 for -1 and 79/845/76 for 1. No order is asked of the draw
        // share, because rounding alone can make it dip: the same rows give 845, 844, 845 for -1,
        // 0 and 1.
        const bool ok = s.win >= 0 && s.draw >= 0 && s.loss >= 0 && s.win + s.draw + s.loss == 1000 &&
                        s.win >= last.win && s.loss <= last.loss && m.win == s.loss && m.draw == s.draw &&
                        m.loss == s.win;
        if (!ok) {
          ++faults;
          ADD_FAILURE() << nameOf(fit) << "score " << score
                        << " material " << material << ": " << s.win << "/" << s.draw << "/" << s.loss
                        << " (score before: " << last.win << "/" << last.draw << "/" << last.loss
                        << ", negated: " << m.win << "/" << m.draw << "/" << m.loss << ")";
        }
        // Moves on after a fault too, so each score is compared with its direct neighbour and one
        // jump is not reported again for all the scores after it.
        last = s;
      }
    }
  }
}

TEST(Wdl, MateScoresAndExtremes) {
  struct Case {
    // INT_MIN has no positive counterpart in an int, so this case fails if the score is mirrored
    // by plain negation before the extremes are dealt with.
    int score, win, draw, loss;
  } cases[] = {
      {mateBound, 1000, 0, 0},       {mateIn(1), 1000, 0, 0},   {scoreInfinity, 1000, 0, 0},
      {INT_MAX, 1000, 0, 0},         {-mateBound, 0, 0, 1000},  {matedIn(2), 0, 0, 1000},
      {-scoreInfinity, 0, 0, 1000},  {INT_MIN, 0, 0, 1000},
  };
  for (const Case& c : cases) {
    // A mate is certain whatever is left on the board, so the shares must not move with the
    // material, even at INT_MAX.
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
    // Zero is its own negation, so the mirror rule forces equal win and loss shares; at 9600 the
    // classical table has 212/576/212.
    const WdlShares even = wdlFromScore(0, material);
    EXPECT_EQ(even.win, even.loss) << material;
  }
}

// The position's form counts both sides' material; outside the range of the
// fit the material counts as the nearer end.
TEST(Wdl, MaterialOfThePositionAndItsRange) {
  struct Case {
    const char* fen;
    // The expected sum over both sides, not their difference. Kings add nothing, as the second
    // position shows: two kings and one pawn make 100.
    int material;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 9600},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 100},
      {"4k3/8/8/3q4/8/8/1R2P3/4K3 b - - 0 1", 1900},
  };
  for (const Case& c : cases) {
    auto game = gameFrom(c.fen);
    // Checked first and fatal, because with another sum the comparisons below would be made at
    // different materials and their failures would mislead.
    ASSERT_EQ(game->cur->material[White] + game->cur->material[Black], c.material) << c.fen;
    for (int score : {-250, -30, 0, 45, 180, 900}) {
      // The last position has Black to move, yet must give the same shares as the bare material:
      // the score is taken as it is passed and not turned round for the side to move.
      const WdlShares a = wdlFromScore(score, *game->cur), b = wdlFromScore(score, c.material);
      EXPECT_TRUE(a.win == b.win && a.draw == b.draw && a.loss == b.loss) << c.fen << " " << score;
    }
  }
  for (int score : {-400, -90, 0, 60, 300}) {
    // One material at the bottom and one far above the top serve as references for the two clamped
    // ends.
    const WdlShares few = wdlFromScore(score, 0), many = wdlFromScore(score, 40000);
    for (int material : {INT_MIN, -5, 1, 99}) {
      const WdlShares s = wdlFromScore(score, material);
      EXPECT_TRUE(s.win == few.win && s.draw == few.draw && s.loss == few.loss) << score << " " << material;
    }
    // The starting position already counts as the upper end, so promotions that add material
    // beyond 9600 change nothing.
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
  // Only the constant terms of centre and width are set, so the shares do not depend on the
  // material. Scores beyond the knee of 200 count at 8/16, that is half, for the part above it.
  constexpr WdlModel flat = {.materialLow = 1000,
                             .materialHigh = 5000,
                             .materialScale = 50,
                             .centre = {100, 0, 0, 0},
                             .width = {50, 0, 0, 0},
                             .knee = 200,
                             .tailSixteenths = 8};
  struct Case {
    // Win and loss are each rounded to thousandths and the draw is the rest. For score 100 the
    // loss is 1000000 - 982014 = 17986 millionths, which gives 18, and the draw is 1000 - 500 - 18
    // = 482.
    int score, win, draw, loss;
  } cases[] = {
      {100, 500, 482, 18},   // at the centre; the loss 4 widths below it
      {-100, 18, 482, 500},  // mirrored
      {300, 953, 46, 1},     // g = 200 + 100 / 2 = 250: 3 widths up; the loss 7 widths down
      {0, 119, 762, 119},    // 2 widths below the centre on either side
  };
  for (const Case& c : cases) {
    // Below, inside and above this set's range of 1000 to 5000; with constant terms only, all
    // three must agree.
    for (int material : {0, 3000, 9600}) {
      const WdlShares s = wdlFromScore(c.score, material, flat);
      EXPECT_TRUE(s.win == c.win && s.draw == c.draw && s.loss == c.loss)
          << c.score << " at " << material << ": " << s.win << "/" << s.draw << "/" << s.loss;
    }
  }
  // The same set with a width that grows with the material (60 at 10 pawns,
  // 100 at 50): the set's own clamp decides where it stops, not the engine's
  // model's.
  WdlModel widening = flat;
  // The linear term counts in units of materialScale pawns: 50 + 50 * 10 / 50 = 60 at material
  // 1000, and 50 + 50 * 50 / 50 = 100 at 5000.
  widening.width[1] = 50;
  // None of these is the centre, 100, where the win share is 500 at any width and the two ends
  // could not be told apart. Score 40 lies a full width below the centre at width 60, but only 0.6
  // of one at width 100.
  for (int score : {-250, 40, 160}) {
    const WdlShares low = wdlFromScore(score, 1000, widening), high = wdlFromScore(score, 5000, widening);
    // The checks below mean something only if the two ends differ; were they equal, a clamp at the
    // wrong place would pass unseen.
    EXPECT_NE(low.win, high.win) << score;
    // Without the clamp, material 0 would have width 50 instead of 60, and score 40 would lie 1.2
    // widths below the centre instead of 1.
    for (int material : {0, 600, 999}) {
      const WdlShares s = wdlFromScore(score, material, widening);
      EXPECT_TRUE(s.win == low.win && s.loss == low.loss) << score << " at " << material;
    }
    // The engine's classical fit still changes between 7100 and 8800, so its range ends well above
    // 5000. Were that range used here, material 9600 would widen the curve to 146 instead of
    // stopping at 100.
    for (int material : {5001, 9600, 20000}) {
      const WdlShares s = wdlFromScore(score, material, widening);
      EXPECT_TRUE(s.win == high.win && s.loss == high.loss) << score << " at " << material;
    }
  }
  // Mates stay certain with a set passed in directly, not only with the built-in fits.
  EXPECT_EQ(wdlFromScore(mateIn(3), 3000, flat).win, 1000);
  EXPECT_EQ(wdlFromScore(matedIn(3), 3000, flat).loss, 1000);
}

}  // namespace
