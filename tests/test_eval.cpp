#include <algorithm>
#include <functional>

#include "eval/eval.h"
#include "eval/see.h"
#include "eval_probe.h"
#include "support.h"

namespace {

// One game, table and evaluator reused across the cases of this file.
struct Harness {
  std::unique_ptr<Game> game = std::make_unique<Game>();
  PawnStructureTable table{1};
  See see{game->board};
  Eval eval{*game, game->board, table, see};
};

Harness& harness() {
  ensureTables();
  static Harness h;
  return h;
}

struct Result {
  int score;
  EvalTerms t;
  int evalScale, evalFlags, nodeFlags;
  bool lazyEvalOk;
};

Result run(const char* fen) {
  Harness& h = harness();
  EXPECT_EQ(h.game->readFen(fen), 0) << fen;
  h.table.clear();
  Result r;
  r.score = h.eval.evaluate(-100000, 100000);
  r.t = EvalProbe(h.eval).terms();
  const Position& pos = *h.game->cur;
  r.evalScale = pos.evalScale;
  r.evalFlags = pos.evalFlags;
  r.nodeFlags = pos.nodeFlags;
  r.lazyEvalOk = pos.lazyEvalOk;
  return r;
}

TEST(Eval, MirrorFenHelper) {
  EXPECT_EQ(mirrorFen("r3k2r/8/8/8/4P3/8/8/R3K3 b Qk e3 0 1"), "r3k3/8/8/4p3/8/8/8/R3K2R w Kq e6 0 1");
}

TEST(Eval, StartPositionIsZero) {
  EXPECT_EQ(run(startFen).score, 0);
  EXPECT_EQ(run("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1").score, 0);
}

// Whole evaluations worked out by hand, term by term.
TEST(Eval, HandComputedTotals) {
  struct Case {
    const char* fen;
    int score, mgW, mgB, egW, egB, posW, posB;
  } cases[] = {
      // Phase 1: only the middle-game scores count; both sides alike.
      {startFen, 0, -138, -138, -145, -145, -160, -160},
      // Kings and one isolated passed pawn: phase 0.
      {"4k3/8/8/8/3P4/8/8/4K3 w - - 0 1", 131, -49, -45, 6, -25, 0, 0},
      // Rook on the seventh and knight both hit the king zone: phase 0.125,
      // mgPart 58 * 0.125 = 7.25 -> 7, egPart 31 * 0.875 = 27.125 -> 27.
      {"7k/R7/8/5N2/8/8/8/K7 w - - 0 1", 1074, 53, -5, -39, -70, 40, 0},
      {"7k/R7/8/5N2/8/8/8/K7 b - - 0 1", -1074, 53, -5, -39, -70, 40, 0},
      // File e is flagged, so the unpassed e4 pawn is scored with e6.
      {"k7/8/4P3/3p4/4P3/8/8/K7 w - - 0 1", 250, 76, -5, 80, -70, 0, 0},
  };
  for (const auto& c : cases) {
    Result r = run(c.fen);
    EXPECT_EQ(r.score, c.score) << c.fen;
    EXPECT_EQ(r.t.mg[White], c.mgW) << c.fen;
    EXPECT_EQ(r.t.mg[Black], c.mgB) << c.fen;
    EXPECT_EQ(r.t.eg[White], c.egW) << c.fen;
    EXPECT_EQ(r.t.eg[Black], c.egB) << c.fen;
    EXPECT_EQ(r.t.positional[White], c.posW) << c.fen;
    EXPECT_EQ(r.t.positional[Black], c.posB) << c.fen;
  }
}

TEST(EvalTerms, KingShelter) {
  // White's middle-game score is the king's square value (45 on g1) plus the
  // shelter; Black's f7-g7-h7 keep every pawn unpassed and unpenalised.
  struct Case {
    const char* fen;
    int shelter;
  } cases[] = {
      {"6k1/5ppp/8/8/8/8/5PPP/6K1 w - - 0 1", 0},
      {"6k1/5ppp/8/8/8/8/6PP/6K1 w - - 0 1", -15},
      {"6k1/5ppp/8/8/8/8/8/6K1 w - - 0 1", -45},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.fen).t.mg[White] - 45, c.shelter) << c.fen;
}

TEST(EvalTerms, KingOnOpenFilesNeedsQueenOrTwoRooks) {
  // King g1: f1 half-open (-20), g1 open (-25), h1 closed by h2.
  const int base = run("1k6/ppp2p2/8/8/8/8/7P/6K1 w - - 0 1").t.mg[White];
  struct Case {
    const char* fen;
    int penalty;
  } cases[] = {
      {"1k1q4/ppp2p2/8/8/8/8/7P/6K1 w - - 0 1", -45},
      {"1k1r4/ppp2p2/8/8/8/8/7P/6K1 w - - 0 1", 0},
      {"1k1rr3/ppp2p2/8/8/8/8/7P/6K1 w - - 0 1", -45},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.fen).t.mg[White] - base, c.penalty) << c.fen;
}

TEST(EvalTerms, KingBlockingItsRook) {
  struct Case {
    const char* fen;
    int mgW;
  } cases[] = {
      // 45 king, 0 shelter, -180, rook h1 with no mobility -20.
      {"6k1/5ppp/8/8/8/8/5PPP/6KR w - - 0 1", -155},
      // 40 king h1, shelter -15, rook g1: file 2 + 6 squares * 2 - 20.
      {"6k1/5ppp/8/8/8/8/5PPP/6RK w - - 0 1", 19},
      // Queenside: king b1, rook a1.
      {"1k6/ppp5/8/8/8/8/PPP5/RK6 w - - 0 1", -155},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.fen).t.mg[White], c.mgW) << c.fen;
}

TEST(EvalTerms, RookAndQueenFilesAndSeventhRank) {
  struct Case {
    const char* fen;
    int posW;
  } cases[] = {
      {"8/p3R3/8/7k/8/8/8/K7 w - - 0 1", 40},  // open file + seventh (pawn on a7)
      {"7k/4R3/8/8/8/8/8/K7 w - - 0 1", 40},   // open file + seventh (king on h8)
      {"8/4R3/8/p6k/8/8/8/K7 w - - 0 1", 20},  // nothing left on the last two ranks
      {"8/4R3/8/4p2k/8/8/8/K7 w - - 0 1", 10},  // half-open file
      {"7k/4Q3/8/8/8/8/8/K7 w - - 0 1", 40},    // queen: 5 * (7 - 3) near the king + seventh
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.fen).t.positional[White], c.posW) << c.fen;
}

TEST(EvalTerms, KnightMobilityAndOutposts) {
  struct Case {
    const char* fen;
    int posW;
  } cases[] = {
      {"4k3/8/8/8/3N4/8/8/4K3 w - - 0 1", 0},           // eight free targets
      {"4k3/8/8/8/8/1P6/2P5/N3K3 w - - 0 1", -40},      // both targets own pawns
      {"4k3/8/8/8/2p5/8/2P5/N3K3 w - - 0 1", -40},      // own pawn and enemy pawn control
      {"4k3/8/8/3N4/4P3/8/8/4K3 w - - 0 1", 20},        // outpost: 5 * (7 - 3)
      {"4k3/4p3/8/3N4/4P3/8/8/4K3 w - - 0 1", -5},      // e7 can chase it; f6 controlled
      {"4k3/3p4/8/3N4/4P3/8/8/4K3 w - - 0 1", 20},      // a pawn ahead on its own file cannot
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.fen).t.positional[White], c.posW) << c.fen;
  // The outpost also adds twice the closeness in the endgame: king -25,
  // knight 10, outpost 8, isolated e4 -20, passed e4 4 * 9 + 2 * 3 * (4 - 3).
  EXPECT_EQ(run("4k3/8/8/3N4/4P3/8/8/4K3 w - - 0 1").t.eg[White], 15);
}

TEST(EvalTerms, TrappedBishop) {
  // The a7 bishop sees b8 and b6: 6 * 2 - 50 = -38.
  EXPECT_EQ(run("4k3/B1p5/1p6/8/8/8/8/4K3 w - - 0 1").t.positional[White], -148);
  EXPECT_EQ(run("4k3/B7/1p6/8/8/8/8/4K3 w - - 0 1").t.positional[White], -38);
  EXPECT_EQ(run("4k3/8/8/8/8/6P1/5P1b/4K3 b - - 0 1").t.positional[Black], -148);
}

TEST(EvalTerms, PassedPawns) {
  struct Case {
    const char* fen;
    int mgW, egW;
  } cases[] = {
      // e7, free path, kings 6 squares away each: mg 4 * 36, eg 6 * 36; with
      // king a1 (40, shelter -45) and the isolated pawn (-40 / -20).
      {"8/4P3/8/8/8/8/8/K6k w - - 0 1", 99, 126},
      // Black king on e8: k = 5, king distances 1 and 6: 180 - 60.
      {"4k3/4P3/8/8/8/8/8/K7 w - - 0 1", 99, 30},
  };
  for (const auto& c : cases) {
    Result r = run(c.fen);
    EXPECT_EQ(r.t.mg[White], c.mgW) << c.fen;
    EXPECT_EQ(r.t.eg[White], c.egW) << c.fen;
  }
}

TEST(EvalTerms, KingAttackNeedsTwoUnits) {
  struct Case {
    const char* fen;
    int attackers, weight, mgW;
  } cases[] = {
      {"7k/R7/8/8/8/8/8/K7 w - - 0 1", 1, 24, 1},             // rook alone: no bonus
      {"7k/R7/8/5N2/8/8/8/K7 w - - 0 1", 2, 32, 1 + 20 + 32},  // + knight f5 (20) and (2 - 1) * 32
      // Pawns count once, weight 2; g6 and h6 are passed: 2 * 4 * 25.
      {"7k/R7/6PP/8/8/8/8/K7 w - - 0 1", 2, 26, 1 + 26 + 200},
  };
  for (const auto& c : cases) {
    Result r = run(c.fen);
    EXPECT_EQ(r.t.kingAttackers[White], c.attackers) << c.fen;
    EXPECT_EQ(r.t.kingAttackWeight[White], c.weight) << c.fen;
    EXPECT_EQ(r.t.mg[White], c.mgW) << c.fen;
  }
}

// The zone counts use x-ray attack sets: each piece type looks through the
// pieces its rule names, and through nothing else.
TEST(EvalTerms, KingAttackXRays) {
  struct Case {
    const char* fen;
    int attackers, weight;
  } cases[] = {
      {"6k1/8/8/4r3/8/2B5/8/K7 w - - 0 1", 1, 12},    // bishop through an enemy rook: g7, h8
      {"6k1/8/8/4n3/8/2B5/8/K7 w - - 0 1", 0, 0},     // but not through a knight
      {"6k1/8/8/8/8/8/6R1/6RK b - - 0 1", 2, 48},     // doubled rooks: g7, g8 each
      {"3k4/8/8/3q4/8/8/8/K2R4 w - - 0 1", 1, 24},    // rook through the enemy queen: d7, d8
      {"3k4/8/8/3b4/8/8/8/K2R4 w - - 0 1", 0, 0},     // not through a bishop
      {"6k1/8/8/8/8/2B5/1Q6/K7 w - - 0 1", 2, 60},    // queen behind its bishop: 24 * 2 + 6 * 2
  };
  for (const auto& c : cases) {
    Result r = run(c.fen);
    EXPECT_EQ(r.t.kingAttackers[White], c.attackers) << c.fen;
    EXPECT_EQ(r.t.kingAttackWeight[White], c.weight) << c.fen;
  }
}

TEST(EvalTerms, BishopPair) {
  struct Case {
    const char* fen;
    int white, black;
  } cases[] = {
      {"4k3/ppppp3/8/8/8/8/PPPPPPPP/2B1KB2 w - - 0 1", 1600 + 30, 500},  // 13 pawns
      {"4k3/pppp4/8/8/8/8/PPPPPPPP/2B1KB2 w - - 0 1", 1600 + 50, 400},   // 12 pawns
      {"4k3/pppp4/8/8/8/8/PPPPPPP1/2BBKB2 w - - 0 1", 1900, 400},        // three bishops
      {"2b1kb2/pppp4/8/8/8/8/PPPPPPP1/2BBKB2 w - - 0 1", 1900, 1200 + 50},
  };
  for (const auto& c : cases) {
    Result r = run(c.fen);
    EXPECT_EQ(r.t.materialScore[White], c.white) << c.fen;
    EXPECT_EQ(r.t.materialScore[Black], c.black) << c.fen;
  }
}

TEST(Eval, DeadDrawFlags) {
  Harness& h = harness();
  ASSERT_EQ(h.game->readFen("4k3/8/8/8/8/8/8/4K3 w - - 0 1"), 0);
  EXPECT_EQ(h.eval.evaluate(-100000, 100000), 0);
  EXPECT_EQ(h.game->cur->nodeFlags, 1);
  EXPECT_EQ(h.game->cur->evalFlags, 1);
  // A later evaluation of a live position clears the flags again.
  ASSERT_EQ(h.game->readFen(startFen), 0);
  h.game->cur->nodeFlags = 1;
  h.game->cur->evalFlags = 1;
  h.game->cur->evalScale = 8;
  EXPECT_EQ(h.eval.evaluate(-100000, 100000), 0);
  EXPECT_EQ(h.game->cur->nodeFlags, 0);
  EXPECT_EQ(h.game->cur->evalFlags, 0);
  EXPECT_EQ(h.game->cur->evalScale, 0);
}

TEST(Endgame, Rules) {
  struct Case {
    const char* name;
    const char* fen;
    int s, expected, flags, scale;
  } cases[] = {
      {"K v K", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 250, 0, 1, 0},
      {"KN v K", "4k3/8/8/8/8/8/8/3NK3 w - - 0 1", 350, 0, 1, 0},
      {"KB v K", "4k3/8/8/8/8/8/8/3BK3 b - - 0 1", -350, 0, 1, 0},
      {"KP v K has no rule", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 300, 300, 0, 0},
      {"KQ v K has no rule", "4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 900, 900, 0, 0},
      {"wrong bishop, a-pawn", "1k6/P7/8/8/8/8/8/2B1K3 b - - 0 1", -600, 0, 1, 0},
      {"right bishop, a-pawn", "1k6/P7/8/8/8/8/8/3BK3 b - - 0 1", -600, -600, 0, 0},
      {"wrong bishop, h-pawn, king g8", "6k1/8/7P/8/8/8/8/3BK3 w - - 0 1", 600, 0, 1, 0},
      {"wrong bishop, h-pawn, king f8", "5k2/8/7P/8/8/8/8/3BK3 w - - 0 1", 600, 600, 0, 0},
      {"g-pawn is not a rook pawn", "7k/8/6P1/8/8/8/8/2B1K3 w - - 0 1", 600, 600, 0, 0},
      {"wrong bishop for Black", "3bk3/8/8/8/8/7p/8/6K1 b - - 0 1", 600, 0, 1, 0},
      {"bishop and centre pawn", "4k3/8/8/8/8/8/3P4/3BK3 w - - 0 1", 600, 600, 0, 0},
      {"knight attacked by the pawn, weak side to move", "4k3/8/8/3p4/4N3/8/8/4K3 b - - 0 1", -200, 0, 0, 0},
      {"knight attacked, weak side ahead", "4k3/8/8/3p4/4N3/8/8/4K3 b - - 0 1", 50, 50, 0, 0},
      {"knight attacked but covering, strong side to move", "4k3/8/8/3p4/4N3/8/8/4K3 w - - 0 1", 200, 0, 1, 0},
      {"knight covers the path", "4k3/8/8/3p4/5N2/8/8/4K3 w - - 0 1", 200, 0, 1, 0},
      {"knight far from the path", "4k3/8/8/3p4/8/8/8/N3K3 w - - 0 1", 200, 0, 0, 0},
      {"knight far, weak side ahead", "4k3/8/8/3p4/8/8/8/N3K3 w - - 0 1", -30, -30, 0, 0},
      {"bishop standing on the path", "4k3/8/8/3p4/8/8/3B4/4K3 w - - 0 1", 200, 0, 1, 0},
      {"knight against two pawns", "4k3/8/8/3pp3/8/8/8/N3K3 w - - 0 1", 200, 0, 0, 0},
      {"opposite bishops 5 v 3, -37", "2b3k1/5ppp/8/8/8/8/PP3PPP/2B3K1 w - - 0 1", -37, -18, 0, 0},
      {"opposite bishops 5 v 3, 37", "2b3k1/5ppp/8/8/8/8/PP3PPP/2B3K1 w - - 0 1", 37, 18, 0, 0},
      {"opposite bishops, Black to move", "2b3k1/5ppp/8/8/8/8/PP3PPP/2B3K1 b - - 0 1", 37, 18, 0, 0},
      {"opposite bishops 6 v 3", "2b3k1/5ppp/8/8/8/8/PPP2PPP/2B3K1 w - - 0 1", 37, 37, 0, 0},
      {"same-coloured bishops", "5bk1/5ppp/8/8/8/8/PP3PPP/2B3K1 w - - 0 1", 37, 37, 0, 0},
      {"rook v bishop", "4k3/1b6/8/8/8/8/8/R3K3 w - - 0 1", 400, 100, 0, 4},
      {"rook v bishop, truncation", "4k3/1b6/8/8/8/8/8/R3K3 w - - 0 1", -401, -100, 0, 4},
      {"rook and pawn v bishop", "4k3/1b6/8/8/8/8/P7/R3K3 w - - 0 1", 400, 400, 0, 4},
      {"rook v bishop and pawn", "4k3/1b6/p7/8/8/8/8/R3K3 w - - 0 1", 400, 100, 0, 4},
      {"rook v bishop and pawn, losing", "4k3/1b6/p7/8/8/8/8/R3K3 w - - 0 1", -400, -400, 0, 4},
      {"rook and knight v rook", "4k3/1r6/8/8/8/8/8/R3K1N1 w - - 0 1", 800, 50, 0, 16},
      {"rook and bishop v two knights", "4k3/1n4n1/8/8/8/8/8/R3KB2 w - - 0 1", 800, 200, 0, 4},
      {"bishop and knight, right corner", "7k/8/8/8/8/8/8/2B1K1N1 w - - 0 1", 500, 675, 0, 0},
      {"bishop and knight, right corner, Black to move", "7k/8/8/8/8/8/8/2B1K1N1 b - - 0 1", -500, -675, 0, 0},
      {"bishop and knight, wrong corner", "k7/8/8/8/8/8/8/2B1K1N1 w - - 0 1", 500, 500, 0, 0},
      {"bishop and knight, one step out", "8/7k/8/8/8/8/8/2B1K1N1 w - - 0 1", 500, 650, 0, 0},
      {"knight v knight, +40", "4k3/8/8/8/8/8/8/2n1K1N1 w - - 0 1", 40, 0, 0, 8},
      {"knight v knight, -40", "4k3/8/8/8/8/8/8/2n1K1N1 w - - 0 1", -40, -5, 0, 8},
      {"two knights v bare king", "4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1", 500, 0, 0, 16},
      {"two knights v king, weak side ahead", "4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1", -50, -3, 0, 16},
      {"bishop v knight and pawn", "4k3/p7/8/8/8/8/8/2B1K1n1 w - - 0 1", 300, 0, 0, 8},
      {"bishop v knight and pawn, losing", "4k3/p7/8/8/8/8/8/2B1K1n1 w - - 0 1", -300, -300, 0, 8},
      {"bishop v three knights", "1n2k1n1/8/8/8/8/8/8/2B1Kn2 w - - 0 1", 200, 0, 0, 0},
      {"bishop v three knights, losing", "1n2k1n1/8/8/8/8/8/8/2B1Kn2 w - - 0 1", -200, -200, 0, 0},
  };
  Harness& h = harness();
  for (const auto& c : cases) {
    ASSERT_EQ(h.game->readFen(c.fen), 0) << c.name;
    EXPECT_EQ(EvalProbe(h.eval).endgameAdjust(c.s), c.expected) << c.name;
    const Position& pos = *h.game->cur;
    EXPECT_EQ(pos.evalFlags, c.flags) << c.name;
    EXPECT_EQ(pos.nodeFlags, c.flags) << c.name;
    EXPECT_EQ(pos.evalScale, c.scale) << c.name;
  }
}

// s = 500 for White: rook and pawn against two pawns, no endgame rule.
constexpr const char* lazyFen = "4k3/pp6/8/8/8/8/P7/R3K3 w - - 0 1";

TEST(Eval, LazyExit) {
  Harness& h = harness();
  ASSERT_EQ(h.game->readFen(lazyFen), 0);
  Position& pos = *h.game->cur;
  h.table.clear();
  const int full = h.eval.evaluate(-100000, 100000);
  ASSERT_NE(full, 500);
  h.table.clear();

  // Never taken while the flag is clear.
  pos.lazyEvalOk = false;
  EXPECT_EQ(h.eval.evaluate(-50, 150), full);
  EXPECT_TRUE(h.table.probe(pos.pawnKey));

  // With the flag set: 500 - 300 > 150 exits on material alone.
  h.table.clear();
  pos.lazyEvalOk = true;
  EXPECT_EQ(h.eval.evaluate(-50, 150), 500);
  EXPECT_FALSE(h.table.probe(pos.pawnKey));  // the pawn structure was never looked at
  // 500 - 300 does not exceed 200: the full evaluation.
  EXPECT_EQ(h.eval.evaluate(-50, 200), full);
  EXPECT_TRUE(h.table.probe(pos.pawnKey));

  // The low side, from Black's view: -500 + 300 < -150.
  ASSERT_EQ(h.game->readFen("4k3/pp6/8/8/8/8/P7/R3K3 b - - 0 1"), 0);
  h.game->cur->lazyEvalOk = true;
  EXPECT_EQ(h.eval.evaluate(-150, 50), -500);
  EXPECT_EQ(h.eval.evaluate(-200, 50), h.eval.evaluate(-100000, 100000));
}

TEST(Eval, LazyExitCountsTheBishopPair) {
  // Two bishops and a rook (1400 + 50) against a queen: s = 250 with the pair.
  Harness& h = harness();
  ASSERT_EQ(h.game->readFen("3qk3/8/8/8/8/8/8/2B1KB1R w - - 0 1"), 0);
  const int full = h.eval.evaluate(-100000, 100000);
  ASSERT_NE(full, 250);
  h.game->cur->lazyEvalOk = true;
  EXPECT_EQ(h.eval.evaluate(-100000, -60), 250);     // 250 - 300 > -60
  EXPECT_EQ(h.eval.evaluate(-100000, -50), full);    // not strictly greater
}

TEST(Eval, LazyFlagIsSetBySmallPositionalParts) {
  Harness& h = harness();
  // Large endgame part (e7 pawn: egPart 168): the flag stays clear.
  ASSERT_EQ(h.game->readFen("8/4P3/8/8/8/8/8/K6k w - - 0 1"), 0);
  h.eval.evaluate(-100000, 100000);
  EXPECT_FALSE(h.game->cur->lazyEvalOk);

  // An endgame part of exactly 150 (and the same total) is not small.
  ASSERT_EQ(h.game->readFen("k7/8/4P3/3p4/4P3/8/8/K7 w - - 0 1"), 0);
  EXPECT_EQ(h.eval.evaluate(-100000, 100000), 250);
  EXPECT_FALSE(h.game->cur->lazyEvalOk);
  // Positions where exactly one of the three parts is 150 in absolute value
  // and the other two are below it: middle game -150, endgame 150, total -150.
  for (const char* fen : {"r3k3/p1ppqpb1/b3pnpr/3nN3/1p2P3/2N4Q/PPPBBPPP/R4K1R w q - 2 3",
                          "8/8/1Ppp3r/K7/5p1k/8/4P1P1/1R6 w - - 0 3", "8/2p5/1P6/K6r/1R2pp1k/8/6P1/8 w - - 0 3"}) {
    ASSERT_EQ(h.game->readFen(fen), 0) << fen;
    h.eval.evaluate(-100000, 100000);
    EXPECT_FALSE(h.game->cur->lazyEvalOk) << fen;
  }

  ASSERT_EQ(h.game->readFen(startFen), 0);
  EXPECT_FALSE(h.game->cur->lazyEvalOk);
  h.eval.evaluate(-100000, 100000);
  EXPECT_TRUE(h.game->cur->lazyEvalOk);
  // It carries to the next record and a later evaluation never clears it.
  play(*h.game, "e2e4");
  EXPECT_TRUE(h.game->cur->lazyEvalOk);
  h.eval.evaluate(-100000, 100000);
  EXPECT_TRUE(h.game->cur->lazyEvalOk);

  ASSERT_EQ(h.game->readFen("8/4P3/8/8/8/8/8/K6k w - - 0 1"), 0);
  h.game->cur->lazyEvalOk = true;
  h.eval.evaluate(-100000, 100000);
  EXPECT_TRUE(h.game->cur->lazyEvalOk);
}

TEST(Eval, NoPawnsLeavesTheTableAlone) {
  Harness& h = harness();
  ASSERT_EQ(h.game->readFen("7k/R7/8/5N2/8/8/8/K7 w - - 0 1"), 0);
  h.table.clear();
  h.eval.evaluate(-100000, 100000);
  EXPECT_FALSE(h.table.probe(h.game->cur->pawnKey));
}

// Every position of the trees scores the same as its colour-mirrored twin,
// computed both on a pawn-table miss and on the hit that follows.
TEST(Eval, ColourSymmetryOverTrees) {
  const char* roots[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 1",
      "2kr3r/ppp2ppp/2n1b3/2b1q3/4P3/2NB1N2/PPP2PPP/R2QR1K1 b - - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "8/5pk1/6p1/2b5/8/1P3B2/P4PPP/6K1 w - - 0 1",
      "4k3/8/8/3p4/8/4N3/8/4K3 b - - 0 1",
      "8/8/8/4k3/8/8/3N4/3BK3 w - - 0 1",
      "6k1/8/7P/8/8/8/8/3BK3 b - - 0 1",
      "4k3/1b6/p7/8/8/8/8/R3K3 w - - 0 1",
  };
  ensureTables();
  auto root = std::make_unique<Game>();
  auto twin = std::make_unique<Game>();
  PawnStructureTable table(1), twinTable(1);
  See see(root->board), twinSee(twin->board);
  Eval eval(*root, root->board, table, see);
  Eval twinEval(*twin, twin->board, twinTable, twinSee);
  auto missThenHit = [](Eval& e, Game& g, PawnStructureTable& t, int& first) {
    // A different key in the slot forces the miss path.
    t.store(g.cur->pawnKey ^ (uint64_t(1) << 63), 0, 0, 0, 0);
    first = e.evaluate(-100000, 100000);
    return e.evaluate(-100000, 100000);
  };
  long nodes = 0, failures = 0;
  for (const char* fen : roots) {
    ASSERT_EQ(root->readFen(fen), 0) << fen;
    walk(*root, 3, [&] {
      ++nodes;
      const std::string original = fenOf(*root);
      const std::string mirrored = mirrorFen(original);
      if (twin->readFen(mirrored.c_str()) != 0) {
        ADD_FAILURE() << "mirror not readable: " << mirrored;
        return;
      }
      int cold, twinCold;
      const int warm = missThenHit(eval, *root, table, cold);
      const int twinWarm = missThenHit(twinEval, *twin, twinTable, twinCold);
      if (cold != warm || twinCold != twinWarm || cold != twinCold || root->cur->evalFlags != twin->cur->evalFlags ||
          root->cur->evalScale != twin->cur->evalScale) {
        if (++failures <= 10)
          ADD_FAILURE() << original << ": " << cold << "/" << warm << " mirrored " << mirrored << ": " << twinCold << "/"
                        << twinWarm;
      }
    });
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(nodes, 100000);
}

// The piece terms counted with the population-count instruction and without
// it are the same, term by term, over the trees below a few busy positions.
TEST(Eval, PopcountVariantIsThePortableOne) {
  const char* roots[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "2kr3r/ppp2ppp/2n1b3/2b1q3/4P3/2NB1N2/PPP2PPP/R2QR1K1 b - - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
  };
  ensureTables();
  auto game = std::make_unique<Game>();
  PawnStructureTable table(1);
  See see(game->board);
  Eval eval(*game, game->board, table, see);
  EvalProbe probe(eval);
  if (!probe.usesPopcount()) GTEST_SKIP() << "the processor has no population-count instruction";
  long nodes = 0, failures = 0;
  for (const char* fen : roots) {
    ASSERT_EQ(game->readFen(fen), 0) << fen;
    walk(*game, 3, [&] {
      ++nodes;
      probe.usesPopcount() = true;
      const int counted = eval.evaluate(-100000, 100000);
      const EvalTerms countedTerms = probe.terms();
      probe.usesPopcount() = false;
      const int portable = eval.evaluate(-100000, 100000);
      if ((counted != portable || std::memcmp(&countedTerms, &probe.terms(), sizeof(EvalTerms)) != 0) &&
          ++failures <= 10)
        ADD_FAILURE() << fenOf(*game) << ": " << counted << " against " << portable;
    });
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(nodes, 50000);
}

}  // namespace
