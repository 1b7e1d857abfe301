// Polyglot opening book: keys, move texts, lookup and choice in small books
// written here, the settings read from a configuration file, and a check
// against the book that Debian's gnuchess-book package installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "util/config.h"
#include "util/logger.h"
#include "book/book.h"
#include "os_support.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Helpers

// Polyglot move word from coordinate squares ("e2", "e4") and a promotion code
// (1 knight, 2 bishop, 3 rook, 4 queen).
uint16_t polyglotMove(const char* from, const char* to, int promotion = 0) {
  const int fromFile = from[0] - 'a', fromRank = from[1] - '1';
  const int toFile = to[0] - 'a', toRank = to[1] - '1';
  return static_cast<uint16_t>(toFile | toRank << 3 | fromFile << 6 | fromRank << 9 |
                               promotion << 12);
}

struct BookEntry {
  uint64_t key;
  uint16_t move;
  uint16_t weight;
};

std::string entryBytes(const BookEntry& e) {
  std::string bytes;
  for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>(e.key >> shift);
  bytes += static_cast<char>(e.move >> 8);
  bytes += static_cast<char>(e.move);
  bytes += static_cast<char>(e.weight >> 8);
  bytes += static_cast<char>(e.weight);
  bytes += std::string("\x12\x34\x56\x78", 4);  // learn field, unused
  return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string bookBytes(const std::vector<BookEntry>& entries) {
  std::string bytes;
  for (const BookEntry& e : entries) bytes += entryBytes(e);
  return bytes;
}

// A scratch directory per test, removed afterwards.
class BookScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = os::makeTempDir("book_test_");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // Writes an ini file whose "book-name" names a section holding "book-file".
  fs::path writeConfig(const std::string& osprey, const fs::path& bookFile) {
    const fs::path path = dir / "osprey.ini";
    writeFile(path, "[Osprey]\n" + osprey + "book-name = TestBook\n\n[TestBook]\nbook-file = " +
                        bookFile.string() + "\n");
    return path;
  }

  // Opens `book` on the given book file through a configuration file.
  void openOn(Book& book, const fs::path& bookFile) {
    const Config config(writeConfig("", bookFile).string().c_str());
    Logger logger;
    book.openBook(config, logger);
  }

  void openBytes(Book& book, const std::string& bytes) {
    const fs::path path = dir / "test.bin";
    writeFile(path, bytes);
    openOn(book, path);
    ASSERT_TRUE(book.isOpen());
  }

  // The log lines written while opening, without their time stamps.
  std::vector<std::string> openLogged(Book& book, const Config& config) {
    const fs::path logPath = dir / "book.log";
    {
      Logger logger;
      logger.open(logPath.string().c_str());
      book.openBook(config, logger);
    }
    std::vector<std::string> lines;
    std::ifstream in(logPath);
    for (std::string line; std::getline(in, line);) {
      const size_t space = line.find(' ');
      lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return lines;
  }

  fs::path dir;
};

using BookFile = BookScratch;
using BookSettings = BookScratch;

// Texts of the moves chosen over a range of seeds.
std::multiset<std::string> choices(Book& book, uint64_t key, unsigned seeds) {
  std::multiset<std::string> seen;
  for (unsigned seed = 0; seed < seeds; ++seed) {
    char text[8];
    if (book.findMove(key, text, seed) == 0) seen.insert(text);
  }
  return seen;
}

// ---------------------------------------------------------------------------
// Keys

constexpr const char* startFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(BookKey, PublishedKeys) {
  struct Case {
    const char* line;
    const char* fen;
    uint64_t key;
  };
  const Case cases[] = {
      {"start", startFen, 0x463b96181691fc9cULL},
      {"e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0x823c9b50fd114196ULL},
      // No black pawn beside e4: the en-passant field does not count.
      {"e4 (no ep field)", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
       0x823c9b50fd114196ULL},
      // The white pawn on e4 stands on the wrong rank to take on d6.
      {"e4 d5", "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2",
       0x0756b94461c50fb0ULL},
      {"e4 d5 e5", "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2",
       0x662fafb965db29d4ULL},
      // The pawn on e5 can take on f6: the en-passant file enters the key.
      {"e4 d5 e5 f5", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
       0x22a48b5a8e47ff78ULL},
      {"e4 d5 e5 f5 Ke2", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR b kq - 0 3",
       0x652a607ca3f242c1ULL},
      {"e4 d5 e5 f5 Ke2 Kf7", "rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 0 4",
       0x00fdd303c946bdd9ULL},
      // Black to move, a black pawn on b4 beside the pushed c-pawn.
      {"a4 b5 h4 b4 c4", "rnbqkbnr/p1pppppp/8/8/PpP4P/8/1P1PPPP1/RNBQKBNR b KQkq c3 0 3",
       0x3c8123ea7b067637ULL},
      {"a4 b5 h4 b4 c4 bxc3 Ra3", "rnbqkbnr/p1pppppp/8/8/P6P/R1p5/1P1PPPP1/1NBQKBNR b Kkq - 0 4",
       0x5c3f9b829b279560ULL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Book::polyglotKey(c.fen), c.key) << c.line << ": " << c.fen;
}

TEST(BookKey, EnPassantFileNeedsCapturingPawn) {
  // After e4 d5 e5 f5 the field f6 counts; the same position without it differs
  // by exactly the f-file number.
  const uint64_t with = Book::polyglotKey("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
  const uint64_t without = Book::polyglotKey("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq - 0 3");
  EXPECT_EQ(with ^ without, polyglotRandom64[772 + 5]);
  // A black pawn beside the square does not count when White is to move.
  EXPECT_EQ(Book::polyglotKey("8/8/8/8/3pP3/8/8/8 w - e3 0 1"),
            Book::polyglotKey("8/8/8/8/3pP3/8/8/8 w - - 0 1"));
  // Pawns on the a- and h-files look at one neighbour only.
  EXPECT_EQ(Book::polyglotKey("8/8/8/pP6/8/8/8/8 w - a6 0 1") ^
                Book::polyglotKey("8/8/8/pP6/8/8/8/8 w - - 0 1"),
            polyglotRandom64[772 + 0]);
  EXPECT_EQ(Book::polyglotKey("8/8/8/8/6pP/8/8/8 b - h3 0 1") ^
                Book::polyglotKey("8/8/8/8/6pP/8/8/8 b - - 0 1"),
            polyglotRandom64[772 + 7]);
}

TEST(BookKey, MalformedTextStaysOnTheBoard) {
  const uint64_t empty = Book::polyglotKey("8/8/8/8/8/8/8/8 w - - 0 1");
  EXPECT_EQ(empty, polyglotRandom64[780]);
  // Squares beyond the h-file or below rank 1 are dropped.
  EXPECT_EQ(Book::polyglotKey("8/8/8/8/8/8/8/8/KQRBN w - - 0 1"), empty);
  EXPECT_EQ(Book::polyglotKey("8K/8/8/8/8/8/8/8 w - - 0 1"), empty);
  EXPECT_EQ(Book::polyglotKey("8/8/8/8/8/8/PPPPPPPPPPPP/8 w - - 0 1"),
            Book::polyglotKey("8/8/8/8/8/8/PPPPPPPP/8 w - - 0 1"));
  EXPECT_EQ(Book::polyglotKey("88888888K/8/8/8/8/8/8/8 w - - 0 1"), empty);
  // Unknown letters add nothing; side, castling and en passant may be missing.
  EXPECT_EQ(Book::polyglotKey("xyz/8/8/8/8/8/8/8 w - - 0 1"), empty);
  EXPECT_EQ(Book::polyglotKey(""), 0u);
  EXPECT_EQ(Book::polyglotKey(nullptr), 0u);
  EXPECT_EQ(Book::polyglotKey("8/8/8/8/8/8/8/8"), 0u);
  EXPECT_EQ(Book::polyglotKey("8/8/8/8/8/8/8/8 w"), empty);
  // Texts that must merely give some key without reading outside the board.
  const std::string longRank(300, 'p');
  const std::string manyRanks(300, '/');
  const char* garbage[] = {
      "9999999999/99/9 w KQkq - 0 1",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq z9 0 1",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq a 0 1",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkqKQkqKQkq ---- 0 1",
      "/ / / /",
      "\xff\xfe\x80/\x01 \x02",
      longRank.c_str(),
      manyRanks.c_str(),
  };
  for (const char* text : garbage) (void)Book::polyglotKey(text);
  // A placement longer than 72 characters is cut there: the 73rd character is
  // read as the side to move and never reaches a7.
  const std::string cut = std::string(71, 'x') + "/K w - -";
  EXPECT_EQ(Book::polyglotKey(cut.c_str()), 0u);
}

// ---------------------------------------------------------------------------
// Move texts

TEST(BookMoveText, CoordinatesCastlingAndPromotions) {
  struct Case {
    uint16_t move;
    const char* text;
  };
  const Case cases[] = {
      {polyglotMove("e2", "e4"), "e2e4"},
      {polyglotMove("g8", "f6"), "g8f6"},
      {polyglotMove("a1", "h8"), "a1h8"},
      {polyglotMove("h8", "a1"), "h8a1"},
      {polyglotMove("e1", "h1"), "e1g1"},
      {polyglotMove("e1", "a1"), "e1c1"},
      {polyglotMove("e8", "h8"), "e8g8"},
      {polyglotMove("e8", "a8"), "e8c8"},
      // Only the four king-takes-rook texts are rewritten.
      {polyglotMove("e1", "g1"), "e1g1"},
      {polyglotMove("e1", "h8"), "e1h8"},
      {polyglotMove("d1", "h1"), "d1h1"},
      {polyglotMove("e7", "e8", 1), "e7e8n"},
      {polyglotMove("b7", "a8", 2), "b7a8b"},
      {polyglotMove("h2", "h1", 3), "h2h1r"},
      {polyglotMove("d2", "c1", 4), "d2c1q"},
      // Piece codes 5 to 7 name no piece and add no letter.
      {polyglotMove("e7", "e8", 5), "e7e8"},
      {polyglotMove("e7", "e8", 7), "e7e8"},
      // Bit 15 is not part of the move.
      {static_cast<uint16_t>(polyglotMove("e2", "e4") | 0x8000), "e2e4"},
  };
  for (const Case& c : cases) {
    char text[8];
    std::memset(text, '#', sizeof text);
    Book::moveText(c.move, text);
    EXPECT_STREQ(text, c.text) << "move word " << c.move;
  }
}

// ---------------------------------------------------------------------------
// Lookup and choice

TEST_F(BookFile, FindsEveryKeyAndOnlyThose) {
  // Books of 1 to 9 keys (odd keys 1, 3, 5, ...), each key once: every key
  // is found at either end and in between, every gap and both outsides are not.
  for (int size = 1; size <= 9; ++size) {
    std::vector<BookEntry> entries;
    for (int i = 0; i < size; ++i)
      entries.push_back({2u * i + 1, static_cast<uint16_t>(polyglotMove("a2", "a3") + i), 1});
    Book book;
    openBytes(book, bookBytes(entries));
    for (int i = 0; i < size; ++i) {
      char text[8];
      char expected[8];
      Book::moveText(entries[i].move, expected);
      ASSERT_EQ(book.findMove(entries[i].key, text, 1), 0) << size << " entries, key " << entries[i].key;
      EXPECT_STREQ(text, expected);
    }
    for (uint64_t key = 0; key <= 2u * size; key += 2) {
      char text[8] = "xxxxxxx";
      EXPECT_EQ(book.findMove(key, text, 1), 1) << size << " entries, key " << key;
      EXPECT_STREQ(text, "");
    }
    char text[8];
    EXPECT_EQ(book.findMove(~0ULL, text, 1), 1);
  }
}

TEST_F(BookFile, KeysCompareUnsigned) {
  // Keys with the top bit set sort after the others.
  const uint64_t high = 0x823c9b50fd114196ULL;
  Book book;
  openBytes(book, bookBytes({{0x0756b94461c50fb0ULL, polyglotMove("e4", "e5"), 1},
                             {0x463b96181691fc9cULL, polyglotMove("e2", "e4"), 1},
                             {high, polyglotMove("d7", "d5"), 1}}));
  char text[8];
  ASSERT_EQ(book.findMove(high, text, 3), 0);
  EXPECT_STREQ(text, "d7d5");
  ASSERT_EQ(book.findMove(0x463b96181691fc9cULL, text, 3), 0);
  EXPECT_STREQ(text, "e2e4");
}

TEST_F(BookFile, SearchFindsTheFirstEntryOfARun) {
  // Only the first entry of each run has a weight: a search that lands inside
  // the run, or collects backwards, misses it.
  for (int before = 0; before <= 6; ++before) {
    std::vector<BookEntry> entries;
    for (int i = 0; i < before; ++i) entries.push_back({static_cast<uint64_t>(i), polyglotMove("a2", "a3"), 5});
    entries.push_back({100, polyglotMove("g1", "f3"), 1});
    for (int i = 0; i < 6; ++i) entries.push_back({100, polyglotMove("b1", "c3"), 0});
    for (int i = 0; i < 3; ++i) entries.push_back({200 + static_cast<uint64_t>(i), polyglotMove("h2", "h3"), 5});
    Book book;
    openBytes(book, bookBytes(entries));
    for (unsigned seed = 0; seed < 20; ++seed) {
      char text[8];
      ASSERT_EQ(book.findMove(100, text, seed), 0) << before << " entries before";
      EXPECT_STREQ(text, "g1f3");
    }
  }
}

TEST_F(BookFile, ChoiceFollowsTheWeights) {
  Book book;
  openBytes(book, bookBytes({{7, polyglotMove("e2", "e4"), 1},
                             {7, polyglotMove("d2", "d4"), 3},
                             {8, polyglotMove("c2", "c4"), 50}}));
  const unsigned seeds = 4000;
  const auto seen = choices(book, 7, seeds);
  ASSERT_EQ(seen.size(), seeds);
  EXPECT_EQ(seen.count("e2e4") + seen.count("d2d4"), seeds);
  const double share = static_cast<double>(seen.count("d2d4")) / seeds;
  EXPECT_GT(share, 0.70);
  EXPECT_LT(share, 0.80);
}

TEST_F(BookFile, WeightZeroIsNeverChosen) {
  Book book;
  openBytes(book, bookBytes({{5, polyglotMove("a2", "a3"), 0},
                             {5, polyglotMove("b2", "b3"), 2},
                             {5, polyglotMove("c2", "c3"), 0},
                             {5, polyglotMove("d2", "d3"), 2},
                             {6, polyglotMove("e2", "e3"), 0},
                             {6, polyglotMove("f2", "f3"), 0}}));
  const auto seen = choices(book, 5, 1000);
  ASSERT_EQ(seen.size(), 1000u);
  EXPECT_EQ(seen.count("a2a3") + seen.count("c2c3"), 0u);
  EXPECT_GT(seen.count("b2b3"), 0u);
  EXPECT_GT(seen.count("d2d3"), 0u);
  // A key whose entries all weigh nothing has no move.
  char text[8] = "xxxxxxx";
  EXPECT_EQ(book.findMove(6, text, 11), 1);
  EXPECT_STREQ(text, "");
}

TEST_F(BookFile, AtMostOneHundredEntriesPerKey) {
  for (const int count : {99, 100, 101, 150}) {
    std::vector<BookEntry> entries{{1, polyglotMove("a2", "a3"), 1}};
    for (int i = 0; i < count; ++i)
      entries.push_back({2, polyglotMove("b1", "c3"), 1});
    entries.push_back({3, polyglotMove("h2", "h3"), 1});
    Book book;
    openBytes(book, bookBytes(entries));
    char text[8];
    const int expected = count <= Book::maxEntries ? 0 : 2;
    EXPECT_EQ(book.findMove(2, text, 9), expected) << count << " entries";
    EXPECT_STREQ(text, expected == 0 ? "b1c3" : "");
    // The neighbours are unaffected.
    EXPECT_EQ(book.findMove(3, text, 9), 0);
  }
}

TEST_F(BookFile, TruncatedFileEndsTheCollection) {
  // Two complete entries of key 9 and then part of a third one (whose move
  // would be h7h8): the part is never used.
  const std::string whole = bookBytes({{4, polyglotMove("a2", "a4"), 1},
                                       {9, polyglotMove("e2", "e4"), 1},
                                       {9, polyglotMove("d2", "d4"), 1}});
  const std::string third = entryBytes({9, polyglotMove("h7", "h8"), 60000});
  for (const size_t part : {1u, 8u, 10u, 12u, 15u}) {
    Book book;
    openBytes(book, whole + third.substr(0, part));
    const auto seen = choices(book, 9, 200);
    EXPECT_EQ(seen.size(), 200u) << part << " extra bytes";
    EXPECT_EQ(seen.count("e2e4") + seen.count("d2d4"), seen.size()) << part << " extra bytes";
    EXPECT_GT(seen.count("e2e4"), 0u);
    EXPECT_GT(seen.count("d2d4"), 0u);
    char text[8];
    ASSERT_EQ(book.findMove(4, text, 1), 0);
    EXPECT_STREQ(text, "a2a4");
    EXPECT_EQ(book.findMove(10, text, 1), 1);
  }
  // The last complete entry is still found behind a partial one.
  Book book;
  openBytes(book, bookBytes({{4, polyglotMove("a2", "a4"), 1}, {9, polyglotMove("g1", "f3"), 1}}) +
                      third.substr(0, 5));
  char text[8];
  ASSERT_EQ(book.findMove(9, text, 1), 0);
  EXPECT_STREQ(text, "g1f3");
}

TEST_F(BookFile, ShorterThanOneEntryHasNoMove) {
  const std::string one = entryBytes({0, polyglotMove("e2", "e4"), 1});
  for (const size_t length : {0u, 1u, 8u, 15u}) {
    Book book;
    openBytes(book, one.substr(0, length));
    char text[8] = "xxxxxxx";
    EXPECT_EQ(book.findMove(0, text, 1), 1) << length << " bytes";
    EXPECT_STREQ(text, "");
  }
  // Exactly one entry is a book.
  Book book;
  openBytes(book, one);
  char text[8];
  ASSERT_EQ(book.findMove(0, text, 1), 0);
  EXPECT_STREQ(text, "e2e4");
}

TEST_F(BookFile, MovesReadBackAsText) {
  const uint64_t ruyLopez = Book::polyglotKey(
      "r1bqkb1r/1ppp1ppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 5");
  const uint64_t promotion = Book::polyglotKey("8/4P3/8/8/8/k7/8/K7 w - - 0 1");
  std::vector<BookEntry> entries{{ruyLopez, polyglotMove("e1", "h1"), 10},
                                 {promotion, polyglotMove("e7", "e8", 1), 10}};
  std::sort(entries.begin(), entries.end(),
            [](const BookEntry& a, const BookEntry& b) { return a.key < b.key; });
  Book book;
  openBytes(book, bookBytes(entries));
  char text[8];
  ASSERT_EQ(book.findMove(ruyLopez, text, 2), 0);
  EXPECT_STREQ(text, "e1g1");
  ASSERT_EQ(book.findMove(promotion, text, 2), 0);
  EXPECT_STREQ(text, "e7e8n");
  // The time-seeded form gives the same single moves.
  ASSERT_EQ(book.findMove(promotion, text), 0);
  EXPECT_STREQ(text, "e7e8n");
}

TEST(BookNotOpen, HasNoMove) {
  Book book;
  EXPECT_FALSE(book.isOpen());
  char text[8] = "xxxxxxx";
  EXPECT_EQ(book.findMove(Book::polyglotKey(startFen), text, 1), 1);
  EXPECT_STREQ(text, "");
}

// ---------------------------------------------------------------------------
// Settings

TEST_F(BookSettings, EnableKeyAndLogLines) {
  const fs::path bookPath = dir / "small.bin";
  writeFile(bookPath, bookBytes({{1, polyglotMove("e2", "e4"), 1}}));
  const std::vector<std::string> enabledLines = {
      "Book enabled.", "Book name is TestBook.", "Book file name is " + bookPath.string() + "."};
  struct Case {
    const char* entry;
    bool open;
  };
  const Case cases[] = {
      {"book-enable = TRUE\n", true},
      {"", true},
      {"book-enable = yes\n", false},
      {"book-enable = 1\n", false},
      {"book-enable = false\n", false},
      {"book-enable =\n", false},
  };
  for (const Case& c : cases) {
    const Config config(writeConfig(c.entry, bookPath).string().c_str());
    Book book;
    const auto lines = openLogged(book, config);
    EXPECT_EQ(book.isOpen(), c.open) << "entry: " << c.entry;
    if (c.open)
      EXPECT_EQ(lines, enabledLines) << "entry: " << c.entry;
    else
      EXPECT_EQ(lines, std::vector<std::string>{"Book not enabled."}) << "entry: " << c.entry;
  }
}

TEST_F(BookSettings, MissingBookFile) {
  const fs::path missing[] = {dir / "absent.bin", dir / "no-such-dir" / "book.bin"};
  for (const fs::path& path : missing) {
    const Config config(writeConfig("", path).string().c_str());
    Book book;
    const auto lines = openLogged(book, config);
    EXPECT_FALSE(book.isOpen());
    EXPECT_EQ(lines, (std::vector<std::string>{"Book enabled.", "Book name is TestBook.",
                                               "Book file name is " + path.string() + ".",
                                               "Book file could not be openend."}));
    char text[8];
    EXPECT_EQ(book.findMove(1, text, 1), 1);
  }
}

TEST_F(BookSettings, DefaultsWithoutConfiguration) {
  const Config config((dir / "missing.ini").string().c_str());
  Book book;
  const auto lines = openLogged(book, config);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Book name is KVOPEN.");
  EXPECT_EQ(lines[2], "Book file name is c:/Projects/books/KVOPEN.bin.");
  EXPECT_EQ(lines[3], "Book file could not be openend.");
}

TEST_F(BookSettings, BookFileStaysOpen) {
  // The file is opened once: removing it afterwards does not take the book
  // away (where the system refuses to remove an open file, that shows it too).
  const fs::path bookPath = dir / "gone.bin";
  writeFile(bookPath, bookBytes({{Book::polyglotKey(startFen), polyglotMove("d2", "d4"), 1}}));
  Book book;
  openOn(book, bookPath);
  ASSERT_TRUE(book.isOpen());
  std::error_code refused;
  fs::remove(bookPath, refused);
  char text[8];
  ASSERT_EQ(book.findMove(Book::polyglotKey(startFen), text, 1), 0);
  EXPECT_STREQ(text, "d2d4");
}

// ---------------------------------------------------------------------------
// A real book

TEST_F(BookFile, GnuChessBook) {
  const fs::path path = "/usr/share/games/gnuchess/book.bin";
  if (!fs::exists(path)) GTEST_SKIP() << "no book at " << path.string();
  Book book;
  openOn(book, path);
  ASSERT_TRUE(book.isOpen());

  struct Case {
    const char* line;
    const char* fen;
    std::set<std::string> moves;  // every move the book holds here
    const char* common;           // one of them, chosen by some seed
  };
  const Case cases[] = {
      {"start", startFen,
       {"b1c3", "g1f3", "a2a3", "b2b3", "b2b4", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4", "f2f4",
        "g2g3", "g2g4"},
       "e2e4"},
      {"1. e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
       {"b8c6", "g8f6", "a7a6", "b7b6", "c7c5", "c7c6", "d7d5", "d7d6", "e7e5", "e7e6", "g7g5",
        "g7g6", "h7h6"},
       "c7c5"},
      {"1. e4 c5", "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6 0 2",
       {"f1c4", "b1c3", "g1e2", "g1f3", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "f2f4",
        "g2g3"},
       "g1f3"},
      // The en-passant file enters the key: the book holds only exd6 here.
      {"1. e4 e6 2. e5 d5", "rnbqkbnr/ppp2ppp/4p3/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3",
       {"e5d6"},
       "e5d6"},
      // White castles short (stored as e1h1).
      {"Ruy Lopez, 4...Nf6", "r1bqkb1r/1ppp1ppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 5",
       {"a4c6", "b1c3", "e1g1", "d1e2", "d2d3", "d2d4"},
       "e1g1"},
      // Black castles short (stored as e8h8).
      {"1. Nc3 c5 ... 8. Be2", "r1bqk2r/pp2bppp/2np1n2/4p3/4P3/1NN1B3/PPP1BPPP/R2QK2R b KQkq - 3 8",
       {"e8g8"},
       "e8g8"},
  };
  for (const Case& c : cases) {
    const uint64_t key = Book::polyglotKey(c.fen);
    const auto seen = choices(book, key, 200);
    EXPECT_EQ(seen.size(), 200u) << c.line;
    for (const std::string& move : std::set<std::string>(seen.begin(), seen.end()))
      EXPECT_TRUE(c.moves.count(move)) << c.line << ": " << move << " is not a book move here";
    EXPECT_GT(seen.count(c.common), 0u) << c.line;
  }
  // A position no book holds.
  char text[8];
  EXPECT_EQ(book.findMove(Book::polyglotKey("8/8/8/3k4/8/8/3K4/8 w - - 0 60"), text, 1), 1);
}

}  // namespace
