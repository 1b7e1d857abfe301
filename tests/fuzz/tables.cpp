// Syzygy table files with bytes changed: the load-time checks
// (tablebase/files.h) on a table of data/syzygy patched by the input, and
// when they accept it the probing library on it.  The input's first byte
// picks the table (one of a few small ones of every kind: a split WDL table,
// pawns on both sides, DTZ maps, the kings leading), the next three bytes an
// offset, and the rest is written over the table from there (cut at its end);
// an input of at most four bytes changes nothing.  The checks must give a
// verdict and a reason for every fault; an accepted copy is loaded from a
// scratch folder beside the genuine tables its probes may reach and probed
// in random positions of its material: the library may answer anything but
// must not crash (a read outside the file's mapping shows as one here only
// when it leaves the mapped pages; benchmarks/syzygy_mutations.py --guard
// catches the rest).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/geometry.h"
#include "board/position.h"
#include "../random_fen.h"
#include "fuzz_support.h"
#include "tablebase/files.h"
#include "tablebase/tablebase.h"

namespace {

namespace fs = std::filesystem;
using fuzz::check;

const char* const tableFiles[] = {"KQvKR.rtbw", "KQvKR.rtbz", "KPvKP.rtbw", "KPvKP.rtbz", "KRvKP.rtbz",
                                  "KBBvK.rtbw", "KQvK.rtbw",  "KRvK.rtbz",  "KBNvK.rtbw", "KBvKB.rtbw"};

struct Setup {
  bool tablesReady = (initTables(), true);
  std::string source = std::string(OSPREY_DATA_DIR) + "/syzygy";
  std::vector<std::vector<uint8_t>> genuine;
  fs::path scratch;
  std::vector<fs::path> folders;

  // For each table a folder of it and of the tables its probes may reach
  // (the library resolves captures first), into which the changed copy is
  // written: a load of a few tables is quick.
  Setup() {
    scratch = fs::temp_directory_path() / ("osprey-fuzz-tables-" + std::to_string(std::random_device()()));
    for (const char* name : tableFiles) {
      std::ifstream in(source + "/" + name, std::ios::binary);
      genuine.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      check(!genuine.back().empty(), "the test tables are there");
      const std::string table(name, std::strchr(name, '.'));
      tablebase::Material material, other;
      tablebase::parseTableName(table, material);
      folders.push_back(scratch / table);
      fs::create_directories(folders.back());
      for (const std::string& n : tablebase::tableNames(4))
        if (tablebase::parseTableName(n, other) && tablebase::canReach(material, other))
          for (int kind = 0; kind < 2; ++kind) {
            const std::string file = n + tablebase::tableSuffix(kind);
            fs::copy_file(source + "/" + file, folders.back() / file, fs::copy_options::overwrite_existing);
          }
    }
  }
  ~Setup() {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// A random position of the material, either side to move, either way round;
// false when none was found (the side not to move in check every time).
bool randomPosition(const tablebase::Material& m, std::mt19937& random, Game& game) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const bool swap = random() & 1;
    const std::string fen = randomTableFen(m, random, !swap);
    if (game.readFen(fen.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& s = setup();
  if (size < 1) return 0;
  const size_t which = data[0] % std::size(tableFiles);
  const std::string name = tableFiles[which];
  std::vector<uint8_t> bytes = s.genuine[which];
  if (size > 4) {
    const size_t offset = (size_t(data[1]) << 16 | size_t(data[2]) << 8 | data[3]) % bytes.size();
    const size_t count = std::min(size - 4, bytes.size() - offset);
    std::memcpy(bytes.data() + offset, data + 4, count);
  }
  tablebase::Material material;
  check(tablebase::parseTableName(name.substr(0, name.find('.')), material), "the table's name reads");
  const int kind = name.back() == 'z' ? tablebase::dtzKind : tablebase::wdlKind;
  const tablebase::FileCheck verdict = tablebase::checkTableBytes(bytes, material, kind);
  check(verdict.size == bytes.size(), "the check gives the file's size");
  check((verdict.verdict == tablebase::FileVerdict::good) == verdict.why.empty(), "a fault has a reason, and only a fault");
  if (verdict.verdict != tablebase::FileVerdict::good) return 0;
  if (bytes == s.genuine[which]) return 0;

  // Accepted: the library probes it.
  const fs::path path = s.folders[which] / name;
  fuzz::writeFile(path.string(), bytes.data(), bytes.size());
  const tablebase::LoadResult loaded = tablebase::load(s.folders[which].string());
  check(loaded.notes.empty(), "a copy the check accepts is loaded");
  std::mt19937 random(uint32_t(size * 2654435761u) ^ data[0]);
  auto game = std::make_unique<Game>();
  for (int probe = 0; probe < 8; ++probe) {
    if (!randomPosition(material, random, *game)) continue;
    const int wdl = tablebase::probeWdl(*game->cur);
    check(wdl == tablebase::noResult || (wdl >= tablebase::loss && wdl <= tablebase::win), "a WDL result is a result");
    tablebase::RootRanking ranking;
    if (tablebase::rankRoot(*game->cur, tablebase::FiftyMoveRule::counts, ranking))
      check(ranking.quickest <= ranking.keep && ranking.keep <= ranking.count && ranking.wdl >= tablebase::loss &&
                ranking.wdl <= tablebase::win,
            "a ranking keeps some of its moves and has a result");
  }
  fuzz::writeFile(path.string(), s.genuine[which].data(), s.genuine[which].size());
  return 0;
}
