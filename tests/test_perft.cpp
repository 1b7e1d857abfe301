#include <fstream>
#include <sstream>

#include "board/keys.h"
#include "support.h"
#include "tools/perft.h"

namespace {

struct PerftLine {
  std::string fen;
  std::vector<uint64_t> counts;  // counts[d - 1] for depth d
};

std::vector<PerftLine> readSuite() {
  std::vector<PerftLine> suite;
  std::ifstream in(std::string(OSPREY_DATA_DIR) + "/perft.epd");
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
}

}  // namespace
