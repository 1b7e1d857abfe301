#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "board/keys.h"
#include "support.h"
#include "tools/perft.h"

namespace {

struct PerftLine {
  std::string fen;
  std::vector<uint64_t> counts;  // counts[d - 1] for depth d
};

std::vector<PerftLine> readSuite(const char* file = "perft.epd") {
  std::vector<PerftLine> suite;
  std::ifstream in(std::string(OSPREY_DATA_DIR) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    PerftLine entry;
    std::getline(fields, entry.fen, ';');
    while (entry.fen.back() == ' ') entry.fen.pop_back();
    std::string field;
    while (std::getline(fields, field, ';')) entry.counts.push_back(std::stoull(field.substr(field.find(' ') + 1)));
    suite.push_back(entry);
  }
  return suite;
}

// The deepest count of each position that stays within a few million leaves,
// so the suite runs in seconds even under the sanitizers.
constexpr uint64_t leafBudget = 20000000;

TEST(Perft, KnownCountsOfTheSuite) {
  const auto suite = readSuite();
  ASSERT_GE(suite.size(), 7u);
  for (const auto& entry : suite) {
    auto game = gameFrom(entry.fen.c_str());
    const uint64_t key = game->cur->boardKey;
    Perft perft(*game);
    for (size_t d = 1; d <= entry.counts.size() && entry.counts[d - 1] <= leafBudget; ++d)
      EXPECT_EQ(perft.count(int(d)), entry.counts[d - 1]) << entry.fen << " depth " << d;
    EXPECT_EQ(game->curIndex(), 0);
    EXPECT_EQ(game->cur->boardKey, key);
    EXPECT_EQ(computeKey(*game), key);
  }
}

// The Chess960 suite (counts from Stockfish with UCI_Chess960): each position
// in Shredder-FEN and in X-FEN, read as the console reads them (X-FEN letters,
// Chess960 where the castling says so) and as UCI does with UCI_Chess960 on.
// Both forms of a position set up the same board.
TEST(Perft, Chess960CountsInBothFenForms) {
  const auto suite = readSuite("perft960.epd");
  ASSERT_GE(suite.size(), 30u);
  constexpr uint64_t budget960 = 10000000;
  std::map<std::string, Board> boards;  // by the placement, side and en-passant fields
  for (const auto& entry : suite) {
    for (int mode : {castlingXfen, castlingChess960}) {
      auto game = gameFrom(entry.fen.c_str(), mode);
      Perft perft(*game);
      const uint64_t budget = mode == castlingChess960 ? budget960 : 50000;
      for (size_t d = 1; d <= entry.counts.size() && entry.counts[d - 1] <= budget; ++d)
        EXPECT_EQ(perft.count(int(d)), entry.counts[d - 1]) << entry.fen << " depth " << d << " mode " << mode;
      EXPECT_EQ(game->curIndex(), 0);
      EXPECT_EQ(computeKey(*game), game->cur->boardKey);
      if (mode != castlingChess960) continue;
      std::stringstream fields(entry.fen);
      std::string placement, side, castling, enPassant;
      fields >> placement >> side >> castling >> enPassant;
      const auto [seen, first] = boards.emplace(placement + side + enPassant, game->board);
      if (!first) {
        EXPECT_EQ(std::memcmp(&seen->second, &game->board, sizeof(Board)), 0) << entry.fen;
      }
    }
  }
  EXPECT_LT(boards.size(), suite.size());
}

// Castling at once, both sides (counts from Stockfish with UCI_Chess960): the
// king already on its destination, the king and the rook changing places,
// the rook passing the king, kings on different files, and a rook whose
// leaving would expose the king to a rook behind it.
TEST(Perft, Chess960CastlingAtOnce) {
  const PerftLine cases[] = {
      {"r5kr/8/8/8/8/8/8/R5KR w HAha - 0 1", {24, 479, 11069, 242097, 5651372}},
      {"r4kr1/8/8/8/8/8/8/R4KR1 w GAga - 0 1", {23, 439, 9927, 213248, 4922197}},
      {"2rk3r/8/8/8/8/8/8/2RK3R w HChc - 0 1", {23, 441, 9924, 213219, 4913082}},
      {"r1k4r/8/8/8/8/8/8/R1K4R w HAha - 0 1", {26, 570, 13776, 313736, 7571396}},
      {"rk5r/8/8/8/8/8/8/RK5R w HAha - 0 1", {24, 479, 11099, 242723, 5689344}},
      {"rk5r/8/8/8/8/8/8/R5KR w HAha - 0 1", {24, 463, 10375, 225591, 5227827}},
      {"1r1k1r2/8/8/8/8/5N2/8/1R1K1R2 w FBfb - 0 1", {28, 607, 15630, 352438, 9228310}},
      {"4k3/8/8/8/8/8/8/rRK4R w HB - 0 1", {17, 185, 4077, 57884, 1412716}},
  };
  for (const auto& c : cases) {
    auto game = gameFrom(c.fen.c_str());
    Perft perft(*game);
    for (size_t d = 1; d <= c.counts.size() && c.counts[d - 1] <= 10000000; ++d)
      EXPECT_EQ(perft.count(int(d)), c.counts[d - 1]) << c.fen << " depth " << d;
  }
}

TEST(Perft, NoLegalMoveCountsZero) {
  for (const char* fen : {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "k7/8/1Q6/8/8/8/8/7K b - - 0 1"}) {
    auto game = gameFrom(fen);
    Perft perft(*game);
    EXPECT_EQ(perft.count(1), 0u) << fen;
    EXPECT_EQ(perft.count(3), 0u) << fen;
  }
}

TEST(Perft, TableAndDivideFormats) {
  auto game = gameFrom(startFen);
  Perft perft(*game);
  testing::internal::CaptureStdout();
  perft.perftTable(3);
  std::string table = testing::internal::GetCapturedStdout();
  EXPECT_EQ(table.rfind("\nDepth         Nodes\n-------------------\n", 0), 0u) << table;
  EXPECT_NE(table.find("    1            20  0."), std::string::npos) << table;
  EXPECT_NE(table.find("    3          8902  "), std::string::npos) << table;

  testing::internal::CaptureStdout();
  perft.divide(3);
  std::string divide = testing::internal::GetCapturedStdout();
  EXPECT_EQ(divide.rfind("depth is 3\n  move    positions\n", 0), 0u) << divide;
  EXPECT_NE(divide.find("   a2a3         380\n"), std::string::npos) << divide;
  EXPECT_NE(divide.find("   g1h3         400\n"), std::string::npos) << divide;
  EXPECT_NE(divide.find("total positions is 8902\n"), std::string::npos);
  EXPECT_EQ(game->curIndex(), 0);

  // A Chess960 game writes castling as the king onto its rook.
  game = gameFrom("r5kr/8/8/8/8/8/8/R5KR w HAha - 0 1");
  testing::internal::CaptureStdout();
  Perft(*game).divide(3);
  divide = testing::internal::GetCapturedStdout();
  EXPECT_NE(divide.find("   g1h1         468\n"), std::string::npos) << divide;
  EXPECT_NE(divide.find("   g1a1         464\n"), std::string::npos) << divide;
  EXPECT_NE(divide.find("   g1f1         444\n"), std::string::npos) << divide;
  EXPECT_NE(divide.find("total positions is 11069\n"), std::string::npos) << divide;
}

}  // namespace
