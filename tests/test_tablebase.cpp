// Syzygy tables: the table-file checks and names (tablebase/files.h) on the
// 3- and 4-piece tables of data/syzygy and on damaged copies of them; the
// module's WDL probe and root ranking against Debian's fathom command
// (data/syzygy-oracle.txt, made by tests/e2e/syzygy_oracle.py) and against
// the rules of the game; loading, reloading, bad tables and several threads
// probing at once.  The tests of the module itself are skipped in a program
// built without tablebase support.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os_support.h"
#include "platform/platform.h"
#include "platform/testing/harness.h"
#include "random_fen.h"
#include "support.h"
#include "tablebase/files.h"
#include "tablebase/tablebase.h"

namespace {

namespace fs = std::filesystem;
using namespace tablebase;

const std::string tables = std::string(OSPREY_DATA_DIR) + "/syzygy";

std::vector<uint8_t> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Material materialOf(const std::string& name) {
  Material m;
  EXPECT_TRUE(parseTableName(name, m)) << name;
  return m;
}

// ---------------------------------------------------------------------------
// Names, materials and path lists

TEST(TableNames, NamesAreReadAsTheLibraryWritesThem) {
  struct Case {
    const char* name;
    bool valid;
    int pieces;
  } cases[] = {
      {"KQvK", true, 3},  {"KQRvKB", true, 5}, {"KPvKP", true, 4}, {"KBNPvKQ", true, 6},
      {"KvK", true, 2},   {"KRQvK", false, 0}, {"QKvK", false, 0}, {"KQvQ", false, 0},
      {"KQK", false, 0},  {"KXvK", false, 0},  {"", false, 0},     {"v", false, 0},
  };
  for (const Case& c : cases) {
    Material m;
    EXPECT_EQ(parseTableName(c.name, m), c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(m.pieces(), c.pieces) << c.name;
    }
  }
}

TEST(TableNames, TheLibrarysListHasEveryTableOnce) {
  // 5 tables of 3 pieces, 30 of 4, 110 of 5, 365 of 6, 1001 of 7.
  EXPECT_EQ(tableNames(3).size(), 5u);
  EXPECT_EQ(tableNames(4).size(), 35u);
  EXPECT_EQ(tableNames(5).size(), 145u);
  EXPECT_EQ(tableNames(6).size(), 510u);
  const std::vector<std::string> all = tableNames(7);
  EXPECT_EQ(all.size(), 1511u);
  // No material twice, whichever side it is written from.
  std::vector<Material> seen;
  for (const std::string& name : all) {
    Material m = materialOf(name), flipped;
    for (int t = 0; t < Material::types; ++t) {
      flipped.count[0][t] = m.count[1][t];
      flipped.count[1][t] = m.count[0][t];
    }
    for (const Material& s : seen) ASSERT_FALSE(s == m || s == flipped) << name;
    seen.push_back(m);
  }
  // The files of data/syzygy are the 4-piece list, each as WDL and DTZ.
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(tables)) files.insert(entry.path().filename().string());
  std::set<std::string> expected;
  for (const std::string& name : tableNames(4))
    for (int kind = 0; kind < 2; ++kind) expected.insert(name + tableSuffix(kind));
  EXPECT_EQ(files, expected);
}

TEST(TableNames, ProbesReachTheTablesOfCapturesAndPromotions) {
  struct Case {
    const char* from;
    const char* to;
    bool reaches;
  } cases[] = {
      {"KQvKR", "KQvK", true},   {"KQvKR", "KRvK", true},   {"KQvKR", "KQvKR", true},
      {"KRvKQ", "KQvKR", true},  {"KQvKR", "KQvKQ", false}, {"KPvK", "KQvK", true},
      {"KPvK", "KNvK", true},    {"KPvK", "KQvKN", false},  {"KPvKP", "KQvKQ", true},
      {"KPvKP", "KQQvK", false}, {"KPPvK", "KQQvK", true},  {"KQvK", "KQvKR", false},
      {"KRvK", "KQvK", false},   {"KBNvK", "KBvK", true},   {"KBNvK", "KBvKN", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(canReach(materialOf(c.from), materialOf(c.to)), c.reaches) << c.from << " -> " << c.to;
}

TEST(TableNames, PathListsSplitOnTheSeparator) {
  using List = std::vector<std::string>;
  EXPECT_EQ(splitPathList("", ':'), List{});
  EXPECT_EQ(splitPathList("<empty>", ':'), List{});
  EXPECT_EQ(splitPathList("/a", ':'), List{"/a"});
  EXPECT_EQ(splitPathList("/a:/b", ':'), (List{"/a", "/b"}));
  EXPECT_EQ(splitPathList("::/a::/b:", ':'), (List{"/a", "/b"}));
  EXPECT_EQ(splitPathList("C:\\tb;D:\\more tb", ';'), (List{"C:\\tb", "D:\\more tb"}));
  const char separator = platform::pathListSeparator();
  EXPECT_TRUE(separator == ':' || separator == ';');
}

// ---------------------------------------------------------------------------
// The checks of a table file

TEST(TableFiles, EveryTableOfTheTestDataIsWhole) {
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(tables)) {
    Material m = materialOf(entry.path().stem().string());
    const int kind = entry.path().extension() == ".rtbz" ? dtzKind : wdlKind;
    const FileCheck check = checkTableFile(entry.path().string(), m, kind);
    EXPECT_EQ(check.verdict, FileVerdict::good) << entry.path() << ": " << check.why;
    ++checked;
  }
  EXPECT_EQ(checked, 70);
}

TEST(TableFiles, DamagedCopiesAreRefusedWithTheirFault) {
  // A piece table with a split WDL (both sides to move), one with pawns on
  // both sides, and their DTZ tables.
  for (const char* name : {"KQvKR", "KPvKP", "KBNvK"}) {
    const Material m = materialOf(name);
    for (int kind = 0; kind < 2; ++kind) {
      const std::vector<uint8_t> good = bytesOf(tables + "/" + name + tableSuffix(kind));
      const std::vector<uint8_t> other = bytesOf(tables + "/" + name + tableSuffix(kind ^ 1));
      ASSERT_GT(good.size(), 200u);
      auto cut = [&good](size_t bytes) { return std::vector<uint8_t>(good.begin(), good.end() - std::ptrdiff_t(bytes)); };
      auto padded = good;
      padded.insert(padded.end(), 64, 0);
      auto wrongMagic = good;
      wrongMagic[0] ^= 0x5a;
      struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        FileVerdict verdict;
      } cases[] = {
          {"whole", good, FileVerdict::good},
          {"empty", {}, FileVerdict::wrongSize},
          {"cut by 64 bytes (a size the library takes)", cut(64), FileVerdict::damaged},
          {"cut by 100 bytes", cut(100), FileVerdict::wrongSize},
          {"cut to its first 16 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 16), FileVerdict::damaged},
          {"padded by 64 bytes", padded, FileVerdict::damaged},
          {"of the other kind", other, FileVerdict::wrongKind},
          {"another magic number", wrongMagic, FileVerdict::wrongKind},
      };
      for (const Case& c : cases) {
        const FileCheck check = checkTableBytes(c.bytes, m, kind);
        EXPECT_EQ(check.verdict, c.verdict) << name << tableSuffix(kind) << " " << c.what << ": " << check.why;
        EXPECT_EQ(check.verdict == FileVerdict::good, check.why.empty()) << c.what;
      }
      // A header naming other pieces than the file name's.
      const FileCheck renamed = checkTableBytes(good, materialOf(std::string(name) == "KQvKR" ? "KQvKB" : "KRvKR"), kind);
      EXPECT_NE(renamed.verdict, FileVerdict::good) << name << " read as another material";
    }
  }
}

TEST(TableFiles, HeadersThatWouldMisleadTheLibrarysIndexAreRefused) {
  // Changes to the header bytes of genuine tables that keep their size and
  // pieces but not the layout the library's index arithmetic relies on.
  // KQvKR.rtbw: split flag at 4, piece order at 5 (a nibble for each side to
  // move), pieces at 6-9 (K R Q k for White to move); KBBvK.rtbw: pieces at
  // 6-9 (k K B B); KPvKP.rtbw: orders at 5 and 6, pieces at 7-10 (P p K k);
  // KBvK.rtbw: a value for every position at 11.
  struct Case {
    const char* table;
    const char* what;
    std::vector<std::pair<size_t, uint8_t>> bytes;  // offset, new value
    const char* why;
  } cases[] = {
      {"KQvKR.rtbw", "one side to move only", {{4, 0x40}}, "one side to move only"},
      {"KQvKR.rtbw", "the colours swapped", {{6, 0x5e}, {7, 0xe4}, {8, 0x6d}, {9, 0xc6}}, "other pieces"},
      {"KQvKR.rtbw", "an order past the pieces", {{5, 0x1f}}, "order is out of range"},
      {"KBBvK.rtbw", "the bishops apart", {{7, 0xe3}, {8, 0x36}}, "pieces of a kind apart"},
      {"KBBvK.rtbw", "the bishops before the kings", {{6, 0x33}, {7, 0x33}, {8, 0x6e}, {9, 0xe6}}, "lead with the kings"},
      {"KPvKP.rtbw", "a king before the pawns", {{7, 0x16}, {9, 0x61}}, "lead with the pawns"},
      {"KPvKP.rtbw", "the pawns of one side twice in the order", {{6, 0x33}}, "order is out of range"},
      {"KBvK.rtbw", "a result out of range", {{11, 7}}, "out of range"},
  };
  for (const Case& c : cases) {
    const std::string name(c.table);
    std::vector<uint8_t> bytes = bytesOf(tables + "/" + name);
    for (const auto& [offset, value] : c.bytes) bytes[offset] = value;
    const int kind = name.substr(name.size() - 4) == "rtbz" ? dtzKind : wdlKind;
    const FileCheck check = checkTableBytes(bytes, materialOf(name.substr(0, name.find('.'))), kind);
    EXPECT_EQ(check.verdict, FileVerdict::damaged) << c.table << " " << c.what;
    EXPECT_NE(check.why.find(c.why), std::string::npos) << c.table << " " << c.what << ": " << check.why;
  }
}

// A KQvK table built here, whose parts a test can change one at a time.
// Codes of one and two bits: "1" a win, "00" a draw, "01" a loss; 64-byte
// blocks of 512 values (the blocks are all ones, every value a win), the
// last block too, of which only 100 values are positions; an index entry
// for every 1024 positions, pointing to the block of its middle position.
// The WDL table has the same sub-table for both sides to move; the DTZ
// table stores White to move, with maps of 16-bit values.
struct SyntheticTable {
  static constexpr uint64_t positions = 31332;  // the placements of three single pieces
  int kind = wdlKind;
  bool split = true;
  int blockSize = 6, idxBits = 10, minLen = 1, maxLen = 2;
  std::vector<uint16_t> first = {2, 0};  // by code length: the symbol of its lowest code
  std::vector<std::array<uint8_t, 3>> symbols = {leaf(2), leaf(0), leaf(4)};
  std::vector<uint16_t> sizes = std::vector<uint16_t>(62, 511);
  std::vector<std::pair<uint32_t, uint16_t>> index;
  std::vector<uint8_t> blocks = std::vector<uint8_t>(62 * 64, 0xff);
  std::vector<std::vector<uint16_t>> maps = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};

  SyntheticTable() {
    for (uint64_t middle = 512; middle < positions + 512; middle += 1024)
      index.push_back({uint32_t(middle / 512), uint16_t(middle % 512)});
  }
  static std::array<uint8_t, 3> leaf(uint16_t value) {
    return {uint8_t(value & 0xff), uint8_t(0xf0 | value >> 8), 0xff};
  }
  static std::array<uint8_t, 3> pair(uint16_t a, uint16_t b) {
    return {uint8_t(a & 0xff), uint8_t((a >> 8) | (b & 0x0f) << 4), uint8_t(b >> 4)};
  }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    auto put = [&out](uint64_t value, int count) {
      for (int i = 0; i < count; ++i) out.push_back(uint8_t(value >> (8 * i)));
    };
    auto align = [&out](size_t to) {
      while (out.size() % to) out.push_back(0);
    };
    put(kind == wdlKind ? 0x5d23e871u : 0xa50c66d7u, 4);
    put(kind == wdlKind && split ? 1 : 0, 1);
    put(0, 1);                                // the leading group first, for both sides to move
    for (int code : {6, 5, 14}) put(code | code << 4, 1);  // K Q k
    align(2);
    const int halves = kind == wdlKind && split ? 2 : 1;
    for (int h = 0; h < halves; ++h) {
      put(kind == dtzKind ? 2 | 16 : 0, 1);  // a DTZ table's values go through 16-bit maps
      put(uint64_t(blockSize), 1);
      put(uint64_t(idxBits), 1);
      put(0, 1);  // no extra blocks
      put(sizes.size(), 4);
      put(uint64_t(maxLen), 1);
      put(uint64_t(minLen), 1);
      for (uint16_t f : first) put(f, 2);
      put(symbols.size(), 2);
      for (const auto& s : symbols) out.insert(out.end(), s.begin(), s.end());
      if (symbols.size() & 1) put(0, 1);
    }
    if (kind == dtzKind) {
      align(2);
      for (const auto& map : maps) {
        put(map.size(), 2);
        for (uint16_t v : map) put(v, 2);
      }
      align(2);
    }
    for (int h = 0; h < halves; ++h)
      for (const auto& [block, offset] : index) {
        put(block, 4);
        put(offset, 2);
      }
    for (int h = 0; h < halves; ++h)
      for (uint16_t s : sizes) put(s, 2);
    for (int h = 0; h < halves; ++h) {
      align(64);
      out.insert(out.end(), blocks.begin(), blocks.end());
    }
    align(64);
    put(0, 8);  // the checksum
    put(0, 8);
    return out;
  }

  FileCheck check() const { return checkTableBytes(bytes(), materialOf("KQvK"), kind); }
};

TEST(TableFiles, CompressedPartsThatWouldLeadTheDecoderOutsideTheFileAreRefused) {
  ASSERT_EQ(SyntheticTable().check().verdict, FileVerdict::good) << SyntheticTable().check().why;
  SyntheticTable dtz;
  dtz.kind = dtzKind;
  ASSERT_EQ(dtz.check().verdict, FileVerdict::good) << dtz.check().why;

  struct Case {
    const char* what;
    void (*change)(SyntheticTable&);
    const char* why;
  } cases[] = {
      // The code and its symbols.
      {"a code for a symbol the table lacks", [](SyntheticTable& t) { t.first[0] = 3; }, "names a symbol it does not have"},
      {"codes of 33 bits", [](SyntheticTable& t) { t.maxLen = 33, t.first.resize(33), t.first[32] = 0; },
       "compression header is out of range"},
      {"an index entry for 2^32 positions", [](SyntheticTable& t) { t.idxBits = 32; }, "compression header is out of range"},
      {"a WDL value past a win", [](SyntheticTable& t) { t.symbols[2] = SyntheticTable::leaf(5); }, "value out of range"},
      {"a symbol of itself", [](SyntheticTable& t) { t.symbols[1] = SyntheticTable::pair(0, 1); }, "contains itself"},
      {"a symbol of 512 values",
       [](SyntheticTable& t) {
         t.symbols.push_back(SyntheticTable::pair(0, 0));
         while (t.symbols.size() < 12) t.symbols.push_back(SyntheticTable::pair(uint16_t(t.symbols.size() - 1),
                                                                                uint16_t(t.symbols.size() - 1)));
       },
       "too many values"},
      // The index table.
      {"an entry past the size table", [](SyntheticTable& t) { t.index[0].first = 63; }, "points past its size table"},
      {"entries out of order", [](SyntheticTable& t) { t.index[5].first = 0; }, "its entries go back"},
      {"an entry's positions before the first block", [](SyntheticTable& t) { t.index[0].second = 0, t.index[0].first = 0; },
       "before the first block"},
      {"an entry's positions past the last block", [](SyntheticTable& t) { t.index.back().second = 65535; },
       "past the last block"},
      // The size table.
      {"a first block of one value", [](SyntheticTable& t) { t.sizes[0] = 0; }, "before the first block"},
      {"too few values", [](SyntheticTable& t) { std::fill(t.sizes.begin(), t.sizes.end(), 100); }, "index or size table"},
      {"a last block of 65536 values", [](SyntheticTable& t) { t.sizes.back() = 65535; }, "its last blocks are damaged"},
      // The blocks: two-bit codes in the last block make the decoder read
      // 132 bytes from its start, and the file has 80.
      {"a last block of zeros",
       [](SyntheticTable& t) { std::fill(t.blocks.end() - 64, t.blocks.end(), 0); }, "its last blocks are damaged"},
      {"a block of zeros in the middle", [](SyntheticTable& t) { std::fill(t.blocks.begin(), t.blocks.begin() + 64, 0); },
       nullptr},
  };
  for (const Case& c : cases) {
    SyntheticTable t;
    c.change(t);
    const FileCheck check = t.check();
    if (c.why == nullptr) {
      // Wrong values, but every read stays inside the file.
      EXPECT_EQ(check.verdict, FileVerdict::good) << c.what << ": " << check.why;
      continue;
    }
    EXPECT_EQ(check.verdict, FileVerdict::damaged) << c.what;
    EXPECT_NE(check.why.find(c.why), std::string::npos) << c.what << ": " << check.why;
  }

  // A larger file than the limit has its size table read only near the end:
  // a fault in the middle of it goes unseen, the others do not.
  struct Partly {
    const char* what;
    void (*change)(SyntheticTable&);
    FileVerdict verdict;
  } partly[] = {
      {"genuine", [](SyntheticTable&) {}, FileVerdict::good},
      {"a first block of one value", [](SyntheticTable& t) { t.sizes[0] = 0; }, FileVerdict::good},
      {"an entry past the size table", [](SyntheticTable& t) { t.index[0].first = 63; }, FileVerdict::damaged},
      {"entries out of order", [](SyntheticTable& t) { t.index[5].first = 0; }, FileVerdict::damaged},
      {"a last block of 65536 values", [](SyntheticTable& t) { t.sizes.back() = 65535; }, FileVerdict::damaged},
  };
  for (const Partly& c : partly) {
    SyntheticTable t;
    c.change(t);
    const FileCheck whole = checkTableBytes(t.bytes(), materialOf("KQvK"), wdlKind);
    const FileCheck check = checkTableBytes(t.bytes(), materialOf("KQvK"), wdlKind, 4096);
    EXPECT_TRUE(whole.whole);
    EXPECT_FALSE(check.whole);
    EXPECT_EQ(check.verdict, c.verdict) << c.what << ": " << check.why;
  }

  // A DTZ value looks up its map: a value of 4095 would read some 8 KB past
  // the maps' start, beyond this file of 4.5 KB.
  dtz.symbols[2] = SyntheticTable::leaf(4095);
  EXPECT_EQ(dtz.check().verdict, FileVerdict::damaged);
  EXPECT_NE(dtz.check().why.find("looked up past the end"), std::string::npos) << dtz.check().why;
  dtz.symbols[2] = SyntheticTable::leaf(900);
  EXPECT_EQ(dtz.check().verdict, FileVerdict::good) << dtz.check().why;
}

TEST(TableFiles, ARegularFileIsNeededAndAMissingOneIsAbsent) {
  const std::string dir = os::makeTempDir("tablebase_files_");
  ASSERT_FALSE(dir.empty());
  fs::create_directory(fs::path(dir) / "KQvK.rtbw");
  EXPECT_EQ(checkTableFile(dir + "/KQvK.rtbw", materialOf("KQvK"), wdlKind).verdict, FileVerdict::notRegular);
  EXPECT_EQ(checkTableFile(dir + "/KRvK.rtbw", materialOf("KRvK"), wdlKind).verdict, FileVerdict::absent);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// ---------------------------------------------------------------------------
// Probes against fathom and against the rules

struct OracleLine {
  std::string fen;
  int wdl = 0;
  int dtz = 0;
  int rule50 = 0;
  std::set<std::string> winning, drawing, losing;
  std::map<std::string, int> ranks;
};

int wdlFromName(const std::string& name) {
  static const std::map<std::string, int> names = {
      {"Loss", loss}, {"BlessedLoss", blessedLoss}, {"Draw", draw}, {"CursedWin", cursedWin}, {"Win", win}};
  return names.at(name);
}

std::set<std::string> wordsOf(const std::string& text) {
  std::istringstream in(text);
  std::set<std::string> words;
  for (std::string w; in >> w;) words.insert(w);
  return words;
}

const std::vector<OracleLine>& oracle() {
  static const std::vector<OracleLine> lines = [] {
    std::vector<OracleLine> all;
    std::ifstream in(std::string(OSPREY_DATA_DIR) + "/syzygy-oracle.txt");
    for (std::string text; std::getline(in, text);) {
      if (text.empty() || text[0] == '#') continue;
      std::vector<std::string> fields;
      std::istringstream row(text);
      for (std::string f; std::getline(row, f, '\t');) fields.push_back(f);
      EXPECT_EQ(fields.size(), 7u) << text;
      if (fields.size() != 7) continue;
      OracleLine line;
      line.fen = fields[0];
      line.wdl = wdlFromName(fields[1]);
      line.dtz = std::stoi(fields[2]);
      std::istringstream fen(line.fen);
      std::string part;
      for (int i = 0; i < 5 && fen >> part; ++i) line.rule50 = std::stoi(i == 4 ? part : "0");
      line.winning = wordsOf(fields[3]);
      line.drawing = wordsOf(fields[4]);
      line.losing = wordsOf(fields[5]);
      for (const std::string& pair : wordsOf(fields[6])) {
        const size_t colon = pair.find(':');
        line.ranks[pair.substr(0, colon)] = std::stoi(pair.substr(colon + 1));
      }
      all.push_back(line);
    }
    return all;
  }();
  return lines;
}

// The module with the test data's tables loaded, once for the tests that
// only probe.
class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!supported()) GTEST_SKIP() << "built without tablebase support";
    ensureTables();
    if (largest() != 4 || loadedFrom() != tables) {
      const LoadResult result = load(tables);
      ASSERT_EQ(result.largest, 4) << result.summary;
      loadedFrom() = tables;
    }
  }
  static std::string& loadedFrom() {
    static std::string path;
    return path;
  }
  // Another load (of scratch folders) makes the next fixture load again.
  static void forget() { loadedFrom().clear(); }
};

TEST_F(Tables, LoadingTheTestDataFindsEveryTable) {
  const LoadResult result = load(tables);
  EXPECT_EQ(result.wdlTables, 35);
  EXPECT_EQ(result.dtzTables, 35);
  EXPECT_EQ(result.largest, 4);
  EXPECT_TRUE(result.notes.empty());
  EXPECT_EQ(result.summary, "Syzygy tables: 35 WDL and 35 DTZ of up to 4 pieces");
}

TEST_F(Tables, RootRankingAgreesWithFathom) {
  ASSERT_GE(oracle().size(), 100u);
  for (const OracleLine& line : oracle()) {
    auto game = gameFrom(line.fen.c_str());
    EXPECT_EQ(game->cur->rule50, line.rule50) << line.fen;  // the FEN's counter
    RootRanking ranking;
    ASSERT_TRUE(rankRoot(*game->cur, FiftyMoveRule::counts, ranking)) << line.fen;
    EXPECT_TRUE(ranking.byDtz) << line.fen;
    EXPECT_EQ(ranking.wdl, line.wdl) << line.fen;
    EXPECT_EQ(ranking.dtz, line.dtz) << line.fen;
    std::map<std::string, int> ranks;
    for (int i = 0; i < ranking.count; ++i) ranks[textOf(ranking.moves[i].move)] = ranking.moves[i].rank;
    EXPECT_EQ(ranks, line.ranks) << line.fen;
    // Best first, and the moves kept are those of the best rank.
    std::set<std::string> kept, best;
    int top = -100000;
    for (const auto& [move, rank] : line.ranks) top = std::max(top, rank);
    for (const auto& [move, rank] : line.ranks)
      if (rank == top) best.insert(move);
    for (int i = 0; i < ranking.keep; ++i) kept.insert(textOf(ranking.moves[i].move));
    EXPECT_EQ(kept, best) << line.fen;
    for (int i = 1; i < ranking.count; ++i) EXPECT_GE(ranking.moves[i - 1].rank, ranking.moves[i].rank);
    EXPECT_TRUE(ranking.count == 0 || (ranking.quickest >= 1 && ranking.quickest <= ranking.keep)) << line.fen;
    // Each move's result is fathom's (which counts a cursed win or a blessed
    // loss among the draws).
    for (int i = 0; i < ranking.count; ++i) {
      const std::string move = textOf(ranking.moves[i].move);
      const int wdl = ranking.moves[i].wdl;
      const std::set<std::string>& list = wdl == win ? line.winning : wdl == loss ? line.losing : line.drawing;
      EXPECT_TRUE(list.count(move)) << line.fen << " " << move << " " << wdlName(wdl);
    }
    // The kept moves keep the result: a winning move when winning, a drawing
    // one (never a losing one) when the result is a draw.
    for (const std::string& move : kept) {
      if (line.wdl == win) {
        EXPECT_TRUE(line.winning.count(move)) << line.fen << " " << move;
      }
      if (line.wdl == draw) {
        EXPECT_FALSE(line.losing.count(move)) << line.fen << " " << move;
      }
    }
  }
}

TEST_F(Tables, WdlProbesAgreeWithFathomAtTheRootAndAfterEveryMove) {
  int children = 0;
  for (const OracleLine& line : oracle()) {
    if (line.rule50 != 0) continue;
    auto game = gameFrom(line.fen.c_str());
    EXPECT_EQ(probeWdl(*game->cur), line.wdl) << line.fen;
    const std::vector<Move> moves = legalMoves(*game);
    for (const Move m : moves) {
      const std::string text = textOf(m);
      makeLegalMove(*game, m);
      game->cur->rule50 = 0;  // the tables' WDL holds for a counter of 0
      const int after = probeWdl(*game->cur);
      unmakeMove(*game);
      ASSERT_NE(after, noResult) << line.fen << " " << text;
      const int forMover = -after;
      const std::set<std::string>& list = forMover == win ? line.winning : forMover == loss ? line.losing : line.drawing;
      EXPECT_TRUE(list.count(text)) << line.fen << " " << text << " gives " << wdlName(forMover);
      ++children;
    }
  }
  EXPECT_GT(children, 500);
}

// The value of a position whatever the fifty-move rule says: 1 won, 0 drawn,
// -1 lost for the side to move.
int gameValue(int wdl) { return wdl > 0 ? 1 : wdl < 0 ? -1 : 0; }

TEST_F(Tables, TheTablesAgreeWithASearchOfOnePly) {
  // Random positions of every material, both sides to move: each one's value
  // is the best of its moves' values (mate and stalemate scored by the
  // rules), a check that the tables themselves are sound.
  std::mt19937 random(12345);
  auto probe = std::make_unique<Game>();
  int positions = 0;
  for (const std::string& name : tableNames(4)) {
    const Material m = materialOf(name);
    for (int attempt = 0, found = 0; attempt < 4000 && found < 20; ++attempt) {
      const bool strongIsWhite = random() % 2;
      const std::string text = randomTableFen(m, random, strongIsWhite);
      if (probe->readFen(text.c_str()) != 0) continue;  // the side not to move in check
      Game& game = *probe;
      Position& pos = *game.cur;
      const int value = probeWdl(pos);
      ASSERT_NE(value, noResult) << text;
      const std::vector<Move> moves = legalMoves(game);
      int best = moves.empty() ? (pos.inCheck ? -1 : 0) : -1;
      for (const Move mv : moves) {
        makeLegalMove(game, mv);
        game.cur->rule50 = 0;
        const int after = probeWdl(*game.cur);
        unmakeMove(game);
        ASSERT_NE(after, noResult) << text << " " << textOf(mv);
        best = std::max(best, -gameValue(after));
      }
      EXPECT_EQ(gameValue(value), best) << text;
      ++found;
      ++positions;
    }
  }
  EXPECT_GT(positions, 600);
}

TEST_F(Tables, PositionsOutsideTheTablesAreNotProbed) {
  struct Case {
    const char* fen;
    int castling;
    NotRanked why;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", castlingStandard, NotRanked::castling},
      {"1r2k3/8/8/8/8/8/8/1R2K3 w Bb - 0 1", castlingChess960, NotRanked::castling},
      {"4k3/8/8/8/8/8/2PPP3/4K3 w - - 0 1", castlingStandard, NotRanked::tooManyPieces},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", castlingStandard, NotRanked::castling},
  };
  for (const Case& c : cases) {
    auto game = gameFrom(c.fen, c.castling);
    RootRanking ranking;
    EXPECT_EQ(probeWdl(*game->cur), noResult) << c.fen;
    EXPECT_FALSE(rankRoot(*game->cur, FiftyMoveRule::counts, ranking)) << c.fen;
    EXPECT_EQ(ranking.notRanked, c.why) << c.fen;
  }
  // A fifty-move counter above 0: no WDL probe, but the root is ranked.
  auto game = gameFrom("8/8/8/8/8/4k3/8/4K2Q w - - 0 1");
  game->cur->rule50 = 3;
  EXPECT_EQ(probeWdl(*game->cur), noResult);
  RootRanking ranking;
  EXPECT_TRUE(rankRoot(*game->cur, FiftyMoveRule::counts, ranking));
}

TEST_F(Tables, MateAndStalemateHaveNoMoves) {
  struct Case {
    const char* fen;
    int wdl;
  } cases[] = {
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", draw},  // stalemate
      {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", loss},   // checkmate
  };
  for (const Case& c : cases) {
    auto game = gameFrom(c.fen);
    RootRanking ranking;
    ASSERT_TRUE(rankRoot(*game->cur, FiftyMoveRule::counts, ranking)) << c.fen;
    EXPECT_EQ(ranking.count, 0);
    EXPECT_EQ(ranking.keep, 0);
    EXPECT_EQ(ranking.wdl, c.wdl) << c.fen;
    EXPECT_EQ(ranking.dtz, 0);
  }
}

TEST_F(Tables, TheFiftyMoveRuleDecidesWhatAWinKeeps) {
  // KQvK, DTZ 9: with the counter at 90 a win needs a queen move that mates
  // or zeroes at once... the moves kept change with the counter, and without
  // the rule every winning move stays.
  auto game = gameFrom("8/8/8/8/8/4k3/8/4K2Q w - - 0 1");
  RootRanking fresh, late, ruleOff;
  ASSERT_TRUE(rankRoot(*game->cur, FiftyMoveRule::counts, fresh));
  EXPECT_EQ(fresh.wdl, win);
  EXPECT_EQ(fresh.keep, 16);
  game->cur->rule50 = 95;
  ASSERT_TRUE(rankRoot(*game->cur, FiftyMoveRule::counts, late));
  EXPECT_EQ(late.wdl, cursedWin);
  ASSERT_TRUE(rankRoot(*game->cur, FiftyMoveRule::ignored, ruleOff));
  EXPECT_EQ(ruleOff.wdl, cursedWin);
}

TEST_F(Tables, TheQuickestWinsComeFirstAmongTheKeptMoves) {
  // Of the twenty moves that keep the win of the rook, the two king moves
  // after which it falls soonest (fathom: Black's DTZ 46 after b1b2 and b1c2,
  // 48 to 54 after the others) come first; a draw or a loss ranks no move
  // quicker than another, nor does a win without DTZ tables.
  struct Case {
    const char* fen;
    int keep;
    std::set<std::string> quickest;  // empty: all kept moves
  } cases[] = {
      {"3k4/8/5r2/8/8/8/8/1K5Q w - - 0 1", 20, {"b1b2", "b1c2"}},
      {"8/8/8/4k3/8/8/4r3/4K2R w - - 0 1", 1, {}},   // KRvKR: only e1e2 wins
      {"8/8/8/8/8/2k5/1r6/K2Q4 b - - 0 1", 0, {}},   // the side of the rook: every legal move
  };
  for (const Case& c : cases) {
    auto game = gameFrom(c.fen);
    RootRanking ranking;
    ASSERT_TRUE(rankRoot(*game->cur, FiftyMoveRule::counts, ranking)) << c.fen;
    if (c.keep > 0) {
      EXPECT_EQ(ranking.keep, c.keep) << c.fen;
    }
    std::set<std::string> quickest;
    for (int i = 0; i < ranking.quickest; ++i) quickest.insert(textOf(ranking.moves[i].move));
    if (c.quickest.empty()) {
      EXPECT_EQ(ranking.quickest, ranking.keep) << c.fen;
    } else {
      EXPECT_EQ(quickest, c.quickest) << c.fen;
    }
    // Best first: by rank, then the sooner; the quickest share their rank.
    for (int i = 1; i < ranking.count; ++i) {
      const RootMove &a = ranking.moves[i - 1], &b = ranking.moves[i];
      EXPECT_TRUE(a.rank > b.rank || (a.rank == b.rank && a.soon >= b.soon)) << c.fen << " " << i;
    }
    for (int i = 0; i < ranking.quickest; ++i) EXPECT_EQ(ranking.moves[i].soon, ranking.moves[0].soon);
  }
  // KQvK: every move mates or zeroes as late as its DTZ says; fewer are
  // quickest than keep the win.
  auto game = gameFrom("8/8/8/8/8/4k3/8/4K2Q w - - 0 1");
  RootRanking ranking;
  ASSERT_TRUE(rankRoot(*game->cur, FiftyMoveRule::counts, ranking));
  EXPECT_GT(ranking.quickest, 0);
  EXPECT_LT(ranking.quickest, ranking.keep);
}

TEST_F(Tables, ProbesFromManyThreadsAtOnceAgree) {
  // A fresh load, so that the threads meet tables no probe has touched.
  forget();
  ASSERT_EQ(load(tables).largest, 4);
  std::vector<std::unique_ptr<Game>> games;
  std::vector<int> expected;
  for (const OracleLine& line : oracle())
    if (line.rule50 == 0) {
      games.push_back(gameFrom(line.fen.c_str()));
      expected.push_back(line.wdl);
    }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (size_t i = 0; i < games.size(); ++i) {
          const size_t k = (i + size_t(t) * 13) % games.size();
          if (probeWdl(*games[k]->cur) != expected[k]) ++wrong;
        }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------
// Loading: folders, bad tables, reloading

class Loading : public Tables {
 protected:
  void SetUp() override {
    Tables::SetUp();
    if (IsSkipped()) return;
    forget();
    dir = os::makeTempDir("tablebase_load_");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    // The library keeps the files of the last load mapped, and a mapped file
    // cannot be removed on Windows (wine's remove_all does not come back).
    load("");
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
    forget();
  }
  // A scratch folder holding copies of the named tables (WDL and DTZ).
  std::string folderWith(const std::string& name, std::initializer_list<const char*> materials) {
    const fs::path folder = fs::path(dir) / name;
    fs::create_directories(folder);
    for (const char* m : materials)
      for (int kind = 0; kind < 2; ++kind)
        fs::copy_file(tables + "/" + m + tableSuffix(kind), folder / (std::string(m) + tableSuffix(kind)));
    return folder.string();
  }
  static bool anyNoteHas(const LoadResult& r, const std::string& text) {
    return std::any_of(r.notes.begin(), r.notes.end(), [&](const std::string& n) { return n.find(text) != std::string::npos; });
  }
  std::string dir;
};

TEST_F(Loading, FoldersThatAreMissingEmptyOrNoFolderAreNotedAndLeftOut) {
  const std::string good = folderWith("good", {"KQvK", "KRvK"});
  const std::string empty = (fs::path(dir) / "empty").string();
  fs::create_directory(empty);
  const std::string file = (fs::path(dir) / "file").string();
  writeBytes(file, {1, 2, 3});
  const std::string missing = (fs::path(dir) / "missing").string();
  const char s = platform::pathListSeparator();
  const LoadResult result = load(missing + s + empty + s + file + s + good);
  EXPECT_EQ(result.wdlTables, 2);
  EXPECT_EQ(result.dtzTables, 2);
  EXPECT_EQ(result.largest, 3);
  EXPECT_TRUE(anyNoteHas(result, missing + " does not exist"));
  EXPECT_TRUE(anyNoteHas(result, empty + " holds no Syzygy table"));
  EXPECT_TRUE(anyNoteHas(result, file + " is not a folder"));
  EXPECT_EQ(result.notes.size(), 3u);
  EXPECT_EQ(largest(), 3);
  // Nothing loaded: nothing probed, and the summary says so.
  for (const char* none : {"", "<empty>"}) {
    const LoadResult nothing = load(none);
    EXPECT_EQ(nothing.largest, 0);
    EXPECT_EQ(nothing.summary, "Syzygy tables: none");
    EXPECT_TRUE(nothing.notes.empty());
    EXPECT_EQ(largest(), 0);
    auto game = gameFrom("8/8/8/8/8/4k3/8/4K2Q w - - 0 1");
    EXPECT_EQ(probeWdl(*game->cur), noResult);
    RootRanking ranking;
    EXPECT_FALSE(rankRoot(*game->cur, FiftyMoveRule::counts, ranking));
    EXPECT_EQ(ranking.notRanked, NotRanked::noTables);
  }
  // A folder that is gone by now.
  const LoadResult gone = load(missing);
  EXPECT_EQ(gone.largest, 0);
  EXPECT_EQ(gone.notes.size(), 1u);
}

TEST_F(Loading, ABadTableIsRefusedAndNothingThatNeedsItIsProbed) {
  struct Case {
    const char* what;
    std::vector<uint8_t> (*damage)(std::vector<uint8_t>);
    const char* note;
  } cases[] = {
      {"empty", [](std::vector<uint8_t>) { return std::vector<uint8_t>{}; }, "it is empty"},
      {"cut short to a size the library accepts",
       [](std::vector<uint8_t> b) { return std::vector<uint8_t>(b.begin(), b.end() - 128); }, "cut short or padded"},
      {"cut short anywhere", [](std::vector<uint8_t> b) { return std::vector<uint8_t>(b.begin(), b.end() - 999); },
       "cut short or padded"},
      {"another format",
       [](std::vector<uint8_t> b) {
         for (auto& byte : b) byte = uint8_t(byte * 7 + 1);
         return b;
       },
       "not a Syzygy table"},
  };
  auto game = gameFrom("8/8/8/8/8/2k5/1r6/K2Q4 w - - 0 1");        // KQvKR
  auto smaller = gameFrom("8/8/8/8/8/4k3/8/4K2Q w - - 0 1");      // KQvK: does not need KQvKR
  auto mirrored = gameFrom("8/8/8/8/8/2K5/1R6/k2q4 b - - 0 1");    // KRvKQ: the same table
  const OracleLine* kqkr = nullptr;
  for (const OracleLine& line : oracle())
    if (line.fen == "8/8/8/8/8/2k5/1r6/K2Q4 w - - 0 1") kqkr = &line;
  ASSERT_NE(kqkr, nullptr);
  int serial = 0;
  for (const Case& c : cases)
    for (int kind = 0; kind < 2; ++kind) {
      const std::string folder = folderWith("bad" + std::to_string(serial++), {"KQvKR", "KQvK", "KRvK"});
      const fs::path file = fs::path(folder) / (std::string("KQvKR") + tableSuffix(kind));
      writeBytes(file, c.damage(bytesOf(file.string())));
      const LoadResult result = load(folder);
      const std::string label = std::string(c.what) + " " + tableSuffix(kind);
      EXPECT_TRUE(anyNoteHas(result, file.string() + " refused: ")) << label;
      EXPECT_TRUE(anyNoteHas(result, c.note)) << label << ": " << (result.notes.empty() ? "" : result.notes[0]);
      EXPECT_EQ(result.notes.size(), 1u) << label;
      EXPECT_EQ(result.wdlTables, kind == wdlKind ? 2 : 3) << label;
      EXPECT_EQ(result.dtzTables, 2) << label;  // a DTZ table is no use without its WDL table
      RootRanking ranking;
      if (kind == wdlKind) {
        // No result for the table's positions, either way round.
        EXPECT_EQ(probeWdl(*game->cur), noResult) << label;
        EXPECT_EQ(probeWdl(*mirrored->cur), noResult) << label;
        EXPECT_FALSE(rankRoot(*game->cur, FiftyMoveRule::counts, ranking)) << label;
        EXPECT_EQ(ranking.notRanked, NotRanked::tooManyPieces) << label;  // the largest table left has 3
      } else {
        // The WDL table still answers, and the root is ranked by it.
        EXPECT_EQ(probeWdl(*game->cur), kqkr->wdl) << label;
        ASSERT_TRUE(rankRoot(*game->cur, FiftyMoveRule::counts, ranking)) << label;
        EXPECT_FALSE(ranking.byDtz) << label;
        EXPECT_EQ(ranking.dtz, -1) << label;
        EXPECT_EQ(ranking.wdl, kqkr->wdl) << label;
        // Every move that keeps the result, none of them known to be quicker.
        EXPECT_EQ(ranking.quickest, ranking.keep) << label;
        EXPECT_EQ(size_t(ranking.keep), kqkr->wdl == win ? kqkr->winning.size() : kqkr->drawing.size()) << label;
      }
      EXPECT_EQ(probeWdl(*smaller->cur), win) << label;
    }
}

TEST_F(Loading, TheFirstFolderThatHoldsATableGivesIt) {
  // A bad copy in the first folder hides the good one in the second, as the
  // library would open the first.
  const std::string first = folderWith("first", {"KQvK"});
  const std::string second = folderWith("second", {"KQvK", "KRvK"});
  writeBytes(fs::path(first) / "KQvK.rtbw", {});
  const LoadResult result = load(first + platform::pathListSeparator() + second);
  EXPECT_EQ(result.wdlTables, 1);
  EXPECT_EQ(result.dtzTables, 1);
  EXPECT_TRUE(anyNoteHas(result, (fs::path(first) / "KQvK.rtbw").string()));
  auto game = gameFrom("8/8/8/8/8/4k3/8/4K2Q w - - 0 1");
  EXPECT_EQ(probeWdl(*game->cur), noResult);
}

TEST(MapBudget, TheTablesLeaveRoomForTheLargestHashTableAndTheRest) {
  constexpr uint64_t MB = uint64_t(1) << 20, GB = uint64_t(1) << 30;
  struct Case {
    const char* what;
    MapRoom room;
    uint64_t budget;
  } cases[] = {
      // A 32-bit program: a hash table of up to 1 GB.
      {"large-address aware, 256 MB of hash", {256 * MB, GB, 4 * GB - 40 * MB}, 4 * GB - 40 * MB - 768 * MB - mapReserve},
      {"2 GB, no hash table yet", {0, GB, 2 * GB}, GB - mapReserve},
      {"2 GB, the largest hash table there already", {GB, GB, 2 * GB - GB}, GB - mapReserve},
      {"less than the room kept", {0, GB, GB}, 0},
      {"a limit of the caller's", {256 * MB, GB, 4 * GB, 100 * MB}, 100 * MB},
      // A 64-bit program: up to 64 GB of hash in 128 TB.
      {"64-bit Windows", {256 * MB, 64 * GB, 128 * 1024 * GB}, 128 * 1024 * GB - 64 * GB + 256 * MB - mapReserve},
      {"no bound from the system", {256 * MB, 64 * GB, UINT64_MAX}, UINT64_MAX},
      {"no bound, and a limit", {0, 64 * GB, UINT64_MAX, 5 * MB}, 5 * MB},
  };
  for (const Case& c : cases) EXPECT_EQ(mapBudget(c.room), c.budget) << c.what;
  // The address space the system gives is the default (it may move a little
  // from one call to the next).
  const uint64_t budget = mapBudget(MapRoom{}), space = platform::addressSpaceLeft();
  if (space == UINT64_MAX) {
    EXPECT_EQ(budget, UINT64_MAX);
  } else {
    EXPECT_NEAR(double(budget), double(std::max(space, mapReserve) - mapReserve), double(64 * MB));
  }
}

TEST_F(Loading, TheBudgetTakesTheSmallestFilesFirstAndADtzFileWithItsWdlFile) {
  // The counts worked out from the sizes of data/syzygy's 70 files (4,346,080
  // bytes): the files by size, a DTZ file at the larger of its own size and
  // its WDL file's, after that file and only with it.  Taken in the
  // library's order instead, 1,000,000 bytes held 31 tables.
  uint64_t total = 0, threePieces = 0;
  for (const std::string& name : tableNames(4))
    for (int kind = 0; kind < 2; ++kind) {
      const uint64_t size = fs::file_size(tables + "/" + name + tableSuffix(kind));
      total += size;
      if (name.size() == 4) threePieces += size;
    }
  ASSERT_EQ(total, 4346080u);
  struct Case {
    uint64_t limit;
    int wdl, dtz, leftOut;
    const char* note;  // the budget as the note gives it and the smallest file left out
  } cases[] = {
      {1000000, 31, 20, 19, "beyond the 976 KB of tables this program maps (the smallest: KBvKP.rtbw)"},
      {threePieces, 13, 6, 51, "beyond the 25 KB of tables this program maps (the smallest: KQBvK.rtbw)"},
      {2000000, 33, 27, 10, "beyond the 1 MB of tables this program maps (the smallest: KRvKP.rtbw)"},
      {total - 1, 35, 34, 1, "beyond the 4 MB of tables this program maps (the smallest: KBNvK.rtbz)"},
      {total, 35, 35, 0, nullptr},
  };
  for (const Case& c : cases) {
    MapRoom room;
    room.limit = c.limit;
    const LoadResult result = load(tables, room);
    const std::string label = "limit " + std::to_string(c.limit);
    EXPECT_EQ(result.wdlTables, c.wdl) << label;
    EXPECT_EQ(result.dtzTables, c.dtz) << label;
    if (c.note == nullptr) {
      EXPECT_TRUE(result.notes.empty()) << label;
      continue;
    }
    ASSERT_EQ(result.notes.size(), 1u) << label;
    const std::string& note = result.notes[0];
    EXPECT_EQ(note.rfind("Syzygy tables: " + std::to_string(c.leftOut) + " files left out ", 0), 0u) << note;
    const std::string tail = c.note;
    const size_t file = tail.find("smallest: ") + 10;
    EXPECT_NE(note.find(tail.substr(0, file)), std::string::npos) << note;
    EXPECT_NE(note.find(tail.substr(file)), std::string::npos) << note;
  }
  // At 1,000,000 bytes: KQvK whole, KQvKR by its WDL table alone, KRvKP
  // not at all, and nothing that needs a table left out is probed.
  MapRoom room;
  room.limit = 1000000;
  ASSERT_EQ(load(tables, room).wdlTables, 31);
  auto kqk = gameFrom("8/8/8/8/8/4k3/8/4K2Q w - - 0 1");
  auto kqkr = gameFrom("8/8/8/8/8/2k5/1r6/K2Q4 w - - 0 1");
  auto krkp = gameFrom("8/8/8/8/3k4/3p4/8/4K2R w - - 0 1");
  RootRanking ranking;
  EXPECT_EQ(probeWdl(*kqk->cur), win);
  ASSERT_TRUE(rankRoot(*kqk->cur, FiftyMoveRule::counts, ranking));
  EXPECT_TRUE(ranking.byDtz);
  EXPECT_NE(probeWdl(*kqkr->cur), noResult);
  ASSERT_TRUE(rankRoot(*kqkr->cur, FiftyMoveRule::counts, ranking));
  EXPECT_FALSE(ranking.byDtz);
  EXPECT_EQ(probeWdl(*krkp->cur), noResult);
  EXPECT_FALSE(rankRoot(*krkp->cur, FiftyMoveRule::counts, ranking));
}

TEST_F(Loading, TheBudgetLeavesTheHashTableItsRoom) {
  // An address space with room for 1,000,000 bytes of tables beside a hash
  // table of up to 1 GB: as many tables whatever the present hash table,
  // and more once the room kept for it has been taken by it.
  constexpr uint64_t GB = uint64_t(1) << 30;
  struct Case {
    uint64_t hash, space;
    int wdl, dtz;
  } cases[] = {
      {0, GB + mapReserve + 1000000, 31, 20},
      {GB / 4, GB * 3 / 4 + mapReserve + 1000000, 31, 20},
      {GB, mapReserve + 1000000, 31, 20},
      {GB, GB + mapReserve + 1000000, 35, 35},
      {0, GB + mapReserve - 1, 0, 0},
  };
  for (const Case& c : cases) {
    MapRoom room;
    room.hashBytes = c.hash;
    room.largestHashBytes = GB;
    room.addressSpace = c.space;
    const LoadResult result = load(tables, room);
    EXPECT_EQ(result.wdlTables, c.wdl) << "hash " << c.hash << ", space " << c.space;
    EXPECT_EQ(result.dtzTables, c.dtz) << "hash " << c.hash << ", space " << c.space;
  }
}

TEST_F(Loading, AFileThatCannotBeMappedIsRefusedAndTheProgramGoesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own memory needs the address space this test takes";
#endif
  // The address space taken but for gaps of 64 KB: the smaller files map,
  // the larger cannot.  The library would end the program at the first
  // mapping that failed; the load refuses those files instead.  With the
  // space as the system gives it, the budget leaves every file out where
  // the system's figure counts the space taken (a 64-bit POSIX program's
  // has no bound); with no bound at all the mappings fail one by one.
  constexpr size_t gap = size_t(64) << 10;
  for (const bool bounded : {true, false}) {
    load("");  // the tables of the last load unmapped: their space would be gaps of its own
    MapRoom room;
    if (!bounded) room.addressSpace = UINT64_MAX;
    LoadResult result;
    uint64_t budget;
    {
      platform::AddressSpaceHog hog(gap, 256, size_t(32) << 20);
      budget = mapBudget(room);
      result = load(tables, room);
    }
    const char* label = bounded ? "the space as the system gives it" : "no bound";
    int unmappable = 0, unmappableWdl = 0;
    for (const std::string& note : result.notes) {
      const size_t at = note.find(" refused: it cannot be mapped into memory");
      if (at == std::string::npos) continue;
      ++unmappable;
      unmappableWdl += note.compare(at - 5, 5, ".rtbw") == 0;
      EXPECT_GT(fs::file_size(note.substr(13, at - 13)), gap / 2) << note;
    }
    if (budget == 0) {
      EXPECT_EQ(result.wdlTables, 0) << label;
      ASSERT_EQ(result.notes.size(), 1u) << label;
      EXPECT_NE(result.notes[0].find("70 files left out beyond the 0 bytes"), std::string::npos) << result.notes[0];
    } else if (budget >= 4346080) {
      // A DTZ file whose WDL file could not be mapped is of no use, and left
      // out with it.
      EXPECT_GT(unmappable, unmappableWdl) << label;
      EXPECT_GT(unmappableWdl, 0) << label;
      EXPECT_EQ(result.notes.size(), size_t(unmappable)) << label;
      EXPECT_EQ(result.wdlTables + unmappableWdl, 35) << label << ": " << result.summary;
      EXPECT_GT(result.wdlTables, 0) << label;
    }
    // Whatever was taken answers; nothing that was not is probed.
    for (const OracleLine& line : oracle()) {
      auto game = gameFrom(line.fen.c_str());
      game->cur->rule50 = line.rule50;
      const int wdl = probeWdl(*game->cur);
      if (wdl != noResult) {
        EXPECT_EQ(wdl, line.wdl) << line.fen;
      }
      RootRanking ranking;
      if (rankRoot(*game->cur, FiftyMoveRule::counts, ranking) && ranking.byDtz) {
        EXPECT_EQ(ranking.wdl, line.wdl) << line.fen;
      }
    }
  }
  // The address space back, every table loads.
  const LoadResult again = load(tables);
  EXPECT_EQ(again.wdlTables, 35);
  EXPECT_EQ(again.dtzTables, 35);
}

TEST_F(Loading, ReloadingReplacesTheTables) {
  const std::string three = folderWith("three", {"KQvK", "KRvK"});
  auto kqk = gameFrom("8/8/8/8/8/4k3/8/4K2Q w - - 0 1");
  auto kqkr = gameFrom("8/8/8/8/8/2k5/1r6/K2Q4 w - - 0 1");
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(load(tables).largest, 4);
    EXPECT_NE(probeWdl(*kqkr->cur), noResult);
    ASSERT_EQ(load(three).largest, 3);
    EXPECT_EQ(probeWdl(*kqkr->cur), noResult);
    EXPECT_EQ(probeWdl(*kqk->cur), win);
    ASSERT_EQ(load("").largest, 0);
    EXPECT_EQ(probeWdl(*kqk->cur), noResult);
  }
}

}  // namespace
