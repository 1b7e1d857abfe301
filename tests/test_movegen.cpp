#include "support.h"

namespace {

using Texts = std::vector<std::string>;

TEST(MoveGen, StartPositionOrder) {
  auto game = gameFrom(startFen);
  EXPECT_EQ(listOf(*game, 0),
            (Texts{"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3", "a2a4", "b2b4",
                   "c2c4", "d2d4", "e2e4", "f2f4", "g2g4", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"}));
}

TEST(MoveGen, PromotionOrder) {
  auto game = gameFrom("n1n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
  Texts list = listOf(*game, 0);
  list.resize(12);
  EXPECT_EQ(list, (Texts{"b7b8q", "b7b8r", "b7b8b", "b7b8n", "b7c8q", "b7c8r", "b7c8b", "b7c8n", "b7a8q",
                         "b7a8r", "b7a8b", "b7a8n"}));
}

TEST(MoveGen, TacticalOrderByPieceKind) {
  // Queen, rook, bishop, knight and king captures, then pawn captures.
  auto game = gameFrom("4k3/8/8/2p1p3/3P4/1n3b2/R1QN4/K7 w - - 0 1");
  Position& pos = *game->cur;
  startGeneration(pos, nullptr, 0, genPseudoLegal, stagesTactical);
  EXPECT_EQ(pickedTexts(pos), (Texts{"c2b3", "c2c5", "d2b3", "d2f3", "d4e5", "d4c5"}));
}

TEST(MoveGen, CastlingRules) {
  struct Case {
    const char* fen;
    bool kingside, queenside;
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", false, false},
      {"r3k2r/8/8/8/8/8/4r3/R3K2R w KQkq - 0 1", false, false},  // in check
      {"r3k2r/8/8/8/8/8/6r1/R3K2R w KQkq - 0 1", false, true},   // g1 attacked
      {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", false, true},   // f1 attacked
      {"r3k2r/8/8/8/8/8/1r6/R3K2R w KQkq - 0 1", true, true},    // only b1 attacked
      {"r3k2r/8/8/8/8/8/3r4/R3K2R w KQkq - 0 1", true, false},   // d1 attacked
      {"r3k2r/8/8/8/8/8/8/RN2K1NR w KQkq - 0 1", false, false},  // blocked
  };
  for (const auto& c : cases) {
    auto game = gameFrom(c.fen);
    Texts list = listOf(*game, 0);
    auto has = [&](const char* t) { return std::find(list.begin(), list.end(), t) != list.end(); };
    EXPECT_EQ(has("e1g1"), c.kingside) << c.fen;
    EXPECT_EQ(has("e1c1"), c.queenside) << c.fen;
  }
}

// The castling moves of a position, in generation order, in the game's text.
Texts castlingOf(Game& game, int genMode) {
  Position& pos = *game.cur;
  startGeneration(pos, nullptr, 0, genMode, stagesAll);
  if (genMode & genLegal) pos.pinned = computePinned(pos);
  generateAll(pos);
  Texts list;
  for (int i = 0; i < pos.moveCount; ++i)
    if (pos.moves[i].move & moveCastle) list.push_back(textOf(pos.moves[i].move, game.board));
  return list;
}

TEST(MoveGen, Chess960CastlingRules) {
  struct Case {
    const char* fen;
    Texts castling;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/R5KR w HA - 0 1", {"g1h1", "g1a1"}},  // the king on g1 moves only long
      // Long castling takes the rook off b1, which shields c1 from the rook on a1.
      {"4k3/8/8/8/8/8/8/rRK4R w HB - 0 1", {"c1h1"}},
      {"Rrk4r/8/8/8/8/8/8/4K3 b hb - 0 1", {"c8h8"}},
      {"4k3/8/8/8/8/8/5r2/RK5R w HA - 0 1", {"b1a1"}},          // f1 attacked on the way to g1
      {"4k3/8/8/8/8/8/3r4/RK5R w HA - 0 1", {"b1a1"}},          // the rook may land on an attacked d1
      {"4k3/8/8/8/8/8/8/RN4KR w HA - 0 1", {"g1h1"}},           // a piece on the rook's way
      {"6k1/8/8/8/8/8/8/4RK2 w E - 0 1", {"f1e1"}},             // king and rook only cross each other
      {"4k3/8/8/8/8/8/5r2/R4K1R w HA - 0 1", {}},               // in check
      {"4k3/8/8/8/8/8/8/R3K2R w HA - 0 1", {"e1h1", "e1a1"}},   // standard squares, Chess960 text
  };
  for (const auto& c : cases) {
    auto game = gameFrom(c.fen);
    EXPECT_EQ(castlingOf(*game, genPseudoLegal), c.castling) << c.fen;
    EXPECT_EQ(castlingOf(*game, genLegal), c.castling) << c.fen;
  }
}

TEST(MoveGen, LegalityFilterAndPins) {
  // The en-passant capture uncovers the rook on the king's rank.
  auto game = gameFrom("4k3/8/8/KPp4r/8/8/8/8 w - c6 0 1");
  Position& pos = *game->cur;
  startGeneration(pos, nullptr, 0, genLegal, stagesAll);
  pos.pinned = 0;
  generateAll(pos);
  EXPECT_EQ(pickedTexts(pos), (Texts{"b5b6", "a5a4", "a5a6", "a5b6"}));
  EXPECT_EQ(listOf(*game, 0), (Texts{"b5c6", "b5b6", "a5a4", "a5b4", "a5a6", "a5b6"}));

  game = gameFrom("4k3/8/8/8/1b6/8/3B4/4K3 w - - 0 1");
  EXPECT_EQ(computePinned(*game->cur), squares({D2}));
  EXPECT_EQ(listOf(*game, 1), (Texts{"d2b4", "d2c3", "e1d1", "e1f1", "e1e2", "e1f2"}));
  Texts pseudo = listOf(*game, 0);
  EXPECT_NE(std::find(pseudo.begin(), pseudo.end(), "d2e3"), pseudo.end());
}

TEST(MoveGen, LegalListsInCheck) {
  // A single check: captures of the checker, blocks and king steps only.
  auto game = gameFrom("4k3/8/8/8/4r3/8/2N5/R3K3 w Q - 0 1");
  EXPECT_EQ(listOf(*game, 1), (Texts{"c2e3", "e1d1", "e1f1", "e1d2", "e1f2"}));
  // Double check: king moves only.
  game = gameFrom("4k3/8/8/8/4r3/8/3n4/R3K3 w Q - 0 1");
  for (const std::string& t : listOf(*game, 1)) EXPECT_EQ(t.substr(0, 2), "e1") << t;
}

TEST(MoveGen, ParseMove) {
  auto game = gameFrom(startFen);
  EXPECT_EQ(parseMove(*game->cur, "e2e5"), nullptr);
  EXPECT_EQ(parseMove(*game->cur, "e1g1"), nullptr);
  EXPECT_EQ(parseMove(*game->cur, "e2"), nullptr);
  EXPECT_EQ(parseMove(*game->cur, ""), nullptr);
  EXPECT_EQ(parseMove(*game->cur, "i2i4"), nullptr);
  ASSERT_NE(parseMove(*game->cur, "e2e4extra"), nullptr);
  game = gameFrom("7k/P3P3/8/8/8/8/8/4K3 w - - 0 1");
  MoveEntry* e = parseMove(*game->cur, "a7a8n");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(movePromoted(e->move), pieceCode(Knight, White));
  EXPECT_EQ(parseMove(*game->cur, "e7e8"), nullptr);
  e = parseMove(*game->cur, "e7e8Q");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(movePromoted(e->move), pieceCode(Queen, White));
  EXPECT_EQ(parseMove(*game->cur, "e7e8k"), nullptr);
}

// In a Chess960 game castling is read as the king moving onto its own rook,
// or onto its destination when that is two files or more away (no other king
// move can be); the king's step onto the next square stays a king step.
TEST(MoveGen, ParseChess960Castling) {
  struct Case {
    const char* fen;
    int mode;
    const char* text;
    int to;  // the move's destination; -1 for no move, 0 for a move that is not castling
    const char* written;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", castlingStandard, "b1a1", C1, "b1a1"},
      {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", castlingStandard, "b1h1", G1, "b1h1"},
      {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", castlingStandard, "b1g1", G1, "b1h1"},
      {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", castlingStandard, "b1c1", 0, "b1c1"},
      {"4k3/8/8/8/8/8/8/R5KR w HA - 0 1", castlingStandard, "g1h1", G1, "g1h1"},
      {"4k3/8/8/8/8/8/8/R5KR w HA - 0 1", castlingStandard, "g1g1", -1, ""},
      {"4k3/8/8/8/8/8/8/R5KR w HA - 0 1", castlingStandard, "g1f1", 0, "g1f1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", castlingChess960, "e1h1", G1, "e1h1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", castlingChess960, "e1g1", G1, "e1h1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", castlingChess960, "e1c1", C1, "e1a1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", castlingChess960, "e1d1", 0, "e1d1"},
      // Standard chess: only the king's move, as always.
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", castlingStandard, "e1g1", G1, "e1g1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", castlingStandard, "e1h1", -1, ""},
  };
  for (const auto& c : cases) {
    auto game = gameFrom(c.fen, c.mode);
    MoveEntry* e = parseMove(*game->cur, c.text);
    if (c.to < 0) {
      EXPECT_EQ(e, nullptr) << c.fen << " " << c.text;
      continue;
    }
    ASSERT_NE(e, nullptr) << c.fen << " " << c.text;
    EXPECT_EQ((e->move & moveCastle) != 0, c.to > 0) << c.fen << " " << c.text;
    if (c.to > 0) {
      EXPECT_EQ(moveTo(e->move), c.to) << c.fen << " " << c.text;
    }
    EXPECT_EQ(textOf(e->move, game->board), c.written) << c.fen << " " << c.text;
  }
}

// Scores every capture -5 and every quiet move by its destination square.
class TestScorer : public MoveScorer {
 public:
  void scoreMove(MoveEntry& e) override { e.score = isCaptureMove(e.move) ? -5 : moveTo(e.move); }
};

TEST(MovePicker, HashMoveOnceThenLosingCapturesAfterQuietMoves) {
  auto game = gameFrom("4k3/8/8/3p4/8/2N5/8/4K3 w - - 0 1");
  Position& pos = *game->cur;
  TestScorer scorer;
  Move hash = parseMove(pos, "c3b5")->move;
  startGeneration(pos, &scorer, hash, genPseudoLegal, stagesAll);
  Texts order = pickedTexts(pos);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "c3b5");
  EXPECT_EQ(std::count(order.begin(), order.end(), "c3b5"), 1);
  EXPECT_EQ(order.back(), "c3d5");  // the only capture scores below every quiet move
  EXPECT_EQ(order[1], "c3e4");      // then the highest destination first
}

TEST(MovePicker, TacticalStageOnlyAndEqualScoresKeepGenerationOrder) {
  auto game = gameFrom("4k3/8/8/3p4/8/2N5/8/4K3 w - - 0 1");
  Position& pos = *game->cur;
  startGeneration(pos, nullptr, 0, genPseudoLegal, stagesTactical);
  EXPECT_EQ(pickedTexts(pos), (Texts{"c3d5"}));
  EXPECT_EQ(pos.stage, 2);
}

TEST(MovePicker, HashMoveChecks) {
  auto game = gameFrom("4k3/8/8/3p4/8/2N5/P7/R3K3 w - - 0 1");
  Position& pos = *game->cur;
  startGeneration(pos, nullptr, 0, genPseudoLegal, stagesAll);
  const Move rookUp = makeMoveWord(A1, A3, moveQuiet, pieceCode(Rook, White));
  const Move knightTakes = makeMoveWord(C3, D5, moveCapture, pieceCode(Knight, White), pieceCode(Pawn, Black));
  const Move wrongVictim = makeMoveWord(C3, D5, moveCapture, pieceCode(Knight, White), pieceCode(Knight, Black));
  const Move knightOdd = makeMoveWord(C3, C5, moveQuiet, pieceCode(Knight, White));
  const Move blackMove = makeMoveWord(D5, D4, moveQuiet, pieceCode(Pawn, Black));
  const Move doubleBlocked = makeMoveWord(A2, A4, moveDoublePush, pieceCode(Pawn, White));
  EXPECT_FALSE(hashMoveFits(pos, rookUp));  // blocked by the pawn on a2
  EXPECT_TRUE(hashMoveFits(pos, knightTakes));
  EXPECT_TRUE(hashMoveIsPossible(pos, knightTakes));
  EXPECT_FALSE(hashMoveFits(pos, wrongVictim));
  EXPECT_TRUE(hashMoveFits(pos, knightOdd));  // the cheap test does not see the geometry
  EXPECT_FALSE(hashMoveIsPossible(pos, knightOdd));
  EXPECT_FALSE(hashMoveIsPossible(pos, blackMove));
  EXPECT_TRUE(hashMoveIsPossible(pos, doubleBlocked));
  // An impossible hash move is never handed out.
  startGeneration(pos, nullptr, knightOdd, genPseudoLegal, stagesAll);
  Texts order = pickedTexts(pos);
  EXPECT_EQ(std::count(order.begin(), order.end(), "c3c5"), 0);
}

TEST(MoveGen, ListMovesPrintsNumberedLines) {
  auto game = gameFrom(startFen);
  Position& pos = *game->cur;
  startGeneration(pos, nullptr, 0, genPseudoLegal, stagesAll);
  generateAll(pos);
  testing::internal::CaptureStdout();
  listMoves(pos);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, 26), "1. a2a3   0\n2. b2b3   0\n3.");
  EXPECT_NE(out.find("20. g1h3   0\n"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 20);
}

}  // namespace
