#include "board/keys.h"
#include "support.h"

namespace {

TEST(Keys, TwisterAndStartPositionKeys) {
  ensureTables();
  MersenneTwister64 rng;
  const uint64_t seed[4] = {0x12345, 0x23456, 0x34567, 0x45678};
  rng.seedByArray(seed, 4);
  EXPECT_EQ(rng.next(), 7266447313870364031ULL);
  EXPECT_EQ(rng.next(), 4946485549665804864ULL);
  EXPECT_EQ(pieceSquareKey[pieceCode(Pawn, White)][A1], 7266447313870364031ULL);
  EXPECT_EQ(pieceSquareKey[pieceCode(Pawn, Black)][A1], 4946485549665804864ULL);

  auto game = gameFrom(startFen);
  EXPECT_EQ(game->cur->boardKey, 14209567284009385088ULL);
  EXPECT_EQ(game->cur->pawnKey, 17442585374709912163ULL);
  EXPECT_EQ(computeKey(*game), game->cur->boardKey);
  play(*game, "e2e4");
  EXPECT_EQ(game->cur->boardKey, 7776887320855943488ULL);
  EXPECT_EQ(game->cur->pawnKey, 12158836895108260485ULL);
  EXPECT_EQ(computeKey(*game), game->cur->boardKey);
}

TEST(Keys, TwisterFallsBackToItsDefaultSeed) {
  MersenneTwister64 rng;
  EXPECT_EQ(rng.next(), 14514284786278117030ULL);  // first output for seed 5489
}

TEST(Keys, NoRightsStillCarryTheCastleKey) {
  auto game = gameFrom("4k3/8/8/8/8/8/8/4K2R w K - 0 1");
  uint64_t withRight = game->cur->boardKey;
  play(*game, "h1h2");
  play(*game, "e8e7");
  play(*game, "h2h1");
  play(*game, "e7e8");
  EXPECT_EQ(game->cur->castlingRights, 0);
  EXPECT_EQ(game->cur->boardKey ^ withRight, castleKey[WhiteKingside] ^ castleKey[0]);
  EXPECT_EQ(computeKey(*game), game->cur->boardKey);
}

struct FenCase {
  const char* fen;
  int code;
};

TEST(Fen, ResultCodes) {
  ensureTables();
  const FenCase cases[] = {
      {startFen, 0},
      {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1},
      {"rnbqkbnr/pppppppp/54/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1},
      {"rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 2},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1", 3},
      {"rnbqkbnr/pppppppp/8/8 w KQkq - 0 1", 3},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1", 4},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", 4},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w - - 0 1", 4},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w- KQkq - 0 1", 5},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w  - 0 1", 5},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w X - 0 1", 5},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w I - 0 1", 5},
      // Letters in any order, repeated or beyond two a colour read (see
      // Chess960CastlingFields); a character that is no castling letter ends
      // the field, and the en-passant field is then missing.
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w kK - 0 1", 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkqKQkqA - 0 1", 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KXkq - 0 1", 6},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ1 - 0 1", 6},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w K- - 0 1", 6},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w -K - 0 1", 6},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e4 0 1", 6},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq", 6},
      {"rnbqkbnrp/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", fenPieceBeyondRank},
      {"8/8/8/8/8/8/8/8 w - - 0 1", fenUnsupported},
      {"4k3/8/8/8/8/8/8/8 w - - 0 1", fenUnsupported},
      {"4k3/8/8/8/8/8/8/3KK3 w - - 0 1", fenUnsupported},
      {"4k3/8/8/8/8/8/PPPPPPPP/P3K3 w - - 0 1", fenUnsupported},
      {"4k3/8/8/8/8/QQQQQQQQ/QQQQQQQQ/4K3 w - - 0 1", fenUnsupported},
      {"4k3/8/8/8/8/8/PPPPPPPP/QQ2K3 w - - 0 1", fenUnsupported},
      {"4k3/8/8/8/8/8/1PPPPPPP/QQ2K3 w - - 0 1", 0},
      {"4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", fenUnsupported},
      {"4k3/4R3/8/8/8/8/8/4K3 b - - 0 1", 0},
  };
  for (const auto& c : cases) {
    auto game = std::make_unique<Game>();
    EXPECT_EQ(game->readFen(c.fen), c.code) << c.fen;
  }
}

TEST(Fen, RoundTripsAndFields) {
  auto game = gameFrom(startFen);
  EXPECT_EQ(fenOf(*game), startFen);
  const char* afterE4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
  game = gameFrom(afterE4);
  EXPECT_EQ(game->cur->enPassant, squares({E3}));
  EXPECT_EQ(game->cur->sideToMove, Black);
  EXPECT_EQ(fenOf(*game), afterE4);
  game = gameFrom("r3k2r/8/8/8/8/8/8/R3K2R w - - 12 40");
  EXPECT_EQ(fenOf(*game), "r3k2r/8/8/8/8/8/8/R3K2R w - - 12 40");
  EXPECT_EQ(game->cur->castlingRights, 0);
  game = gameFrom(startFen);
  play(*game, "e2e4");
  play(*game, "e7e5");
  EXPECT_EQ(fenOf(*game), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2");
  game = gameFrom("4k3/8/8/8/8/8/8/4K2r w - - 0 1");
  EXPECT_TRUE(game->cur->inCheck);
}

TEST(Fen, ClocksAreReadAndCountOn) {
  // The clocks as read: the FEN's, or 0 and 1 where they are missing or no
  // number; a move number of 0 reads as 1, a number past the limit as the limit.
  const char* board = "4k3/8/8/8/8/8/8/R3K3";
  struct Case {
    const char* fields;
    int rule50;
    const char* written;
  };
  const Case cases[] = {
      {"w - - 12 40", 12, "w - - 12 40"},
      {"b - - 99 60", 99, "b - - 99 60"},
      {"w - -", 0, "w - - 0 1"},
      {"w - - ", 0, "w - - 0 1"},
      {"w - - 7", 7, "w - - 7 1"},
      {"w - - 7 ", 7, "w - - 7 1"},
      {"w - - 3 0", 3, "w - - 3 1"},
      {"w - - bm a1a8;", 0, "w - - 0 1"},
      {"w - - 12x 40", 0, "w - - 0 1"},
      {"w - - -1 40", 0, "w - - 0 1"},
      {"w - - 12 4x", 12, "w - - 12 1"},
      {"w - - 0 1 moves a1a8", 0, "w - - 0 1"},
      {"w - - 12345678901 99999999999", fenNumberLimit, "w - - 999999 999999"},
  };
  for (const Case& c : cases) {
    const std::string fen = std::string(board) + " " + c.fields;
    auto game = gameFrom(fen.c_str());
    EXPECT_EQ(game->cur->rule50, c.rule50) << fen;
    EXPECT_EQ(fenOf(*game), std::string(board) + " " + c.written) << fen;
  }

  // The counter counts on from the FEN's and a capture or pawn move resets
  // it; the move number goes up after Black's move, whichever side the FEN
  // gave the move.  A copy (a helper's game) writes the same.
  auto game = gameFrom("4k3/8/8/8/8/8/7p/R3K3 b - - 98 60");
  play(*game, "e8d7");
  EXPECT_EQ(fenOf(*game), "8/3k4/8/8/8/8/7p/R3K3 w - - 99 61");
  play(*game, "a1a2");
  EXPECT_EQ(fenOf(*game), "8/3k4/8/8/8/8/R6p/4K3 b - - 100 61");
  auto copy = std::make_unique<Game>();
  copy->copyFrom(*game);
  EXPECT_EQ(fenOf(*copy), fenOf(*game));
  play(*game, "h2h1q");
  EXPECT_EQ(game->cur->rule50, 0);
  game = gameFrom("4k3/8/8/8/8/8/8/R3K3 w - - 5 30");
  play(*game, "a1a2");
  EXPECT_EQ(fenOf(*game), "4k3/8/8/8/8/8/R7/4K3 b - - 6 30");
  // A FEN that fails leaves no clocks of the one before.
  EXPECT_NE(game->readFen("4k3/8/8/8/8/8/8/R3K3 x - - 5 30"), 0);
  EXPECT_EQ(game->readFen("4k3/8/8/8/8/8/8/R3K3 w - -"), 0);
  EXPECT_EQ(fenOf(*game), "4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
}

TEST(Fen, RepetitionsLookBackNoFurtherThanTheFirstRecord) {
  // A counter of 99 read from the FEN reaches far before the game's first
  // record: only the records of the game count, the first one among them
  // (in the sanitizer build a read before it fails the test).
  auto game = gameFrom("4k3/8/8/8/8/8/8/R3K3 w - - 99 60");
  EXPECT_FALSE(game->repeated());
  const char* moves[] = {"a1a2", "e8d8", "a2a1", "d8e8"};
  for (int i = 0; i < 4; ++i) {
    play(*game, moves[i]);
    EXPECT_EQ(game->repeated(), i == 3) << moves[i];
  }
}

TEST(Fen, ContradictedRightsAndEnPassantSquaresAreCleared) {
  struct Case {
    const char* fen;
    int rights;
    Bitboard enPassant;
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 15, 0},
      {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", BlackKingside | BlackQueenside, 0},
      {"r3k3/8/8/8/8/8/8/4K2R w KQkq - 0 1", WhiteKingside | BlackQueenside, 0},
      {"1r2k2r/8/8/8/8/8/8/R3K1R1 w KQkq - 0 1", WhiteQueenside | BlackKingside, 0},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", 0, squares({D6})},
      {"4k3/8/8/4P3/8/8/8/4K3 w - d6 0 1", 0, 0},         // no pawn was pushed
      {"4k3/3p4/8/3pP3/8/8/8/4K3 w - d6 0 1", 0, 0},      // the start square is occupied
      {"4k3/8/3n4/3pP3/8/8/8/4K3 w - d6 0 1", 0, 0},      // the target is occupied
      {"4k3/8/8/8/3pP3/8/8/4K3 w - e3 0 1", 0, 0},        // wrong side's target
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", 0, squares({E3})},
  };
  for (const auto& c : cases) {
    auto game = gameFrom(c.fen);
    EXPECT_EQ(game->cur->castlingRights, c.rights) << c.fen;
    EXPECT_EQ(game->cur->enPassant, c.enPassant) << c.fen;
    EXPECT_EQ(computeKey(*game), game->cur->boardKey) << c.fen;
  }
}

// The castling field in Shredder-FEN and X-FEN: the rights, each right's
// rook, whether the game is a Chess960 game, and the field written back.
TEST(Fen, Chess960CastlingFields) {
  constexpr int none = -1;
  struct Case {
    const char* fen;
    int mode;
    int rights;
    int rooks[4];  // K, Q, k, q; none where the right is missing
    bool chess960;
    const char* written;
  } cases[] = {
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", castlingStandard, 15,
       {H1, F1, H8, F8}, true, "KQkq"},
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 2 9", castlingXfen, 15,
       {H1, F1, H8, F8}, true, "KQkq"},
      // Standard chess's letters need the king on e1 (e8) and corner rooks.
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 2 9", castlingStandard, 0,
       {none, none, none, none}, false, "-"},
      {startFen, castlingStandard, 15, {H1, A1, H8, A8}, false, "KQkq"},
      {startFen, castlingXfen, 15, {H1, A1, H8, A8}, false, "KQkq"},
      {startFen, castlingChess960, 15, {H1, A1, H8, A8}, true, "KQkq"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", castlingStandard, 15, {H1, A1, H8, A8}, true,
       "KQkq"},
      // Inner rooks: the file letter; outermost ones: K, Q, k, q.
      {"r3kr1r/pppq1ppp/2n1bn2/4p3/4P3/2N1BN2/PPPQ1PPP/R1RK3R w HCfa - 4 9", castlingStandard, 15,
       {H1, C1, F8, A8}, true, "KCfq"},
      {"r3kr1r/pppq1ppp/2n1bn2/4p3/4P3/2N1BN2/PPPQ1PPP/R1RK3R w KCfq - 4 9", castlingXfen, 15,
       {H1, C1, F8, A8}, true, "KCfq"},
      {"r3kr1r/pppq1ppp/2n1bn2/4p3/4P3/2N1BN2/PPPQ1PPP/R1RK3R w KCfq - 4 9", castlingStandard,
       WhiteQueenside | BlackKingside | BlackQueenside, {none, C1, F8, A8}, true, "Cfq"},
      {"4k3/8/8/8/8/8/8/4K1RR w K - 0 1", castlingXfen, WhiteKingside, {H1, none, none, none}, false, "K"},
      // Of two letters for one right the first counts.
      {"4k3/8/8/8/8/8/8/4K1RR w GH - 0 1", castlingStandard, WhiteKingside, {G1, none, none, none}, true, "G"},
      // Contradicted: no rook on b1, the king's own file, the king off its back rank.
      {"4k3/8/8/8/8/8/8/R3K2R w HB - 0 1", castlingStandard, WhiteKingside, {H1, none, none, none}, true, "K"},
      {"4k3/8/8/8/8/8/8/4K2R w E - 0 1", castlingStandard, 0, {none, none, none, none}, false, "-"},
      {"4k3/8/8/8/8/8/4K3/7R w H - 0 1", castlingXfen, 0, {none, none, none, none}, false, "-"},
      {"4k3/8/8/8/8/8/4K3/7R w K - 0 1", castlingXfen, 0, {none, none, none, none}, false, "-"},
      // The kings on different files.
      {"rk5r/8/8/8/8/8/8/R5KR w HAha - 0 1", castlingStandard, 15, {H1, A1, H8, A8}, true, "KQkq"},
      // Letters in any order, a letter repeated, and more than two a colour:
      // each letter gives its right unless the board contradicts it or an
      // earlier letter gave that right.
      {"r3k2r/8/8/8/8/8/8/R3K2R w kK - 0 1", castlingStandard, WhiteKingside | BlackKingside,
       {H1, none, H8, none}, false, "Kk"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w qK - 0 1", castlingStandard, WhiteKingside | BlackQueenside,
       {H1, none, none, A8}, false, "Kq"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w QK - 0 1", castlingStandard, WhiteKingside | WhiteQueenside,
       {H1, A1, none, none}, false, "KQ"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KK - 0 1", castlingStandard, WhiteKingside, {H1, none, none, none}, false, "K"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KKkq - 0 1", castlingStandard, WhiteKingside | BlackKingside | BlackQueenside,
       {H1, none, H8, A8}, false, "Kkq"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w HH - 0 1", castlingStandard, WhiteKingside, {H1, none, none, none}, true, "K"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w hH - 0 1", castlingChess960, WhiteKingside | BlackKingside, {H1, none, H8, none},
       true, "Kk"},
      // A letter for a right already given neither adds a right nor makes
      // the game a Chess960 game.
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkqA - 0 1", castlingStandard, 15, {H1, A1, H8, A8}, false, "KQkq"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQAkq - 0 1", castlingXfen, 15, {H1, A1, H8, A8}, false, "KQkq"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w HAhaA - 0 1", castlingStandard, 15, {H1, A1, H8, A8}, true, "KQkq"},
      // No rook on f1 or f8: the a-file letters after them give the long rights.
      {"r3k2r/8/8/8/8/8/8/R3K2R w HFAhfa - 0 1", castlingStandard, 15, {H1, A1, H8, A8}, true, "KQkq"},
      {"4k3/8/8/8/8/8/8/4K1RR w HGK - 0 1", castlingXfen, WhiteKingside, {H1, none, none, none}, true, "K"},
      {"4k3/8/8/8/8/8/8/4K1RR w KQkqABCDEFGHabcdefghKQkqABCDEFGHabcdefgh - 0 1", castlingXfen, WhiteKingside,
       {H1, none, none, none}, false, "K"},
  };
  const Castling standard = gameFrom(startFen)->board.castling;
  for (const auto& c : cases) {
    auto game = gameFrom(c.fen, c.mode);
    const Castling& castling = game->board.castling;
    EXPECT_EQ(game->cur->castlingRights, c.rights) << c.fen;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(castling.rookSquare[i], c.rooks[i] == none ? standard.rookSquare[i] : c.rooks[i]) << c.fen << " " << i;
    EXPECT_EQ(castling.chess960 != 0, c.chess960) << c.fen;
    EXPECT_EQ(computeKey(*game), game->cur->boardKey) << c.fen;
    std::string fen = fenOf(*game);
    fen = fen.substr(0, fen.rfind(' '));
    fen = fen.substr(0, fen.rfind(' '));
    fen = fen.substr(0, fen.rfind(' '));
    EXPECT_EQ(fen.substr(fen.rfind(' ') + 1), c.written) << c.fen;
    // What is written reads back the same in X-FEN.
    auto again = gameFrom(fenOf(*game).c_str(), castlingXfen);
    EXPECT_EQ(again->cur->castlingRights, c.rights) << c.fen;
    for (int i = 0; i < 4; ++i)
      if (c.rights & (1 << i)) {
        EXPECT_EQ(again->board.castling.rookSquare[i], c.rooks[i]) << c.fen;
      }
  }
  // Standard chess gets standard chess's tables: a move from or to a king's
  // or a rook's home square loses the rights that need it.
  const int lost[][2] = {{A1, WhiteQueenside}, {E1, WhiteKingside | WhiteQueenside}, {H1, WhiteKingside},
                         {A8, BlackQueenside}, {E8, BlackKingside | BlackQueenside}, {H8, BlackKingside}};
  for (int s = 0; s < 64; ++s) {
    int kept = 15;
    for (const auto& [square, rights] : lost)
      if (square == s) kept &= ~rights;
    EXPECT_EQ(standard.keptRights[s], kept) << s;
  }
  EXPECT_EQ(standard.mustBeEmpty[0], squares({F1, G1}));
  EXPECT_EQ(standard.mustBeEmpty[1], squares({B1, C1, D1}));
  EXPECT_EQ(standard.kingPath[1], squares({C1, D1}));
  EXPECT_EQ(standard.kingPath[2], squares({F8, G8}));
}

TEST(Board, PrintsTheBoard) {
  auto game = gameFrom("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
  testing::internal::CaptureStdout();
  printBoard(game->board);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "\n8  . . . . k . . . \n7  . . . . . . . . \n6  . . . . . . . . \n5  . . . . . . . . \n"
            "4  . . . . . . . . \n3  . . . . . . . . \n2  . . . . P . . . \n1  . . . . K . . . \n"
            "   a b c d e f g h\n");
}

TEST(Moves, WordsAndTexts) {
  auto game = gameFrom(startFen);
  MoveEntry* e = parseMove(*game->cur, "g1f3");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->move, 0x04001195u);
  e = parseMove(*game->cur, "e2e4");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ((e->move >> 12) & 0x3F, 0x02u);

  game = gameFrom("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  e = parseMove(*game->cur, "e1g1");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ((e->move >> 12) & 0x3F, 0x04u);
  EXPECT_EQ(movePiece(e->move), pieceCode(King, White));
  ASSERT_TRUE(makeMove(*game, e->move));
  EXPECT_EQ(game->board.pieceOn[F1], pieceCode(Rook, White));
  EXPECT_EQ(game->board.pieceOn[H1], NoPiece);
  EXPECT_EQ(game->cur->castlingRights, 12);

  game = gameFrom("3r3k/4P3/8/3pP3/8/8/8/4K3 w - d6 0 1");
  e = parseMove(*game->cur, "e5d6");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ((e->move >> 12) & 0x3F, 0x08u);
  EXPECT_EQ(moveCaptured(e->move), pieceCode(Pawn, Black));
  ASSERT_TRUE(makeMove(*game, e->move));
  EXPECT_EQ(game->board.pieceOn[D5], NoPiece);
  unmakeMove(*game);
  e = parseMove(*game->cur, "e7e8q");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ((e->move >> 12) & 0x3F, 0x11u);
  EXPECT_EQ(movePromoted(e->move), pieceCode(Queen, White));
  EXPECT_EQ(textOf(e->move), "e7e8q");
  e = parseMove(*game->cur, "e7d8q");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ((e->move >> 12) & 0x3F, 0x30u);
  EXPECT_EQ(moveCaptured(e->move), pieceCode(Rook, Black));
  EXPECT_EQ(textOf(e->move), "e7d8q");
}

TEST(Moves, RookAndKingMovesClearRights) {
  struct Case {
    const char* move;
    int rights;
  } cases[] = {{"a1b1", 13}, {"h1g1", 14}, {"e1d1", 12}, {"a1a8", 13 & 7}, {"h1h8", 14 & 11}};
  for (const auto& c : cases) {
    auto game = gameFrom("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    play(*game, c.move);
    EXPECT_EQ(game->cur->castlingRights, c.rights) << c.move;
    EXPECT_EQ(computeKey(*game), game->cur->boardKey) << c.move;
  }
}

// In Chess960 the rights go with the game's own king and rook squares: the
// standard squares mean nothing there.
TEST(Moves, Chess960RightsGoWithTheGamesSquares) {
  struct Case {
    const char* move;
    int rights;
  } cases[] = {{"b1a1", 13}, {"f1g1", 14}, {"d1c1", 12}, {"f1f8", 15 & ~1 & ~4}, {"b1b8", 15 & ~2 & ~8},
               {"d3e1", 15}, {"e4h1", 15}};
  for (const auto& c : cases) {
    auto game = gameFrom("1r1k1r2/8/8/8/4B3/3N4/8/1R1K1R2 w FBfb - 0 1");
    play(*game, c.move);
    EXPECT_EQ(game->cur->castlingRights, c.rights) << c.move;
    EXPECT_EQ(computeKey(*game), game->cur->boardKey) << c.move;
  }
  // A rook on h1 that is not the castling rook leaves the right alone.
  auto game = gameFrom("4k3/8/8/8/8/8/8/4K1RR w G - 0 1");
  play(*game, "h1h2");
  EXPECT_EQ(game->cur->castlingRights, WhiteKingside);
}

TEST(Moves, IllegalMoveIsRefusedAndChangesNothing) {
  auto game = gameFrom("4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1");
  Board before = game->board;
  MoveEntry* e = parseMove(*game->cur, "e2c3");
  ASSERT_NE(e, nullptr);  // pseudo-legal, but the knight is pinned
  EXPECT_FALSE(makeMove(*game, e->move));
  EXPECT_EQ(game->curIndex(), 0);
  EXPECT_EQ(std::memcmp(&before, &game->board, sizeof(Board)), 0);
}

TEST(Moves, NullMoveClearsEnPassantAndLeavesTheBoard) {
  auto game = gameFrom("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  Board before = game->board;
  uint64_t key = game->cur->boardKey;
  ASSERT_TRUE(makeMove(*game, 0));
  EXPECT_EQ(game->cur->enPassant, 0u);
  EXPECT_EQ(game->cur->sideToMove, White);
  EXPECT_TRUE(game->cur->nullOnPath);
  EXPECT_EQ(game->cur->nullCount, 1);
  EXPECT_EQ(game->cur->boardKey, key ^ sideKey ^ epKey[4]);
  EXPECT_EQ(computeKey(*game), game->cur->boardKey);
  unmakeMove(*game);
  EXPECT_EQ(game->curIndex(), 0);
  EXPECT_EQ(std::memcmp(&before, &game->board, sizeof(Board)), 0);
}

// The incremental part of a record: everything make and unmake maintain.
struct RecordState {
  int32_t side, rights, rule50, evalScale, evalFlags, nullCount, material[2], startNonPawn;
  Bitboard enPassant;
  uint64_t pawnKey, boardKey;
  uint32_t counts[2];
  Move lastMove;
  bool inCheck, nullOnPath, lazyEvalOk;
  bool operator==(const RecordState&) const = default;
};

RecordState stateOf(const Position& p) {
  return {p.sideToMove, p.castlingRights, p.rule50,       p.evalScale,   p.evalFlags,    p.nullCount,
          {p.material[0], p.material[1]}, p.startNonPawnMaterial, p.enPassant, p.pawnKey, p.boardKey,
          {p.pieceCounts[0], p.pieceCounts[1]}, p.lastMove, p.inCheck, p.nullOnPath, p.lazyEvalOk};
}

// Piece counts and material from the board alone.
void expectCountsMatchBoard(const Game& game) {
  for (int c = 0; c < 2; ++c) {
    uint32_t counts = 0;
    int material = 0;
    for (int t = Pawn; t <= Queen; ++t) {
      int n = countSquares(game.board.pieces[pieceCode(t, c)]);
      counts += uint32_t(n) << (4 * t);
      material += n * pieceValue[t];
    }
    ASSERT_EQ(game.cur->pieceCounts[c], counts);
    ASSERT_EQ(game.cur->material[c], material);
  }
}

// Walks the pseudo-legal tree with makeMove, null moves included, and checks
// that makeMove refuses exactly the moves that leave the king attacked, that
// every make keeps the keys and counts right and every unmake restores the
// board and the record bit for bit.
uint64_t walk(Game& game, int depth) {
  if (depth == 0) return 1;
  Position& pos = *game.cur;
  const Board board = game.board;
  const RecordState state = stateOf(pos);
  startGeneration(pos, nullptr, 0, genPseudoLegal, stagesAll);
  generateAll(pos);
  const int count = pos.moveCount;
  MoveEntry moves[maxMoves];
  std::copy(pos.moves, pos.moves + count, moves);
  uint64_t leaves = 0;
  for (int i = 0; i <= count; ++i) {
    Move m = i < count ? moves[i].move : 0;
    if (m == 0 && (pos.inCheck || depth < 2)) continue;
    // Whether the move leaves the mover's king attacked, by playing it on a
    // copy of the board: makeMove must refuse exactly those.
    bool legal = true;
    if (m && !(m & moveCastle)) {
      Board copy = board;
      doMove(copy, m);
      legal = !isAttacked(copy, copy.kingSquare[pos.sideToMove], pos.sideToMove ^ 1);
    }
    const bool made = makeMove(game, m);
    EXPECT_EQ(made, legal) << textOf(m);
    if (!made) {
      EXPECT_EQ(std::memcmp(&board, &game.board, sizeof(Board)), 0);
      continue;
    }
    EXPECT_EQ(computeKey(game), game.cur->boardKey) << textOf(m);
    expectCountsMatchBoard(game);
    if (m) leaves += walk(game, depth - 1);
    unmakeMove(game);
    EXPECT_EQ(std::memcmp(&board, &game.board, sizeof(Board)), 0) << textOf(m);
    EXPECT_TRUE(stateOf(*game.cur) == state) << textOf(m);
    if (testing::Test::HasFailure()) return leaves;
  }
  return leaves;
}

TEST(Moves, MakeAndUnmakeRestoreEverythingOverATreeWalk) {
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 1",
      // En passant that uncovers the king through the captured pawn only.
      "6bk/8/8/3pP3/8/8/K7/8 w - d6 0 1",
      // Chess960: castling at once, both sides, the king or a rook on its
      // destination or on the other's; en passant beside castling.
      "r5kr/8/8/8/8/8/8/R5KR w HAha - 0 1",
      "r4kr1/8/8/8/8/8/8/R4KR1 w GAga - 0 1",
      "2rk3r/8/8/8/8/8/8/2RK3R w HChc - 0 1",
      "r1k4r/8/8/8/8/8/8/R1K4R w HAha - 0 1",
      "rk5r/pp6/8/8/8/8/8/RK5R w HAha - 0 1",
      "b1rknqrn/bpp1ppp1/3p4/p6p/4P1P1/2PNQ3/PP1P1P1P/BBRK2RN w GCgc - 0 7",
      "r1k1bbrn/p1p1p1pp/4n3/1q1p1p2/1pP5/1P2PPN1/PQ1P1BPP/R1KN1BR1 b GAga c3 0 7",
  };
  for (const char* fen : fens) {
    auto game = gameFrom(fen);
    EXPECT_GT(walk(*game, 3), 0u) << fen;
    EXPECT_EQ(game->curIndex(), 0);
  }
}

TEST(Game, CopyFromGivesAnIndependentExactCopy) {
  auto game = gameFrom(startFen);
  play(*game, "e2e4");
  play(*game, "c7c5");
  auto copy = std::make_unique<Game>();
  copy->copyFrom(*game);
  EXPECT_EQ(copy->curIndex(), 2);
  EXPECT_EQ(fenOf(*copy), fenOf(*game));
  EXPECT_EQ(copy->cur->board, &copy->board);
  EXPECT_EQ(copy->history[0].boardKey, game->history[0].boardKey);
  play(*copy, "g1f3");
  EXPECT_EQ(game->curIndex(), 2);
  EXPECT_EQ(game->board.pieceOn[G1], pieceCode(Knight, White));
}

}  // namespace
