/*
 * Holds the exchange evaluator to hand-worked values, to its own answer for a move already made,
 * and to a slow reference that plays the recaptures out with doMove and undoMove. See and the
 * reference are both built on the game's own board, so a test can move on in the game and ask
 * again without rebuilding them. That sharing is why board comparisons accompany the values: a
 * call that left a trace would spoil the next one.
 */
#include "eval/see.h"
#include "support.h"

namespace {

Move moveOf(Game& game, const char* text) {
  MoveEntry* e = parseMove(*game.cur, text);
  EXPECT_NE(e, nullptr) << text;
  return e ? e->move : 0;
}

// Compares raw bytes, so a field added to Board is covered without a change here.
bool sameBoard(const Board& a, const Board& b) { return std::memcmp(&a, &b, sizeof(Board)) == 0; }

TEST(See, ExchangeValues) {
  struct Case {
    const char* name;
    const char* fen;
    const char* move;
    // Net material for the mover. The queen taking a defended pawn wins 100 and loses 1200: -1100.
    // b7a8q wins a rook and turns a pawn into a queen, 600 + 1200 - 100 = 1700, or 500 once the
    // king takes that queen. A move that leaves its own king attacked expects -5000.
    int expected;
  } cases[] = {
      {"quiet move to a safe square", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a5", 0},
      {"pawn push into a pawn", "4k3/8/8/3p4/8/4P3/8/4K3 w - - 0 1", "e3e4", -100},
      {"pawn takes an undefended knight", "4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 400},
      {"queen takes a pawn defended by a pawn", "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", -1100},
      {"rook x-ray behind the first rook", "k4b2/8/3r4/8/8/8/3R4/3R3K w - - 0 1", "d2d6", 400},
      {"without the second rook", "k4b2/8/3r4/8/8/8/3R4/7K w - - 0 1", "d2d6", 0},
      {"rook takes a pawn defended by a pawn", "4k3/8/2p5/3p4/8/8/8/3RK3 w - - 0 1", "d1d5", -500},
      {"a recapture that would lose is not made", "k2q4/8/8/3p4/8/8/3R4/3R3K w - - 0 1", "d2d5", 100},
      // The knight recaptures before the queen; queen first would give 100.
      {"least valuable attacker first", "4k3/8/5b2/3r4/3P4/8/2N5/3Q2K1 b - - 0 1", "d5d4", -500},
      // The king cannot recapture on e2: the rook on e8 x-rays the square.
      {"king recapture onto a defended square", "4r1k1/8/8/8/8/4r3/4P3/4K3 b - - 0 1", "e3e2", 100},
      {"king recapture onto a free square", "6k1/8/8/8/8/4r3/4P3/4K3 b - - 0 1", "e3e2", -500},
      {"queen recaptures along a diagonal", "1q2k3/8/8/4p3/8/3N4/8/4K3 w - - 0 1", "d3e5", -300},
      {"pinned recapturer stays out", "7k/4r3/8/1n6/3P4/8/4N3/4K3 b - - 0 1", "b5d4", 100},
      {"promotion counts the new queen", "r2k4/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7a8q", 1700},
      {"promotion recaptured by the king", "rk6/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7a8q", 500},
      {"quiet promotion", "2k5/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", 1100},
      {"recapture that promotes", "1N2k3/P7/8/8/8/8/7K/1r6 b - - 0 1", "b1b8", -1300},
      {"en passant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 100},
      {"move into check", "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", "e2d3", -5000},
      {"king steps onto an attacked square", "4k3/3r4/8/8/8/8/8/4K3 w - - 0 1", "e1d1", -5000},
  };
  for (const auto& c : cases) {
    auto game = gameFrom(c.fen);
    See see(game->board);
    Move m = moveOf(*game, c.move);
    ASSERT_NE(m, 0u) << c.name;
    Board before = game->board;
    EXPECT_EQ(see.see(m), c.expected) << c.name;
    EXPECT_TRUE(sameBoard(before, game->board)) << c.name;
  }
}

TEST(See, SeeMadeMatchesSee) {
  auto game = gameFrom("k4b2/8/3r4/8/8/8/3R4/3R3K w - - 0 1");
  See see(game->board);
  Move m = moveOf(*game, "d2d6");
  // Has to run before makeMove: see() takes a move not yet played, seeMade() one that is already
  // on the board.
  const int direct = see.see(m);
  ASSERT_TRUE(makeMove(*game, m));
  Board made = game->board;
  EXPECT_EQ(see.seeMade(m), direct);
  EXPECT_TRUE(sameBoard(made, game->board));
}

// Every pseudo-legal move of a few busy positions, legal or not, leaves the
// board exactly as it was.
TEST(See, BoardRestoredAfterEveryMove) {
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
  };
  for (const char* fen : fens) {
    auto game = gameFrom(fen);
    See see(game->board);
    Position& pos = *game->cur;
    startGeneration(pos, nullptr, 0, genPseudoLegal, stagesAll);
    generateAll(pos);
    const Board before = game->board;
    int illegal = 0;
    for (int i = 0; i < pos.moveCount; ++i) {
      int r = see.see(pos.moves[i].move);
      if (r == See::illegalMove) ++illegal;
      ASSERT_TRUE(sameBoard(before, game->board)) << fen << " " << textOf(pos.moves[i].move);
    }
    // Fails if every move is called illegal, and also if none was generated, since 0 < 0 is false.
    EXPECT_LT(illegal, pos.moveCount) << fen;
  }
}

// The exchange as the plain definition plays it: every capture made and
// taken back on the board, legality by the attacked-square test.
class PlayedOutSee {
 public:
  explicit PlayedOutSee(Board& board) : board_(board) {}

  int see(Move m) {
    const int us = moveColour(m);
    doMove(board_, m);
    int r = See::illegalMove;
    // Tested after the move, so a king move is judged on its new square.
    if (!isAttacked(board_, board_.kingSquare[us], us ^ 1)) {
      // Both sides start again from their pawns on every call, taken from the board with the move
      // already made.
      for (int c = White; c <= Black; ++c) {
        stage_[c] = Pawn;
        candidates_[c] = board_.pieces[pieceCode(Pawn, c)];
      }
      // The victim comes from the move word, because the board has already changed and an en
      // passant victim never stood on the target square.
      int gain = isCaptureMove(m) ? pieceValue[pieceType(moveCaptured(m))] : 0;
      if (m & movePromotion) gain += pieceValue[pieceType(movePromoted(m))] - pieceValue[Pawn];
      r = exchange(gain, moveTo(m), us ^ 1);
    }
    undoMove(board_, m);
    return r;
  }

 private:
  // `gain` is what the capture just made on `square` won for the other side; the result is what
  // that side keeps after `side` has recaptured or declined.
  int exchange(int gain, int square, int side) {
    for (;;) {
      Bitboard attackers = 0;
      // The stage only moves up within one see() call, so a lesser piece uncovered later is not
      // tried. Past the king the loop is skipped and the exchange ends.
      while (stage_[side] <= King && !attackers) {
        const Bitboard occ = board_.occupiedAll;
        // Indexed by stage, so the order must stay pawn to king. Occupancy is read afresh, which
        // lets sliders behind a departed piece join in.
        const Bitboard reach[6] = {pawnAttacks[side ^ 1][square], knightAttacks[square], bishopAttacks(square, occ),
                                   rookAttacks(square, occ),      queenAttacks(square, occ), kingAttacks[square]};
        attackers = reach[stage_[side]] & candidates_[side];
        if (!attackers && ++stage_[side] <= King) candidates_[side] = board_.pieces[pieceCode(stage_[side], side)];
      }
      if (!attackers) return gain;
      const int from = lowestSquare(attackers);
      // Dropped before its legality is known; otherwise a pinned piece would be picked again
      // without end.
      candidates_[side] &= ~(Bitboard(1) << from);
      const int piece = board_.pieceOn[from], target = board_.pieceOn[square];
      const bool promotes = pieceType(piece) == Pawn && (rankOf(square) == 0 || rankOf(square) == 7);
      const Move capture = makeMoveWord(from, square, moveCapture | (promotes ? movePromotion : 0), piece, target,
                                        promotes ? pieceCode(Queen, side) : 0);
      doMove(board_, capture);
      if (isAttacked(board_, board_.kingSquare[side], side ^ 1)) {
        undoMove(board_, capture);
        continue;
      }
      const int g = pieceValue[pieceType(target)] + (promotes ? pieceValue[Queen] - pieceValue[Pawn] : 0);
      const int r = exchange(g, square, side ^ 1);
      undoMove(board_, capture);
      // A recapture that does not pay is declined. With gain 100 for a pawn and r = 500 the result
      // is -400; with r = -600 it stays 100.
      return r > 0 ? gain - r : gain;
    }
  }

  Board& board_;
  Bitboard candidates_[2] = {0, 0};
  // Shared by all depths of the recursion without being restored, which works because exchange()
  // returns straight after its recursive call.
  int stage_[2] = {0, 0};
};

// Every pseudo-legal move of the positions two plies below a few crowded
// ones (pins, x-rays, promotions, en passant, checks) has the exchange value
// of the played-out definition.
TEST(See, SameAsPlayingEveryCaptureOut) {
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "1r2k2r/1P1q2P1/2n1b3/3pPp2/2B1N3/5Q2/6PP/R3K2R w KQk f6 0 1",
  };
  int compared = 0;
  for (const char* fen : fens) {
    auto game = gameFrom(fen);
    See see(game->board);
    PlayedOutSee reference(game->board);
    walk(*game, 2, [&] {
      Position& pos = *game->cur;
      startGeneration(pos, nullptr, 0, genPseudoLegal, stagesAll);
      generateAll(pos);
      for (int i = 0; i < pos.moveCount; ++i, ++compared)
        ASSERT_EQ(see.see(pos.moves[i].move), reference.see(pos.moves[i].move))
            << fen << " after " << textOf(game->cur->lastMove) << ": " << textOf(pos.moves[i].move);
    });
  }
  // Guards against a walk that visits too little and so passes without comparing much.
  EXPECT_GT(compared, 100000);
}

}  // namespace
