// The tablebase module through the Fathom library (Debian's libfathom, or
// on Windows the same source built with the program).  The build compiles
// this file or tablebase/none.cpp, never both.
//
// What the library does and does not do, and what this file does about it:
//   - It prints: tb_init writes "Incomplete tablebase file" on standard
//     output and standard error for a table file whose size is not 16 bytes
//     past a multiple of 64, and the first probe of a table writes
//     "Corrupted table." (wrong magic number) or perror texts.  So load()
//     runs the library with both streams on the null device, and only hands
//     it tables whose files passed tablebase/files.h's checks: a refused file
//     that the library still registers is never probed (a probe that could
//     reach its material is answered "not in the tables" here).
//   - It maps a table file whole at the first probe that reads it (map_tb in
//     tbprobe.c) and keeps it mapped; when the mapping fails it prints
//     "Could not map ... into memory." and calls exit(EXIT_FAILURE).  So
//     load() takes files only within the address space it budgets for them
//     (mapBudget), maps each file itself just before the library does, and
//     has the library map every file it takes while it loads: a file the
//     load cannot map is refused, and no probe after load() maps anything.
//     Its first tb_init with a folder allocates its table entries and ends
//     the program ("Out of memory.") when it cannot; the load first makes
//     sure the heap can give that much, and some more before each mapping.
//   - Debian builds it with TB_NO_THREADS: a table is mapped at its first
//     probe without a lock, so two threads probing a new table at once would
//     race; with every table mapped by load() the probes of the search only
//     read.
//   - tb_init may be called again with another path (it unmaps the tables
//     of the last one first), but tb_init("") returns before it clears its
//     count of pieces and its table index, so this file keeps its own and
//     never probes while it has no tables.
#include <tbprobe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "board/move.h"
#include "movegen/movegen.h"
#include "platform/platform.h"
#include "tablebase/files.h"
#include "tablebase/tablebase.h"

namespace tablebase {

namespace {

// Set by load() while no search runs, read by the probes.
int largestPieces = 0;
std::vector<Material> refusedWdl;  // WDL files refused: no probe may reach them
std::vector<Material> refusedDtz;  // DTZ files refused: the root is then ranked by WDL

// The position in the library's terms: colour sets, piece sets of both
// colours, squares a1 = 0 ... h8 = 63 as the engine's.
struct FathomBoard {
  uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
  unsigned ep;  // the en-passant target when a pawn of the side to move can take there, else 0
  bool whiteToMove;
};

FathomBoard toFathom(const Position& pos) {
  const Board& b = *pos.board;
  auto both = [&b](int type) { return b.pieces[pieceCode(type, White)] | b.pieces[pieceCode(type, Black)]; };
  FathomBoard f{};
  f.white = b.occupied[White];
  f.black = b.occupied[Black];
  f.kings = both(King);
  f.queens = both(Queen);
  f.rooks = both(Rook);
  f.bishops = both(Bishop);
  f.knights = both(Knight);
  f.pawns = both(Pawn);
  f.whiteToMove = pos.sideToMove == White;
  f.ep = 0;
  if (pos.enPassant) {
    // The library takes the square only when a capture there is possible
    // (it sets it so itself after a double push).
    const int target = lowestSquare(pos.enPassant);
    const int us = pos.sideToMove;
    if (pawnAttacks[us ^ 1][target] & b.pieces[pieceCode(Pawn, us)]) f.ep = unsigned(target);
  }
  return f;
}

Material materialOf(const Board& b) {
  Material m;
  static constexpr int typeOf[Material::types] = {Queen, Rook, Bishop, Knight, Pawn};
  for (int side = 0; side < 2; ++side)
    for (int t = 0; t < Material::types; ++t) m.count[side][t] = uint8_t(countSquares(b.pieces[pieceCode(typeOf[t], side)]));
  return m;
}

bool reachesAny(const Board& b, const std::vector<Material>& refused) {
  if (refused.empty()) return false;
  const Material m = materialOf(b);
  for (const Material& r : refused)
    if (canReach(m, r)) return true;
  return false;
}

// Placements of a material's pieces at random, from a fixed seed of its own:
// positions with a given side to move that can capture nothing (so the other
// king is not in check either), found with the library's own attack sets.
// A clustered placement puts every piece in one 4x4 corner of the board,
// where the few decided positions of a nearly drawn material are.
class Placements {
 public:
  explicit Placements(const Material& m, uint64_t salt = 0) : material_(m) {
    for (const auto& side : m.count)
      for (const uint8_t c : side) seed_ = seed_ * 31 + c + 1;
    seed_ ^= salt;
  }

  // One placement into `f`; false when the side to move could capture.
  bool next(FathomBoard& f, bool whiteToMove, bool clustered) {
    f = FathomBoard{};
    f.whiteToMove = whiteToMove;
    const unsigned corner = clustered ? unsigned(random() % 4) : 0;
    uint64_t occupied = 0;
    uint64_t* setOf[Material::types] = {&f.queens, &f.rooks, &f.bishops, &f.knights, &f.pawns};
    auto place = [&](uint64_t& pieces, uint64_t& colour, bool pawn) {
      for (;;) {
        unsigned square = unsigned(random() % 64);
        if (clustered) {
          const unsigned file = square % 4, rank = square / 4 % 4;
          square = ((corner & 1) ? 7 - file : file) + 8 * ((corner & 2) ? 7 - rank : rank);
        }
        if (pawn && (square < 8 || square >= 56)) continue;
        const uint64_t bit = uint64_t(1) << square;
        if (occupied & bit) continue;
        occupied |= bit;
        pieces |= bit;
        colour |= bit;
        return;
      }
    };
    place(f.kings, f.white, false);
    place(f.kings, f.black, false);
    for (int side = 0; side < 2; ++side)
      for (int t = 0; t < Material::types; ++t)
        for (int n = 0; n < material_.count[side][t]; ++n) place(*setOf[t], side == 0 ? f.white : f.black, t == 4);
    const uint64_t mover = whiteToMove ? f.white : f.black;
    uint64_t attacked = 0;
    for (uint64_t w = mover; w; w &= w - 1) {
      const unsigned s = unsigned(lowestSquare(w));
      const uint64_t bit = uint64_t(1) << s;
      if (bit & f.kings) attacked |= tb_king_attacks(s);
      else if (bit & f.queens) attacked |= tb_queen_attacks(s, occupied);
      else if (bit & f.rooks) attacked |= tb_rook_attacks(s, occupied);
      else if (bit & f.bishops) attacked |= tb_bishop_attacks(s, occupied);
      else if (bit & f.knights) attacked |= tb_knight_attacks(s);
      else attacked |= tb_pawn_attacks(s, whiteToMove);
    }
    return (attacked & (occupied & ~mover)) == 0;
  }

 private:
  uint64_t random() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    return seed_;
  }

  const Material& material_;
  uint64_t seed_ = 0x9E3779B97F4A7C15ULL;
};

unsigned probeFathom(const FathomBoard& f) {
  return tb_probe_wdl(f.white, f.black, f.kings, f.queens, f.rooks, f.bishops, f.knights, f.pawns, 0, 0, f.ep,
                      f.whiteToMove);
}

// A position of the material with White to move and no capture for White:
// its WDL probe reads the material's own WDL table and no other.
bool quietPosition(const Material& m, FathomBoard& f) {
  Placements placements(m);
  for (int attempt = 0; attempt < 100000; ++attempt)
    if (placements.next(f, true, false)) return true;
  return false;
}

// A position of the material (its WDL table mapped) whose root probe reads
// its DTZ table: no capture for the side to move, and a loss for it, or a
// win with no pawn of its own.  The library's DTZ probe (probe_dtz) answers
// a draw, a winning capture or a winning pawn move without the DTZ table and
// reads it for every other position; the root probe (probe_root) starts with
// that probe of the root.  False when none turns up: the material's decided
// positions are too rare to find (or it has none, which its WDL table says).
bool dtzPosition(const Material& m, FathomBoard& f) {
  Placements placements(m, 0xD72);
  for (int attempt = 0; attempt < (1 << 20); ++attempt) {
    const bool whiteToMove = attempt & 1, clustered = attempt & 2;
    if (!placements.next(f, whiteToMove, clustered)) continue;
    const unsigned r = probeFathom(f);
    if (r == TB_RESULT_FAILED || r == TB_DRAW) continue;
    if (r < TB_DRAW || (f.pawns & (whiteToMove ? f.white : f.black)) == 0) return true;
  }
  return false;
}

bool reachesAny(const Material& m, const std::vector<Material>& refused) {
  return std::any_of(refused.begin(), refused.end(), [&m](const Material& r) { return canReach(m, r); });
}

std::string folderNote(const std::string& folder, const char* what) { return "Syzygy folder " + folder + " " + what; }

// A size in words: "640 MB", "976 KB", "80 bytes".
std::string sizeText(uint64_t bytes) {
  char text[40];
  if (bytes >= uint64_t(1) << 20)
    std::snprintf(text, sizeof text, "%llu MB", (unsigned long long)(bytes >> 20));
  else if (bytes >= 1024)
    std::snprintf(text, sizeof text, "%llu KB", (unsigned long long)(bytes >> 10));
  else
    std::snprintf(text, sizeof text, "%llu bytes", (unsigned long long)bytes);
  return text;
}

// The library's own memory, which it takes with malloc: at its first tb_init
// with a folder its table entries (some 2 MB for tables of up to 7 pieces),
// ending the program when it cannot have them ("Out of memory."), and for
// each table it maps a few kilobytes more, unchecked.
constexpr size_t libraryEntries = size_t(4) << 20;
constexpr size_t libraryPerTable = size_t(64) << 10;
bool libraryHasEntries = false;

// Whether the heap can give `bytes` now: given back at once, they are there
// for the library's allocations that follow.
bool heapCanGive(size_t bytes) {
  void* memory = std::malloc(bytes);
  std::free(memory);
  return memory != nullptr;
}

// The work of load(), in its stages, with the library's output silenced.
struct Loading {
  std::string paths;
  MapRoom room;
  LoadResult result;

  // A table file that passed its checks.
  struct File {
    Material material;
    int kind;
    std::string path;
    uint64_t size;
    bool drawsOnly;
  };
  std::vector<std::string> names;   // the tables the library looks for, in its order
  std::vector<std::string> folders;  // the folders of `paths` that hold tables
  std::vector<File> files;           // the good files, in the library's order
  std::vector<File> taken[2];        // by kind: the files within the budget, smallest first
  std::vector<Material> mappedWdl;   // the WDL tables mapped

  void run() {
    // The library looks for tables of up to 7 pieces, and in a 32-bit
    // program for those of up to 5.
    names = tableNames(sizeof(size_t) >= 8 ? 7 : 5);
    findFolders();
    checkFiles();
    takeWithinBudget(mapBudget(room));
    startLibrary();
    mapWdlTables();
    mapDtzTables();
    result.largest = largestPieces;
  }

  // The folders of the path list that exist, can be read and hold a table,
  // and under whose table names there is nothing but regular files.
  void findFolders() {
    namespace fs = std::filesystem;
    std::set<std::string> fileNames;
    for (const std::string& n : names)
      for (int kind = 0; kind < 2; ++kind) fileNames.insert(n + tableSuffix(kind));
    // The library also opens the DTM file of every table it registers (and
    // uses it for nothing the engine asks): it too must be no FIFO.
    auto isDtmName = [this](const std::string& file) {
      const size_t dot = file.size() >= 5 ? file.size() - 5 : 0;
      return file.compare(dot, std::string::npos, ".rtbm") == 0 &&
             std::find(names.begin(), names.end(), file.substr(0, dot)) != names.end();
    };
    for (const std::string& folder : splitPathList(paths, platform::pathListSeparator())) {
      std::error_code error;
      const fs::file_status status = fs::status(folder, error);
      if (!fs::exists(status)) {
        result.notes.push_back(folderNote(folder, "does not exist"));
        continue;
      }
      if (!fs::is_directory(status)) {
        result.notes.push_back(folderNote(folder, "is not a folder"));
        continue;
      }
      int tables = 0;
      std::string odd;
      fs::directory_iterator it(folder, error), end;
      for (; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const bool table = fileNames.count(name) != 0;
        if (!table && !isDtmName(name)) continue;
        tables += table;
        std::error_code typeError;
        if (!fs::is_regular_file(it->path(), typeError) && odd.empty()) odd = name;
      }
      if (error) {
        result.notes.push_back(folderNote(folder, "cannot be read: it is left out"));
        continue;
      }
      if (!odd.empty()) {
        // The library would open it as a table (a FIFO would keep it waiting).
        result.notes.push_back(folderNote(folder, ("holds " + odd + ", which is not a regular file: it is left out").c_str()));
        continue;
      }
      if (tables == 0) {
        result.notes.push_back(folderNote(folder, "holds no Syzygy table"));
        continue;
      }
      folders.push_back(folder);
    }
  }

  // Each file as the library finds it, in the first folder that has it and
  // lets it be opened, checked (tablebase/files.h): a bad one is refused.
  void checkFiles() {
    for (const std::string& name : names) {
      Material material;
      parseTableName(name, material);
      for (int kind = 0; kind < 2; ++kind) {
        const std::string file = name + tableSuffix(kind);
        for (const std::string& folder : folders) {
          const std::string path = (std::filesystem::path(folder) / file).string();
          const FileCheck check = checkTableFile(path, material, kind);
          if (check.verdict == FileVerdict::absent) continue;
          if (check.verdict == FileVerdict::unreadable) {
            result.notes.push_back("Syzygy table " + path + " refused: " + check.why);
            continue;  // the library tries the next folder too
          }
          if (check.verdict == FileVerdict::good) {
            files.push_back(File{material, kind, path, check.size, check.drawsOnly});
          } else {
            result.notes.push_back("Syzygy table " + path + " refused: " + check.why);
            refused(kind).push_back(material);
          }
          break;
        }
      }
    }
  }

  // The files that fit in the budget, the smallest first.  A DTZ file is of
  // no use without its WDL file: it comes after it (its size counted as the
  // WDL file's when that is larger) and is taken only with it.
  void takeWithinBudget(uint64_t budget) {
    auto wdlOf = [this](const Material& m) -> const File* {
      for (const File& f : files)
        if (f.kind == wdlKind && f.material == m) return &f;
      return nullptr;
    };
    auto rank = [&wdlOf](const File& f) {
      const File* wdl = f.kind == dtzKind ? wdlOf(f.material) : nullptr;
      return std::make_pair(wdl != nullptr ? std::max(f.size, wdl->size) : f.size, f.kind);
    };
    std::vector<const File*> order;
    for (const File& f : files) order.push_back(&f);
    std::stable_sort(order.begin(), order.end(), [&rank](const File* a, const File* b) { return rank(*a) < rank(*b); });
    uint64_t used = 0;
    int beyond = 0;
    std::string smallestBeyond;
    std::vector<Material> wdlTaken;
    for (const File* f : order) {
      const bool withWdl =
          f->kind == wdlKind || std::find(wdlTaken.begin(), wdlTaken.end(), f->material) != wdlTaken.end();
      if (withWdl && f->size <= budget - used) {
        used += f->size;
        taken[f->kind].push_back(*f);
        if (f->kind == wdlKind) wdlTaken.push_back(f->material);
        continue;
      }
      // A DTZ file whose WDL file was refused is not left out for the budget.
      if (!withWdl && wdlOf(f->material) == nullptr) continue;
      if (beyond++ == 0) smallestBeyond = f->path;
      refused(f->kind).push_back(f->material);
    }
    if (beyond > 0)
      result.notes.push_back("Syzygy tables: " + std::to_string(beyond) + " files left out beyond the " +
                             sizeText(budget) + " of tables this program maps (the smallest: " + smallestBeyond +
                             ")");
  }

  // The library given the folders: it registers every file in them that it
  // finds of a table's size, taken or not, but maps none.
  void startLibrary() {
    const char separator = platform::pathListSeparator();
    std::string joined;
    for (const std::string& folder : folders) joined += (joined.empty() ? "" : std::string(1, separator)) + folder;
    if (!joined.empty() && !libraryHasEntries && !heapCanGive(libraryEntries)) {
      result.notes.push_back("Syzygy tables: there is not the memory to load them");
      joined.clear();
      for (std::vector<File>& list : taken) list.clear();
    }
    tb_init(joined.c_str());
    if (!joined.empty()) libraryHasEntries = true;
  }

  // A file the load could not map, or whose mapping would leave the library
  // no memory: the library, whose mapping of it would fail too, and end the
  // program, never sees a probe of it.
  bool mappable(const File& f) {
    if (heapCanGive(libraryPerTable) && platform::canMapFile(f.path.c_str())) return true;
    result.notes.push_back("Syzygy table " + f.path + " refused: it cannot be mapped into memory");
    refused(f.kind).push_back(f.material);
    return false;
  }

  // Every WDL table taken mapped now by the probe of a position that reads
  // it and no other table: no probe of the search maps a table, which
  // several threads at once could not do (TB_NO_THREADS).
  void mapWdlTables() {
    for (const File& f : taken[wdlKind]) {
      if (!mappable(f)) continue;
      FathomBoard board;
      if (!quietPosition(f.material, board) || probeFathom(board) == TB_RESULT_FAILED) {
        refusedWdl.push_back(f.material);
        continue;
      }
      mappedWdl.push_back(f.material);
      ++result.wdlTables;
      largestPieces = std::max(largestPieces, f.material.pieces());
    }
  }

  // Every DTZ table that a root ranking may read mapped now by the root
  // probe of a position that reads it: after the WDL tables, so that the
  // other tables such a probe reads (those of the positions after a capture
  // or a promotion) are mapped already, are missing, or make the ranking of
  // the material's positions refused (a refused WDL table they may reach).
  // The DTZ table of a material whose WDL table holds draws only is never
  // read.
  void mapDtzTables() {
    for (const File& f : taken[dtzKind]) {
      if (std::find(mappedWdl.begin(), mappedWdl.end(), f.material) == mappedWdl.end()) continue;
      const File* wdl = nullptr;
      for (const File& w : taken[wdlKind])
        if (w.material == f.material) wdl = &w;
      if (!reachesAny(f.material, refusedWdl) && !wdl->drawsOnly) {
        if (!mappable(f)) continue;
        FathomBoard board;
        if (!dtzPosition(f.material, board)) {
          result.notes.push_back("Syzygy table " + f.path +
                                 " refused: no position of its material was found that reads it, to map it by");
          refusedDtz.push_back(f.material);
          continue;
        }
        tb_probe_root(board.white, board.black, board.kings, board.queens, board.rooks, board.bishops, board.knights,
                      board.pawns, 0, 0, 0, board.whiteToMove, nullptr);
      }
      ++result.dtzTables;
    }
  }

  static std::vector<Material>& refused(int kind) { return kind == wdlKind ? refusedWdl : refusedDtz; }
};

void runLoading(void* context) {
  Loading& loading = *static_cast<Loading*>(context);
  try {
    loading.run();
  } catch (const std::bad_alloc&) {
    // Nothing is probed: the tables stay unloaded.
    largestPieces = 0;
    loading.result = LoadResult{};
    loading.result.notes.push_back("Syzygy tables: there is not the memory to load them");
  }
}

}  // namespace

bool supported() { return true; }

LoadResult load(const std::string& paths, const MapRoom& room) {
  largestPieces = 0;
  refusedWdl.clear();
  refusedDtz.clear();
  Loading loading;
  loading.paths = paths;
  loading.room = room;
  platform::runQuietly(runLoading, &loading);
  LoadResult& result = loading.result;
  char text[128];
  if (result.wdlTables == 0)
    std::snprintf(text, sizeof text, "Syzygy tables: none");
  else
    std::snprintf(text, sizeof text, "Syzygy tables: %d WDL and %d DTZ of up to %d pieces", result.wdlTables,
                  result.dtzTables, result.largest);
  result.summary = text;
  return result;
}

int largest() { return largestPieces; }

int probeWdl(const Position& pos) {
  if (pos.castlingRights != 0 || pos.rule50 != 0) return noResult;
  const Board& b = *pos.board;
  if (countSquares(b.occupiedAll) > largestPieces) return noResult;
  if (reachesAny(b, refusedWdl)) return noResult;
  const unsigned r = probeFathom(toFathom(pos));
  return r == TB_RESULT_FAILED ? noResult : int(r) - 2;
}

namespace {

// The library's promotion codes by the engine's piece type.
unsigned fathomPromotion(int type) {
  switch (type) {
    case Queen: return TB_PROMOTES_QUEEN;
    case Rook: return TB_PROMOTES_ROOK;
    case Bishop: return TB_PROMOTES_BISHOP;
    case Knight: return TB_PROMOTES_KNIGHT;
    default: return TB_PROMOTES_NONE;
  }
}

// The library's move word of an engine move (no castling reaches here).
unsigned fathomMove(Move m) {
  const unsigned promotes = (m & movePromotion) ? fathomPromotion(pieceType(movePromoted(m))) : TB_PROMOTES_NONE;
  return promotes << 12 | unsigned(moveFrom(m)) << 6 | unsigned(moveTo(m));
}

// The result a rank stands for on the library's scale of the fifty-move rule.
int wdlOfRank(int rank) {
  return rank >= 900 ? win : rank > 0 ? cursedWin : rank == 0 ? draw : rank > -900 ? blessedLoss : loss;
}

}  // namespace

namespace {

// Fills `ranked` with the library's ranking of the root `f` (counter
// `rule50`): by DTZ when `byDtz`, else by WDL; `repeated` ranks a root whose
// position has occurred before, whose wins the library then orders by how
// soon they reach the next capture or pawn move.  False when it cannot.
bool libraryRanking(const FathomBoard& f, unsigned rule50, bool useRule50, bool byDtz, bool repeated,
                    TbRootMoves& ranked) {
  if (byDtz)
    return tb_probe_root_dtz(f.white, f.black, f.kings, f.queens, f.rooks, f.bishops, f.knights, f.pawns, rule50, 0,
                             f.ep, f.whiteToMove, repeated, useRule50, &ranked) != 0;
  return tb_probe_root_wdl(f.white, f.black, f.kings, f.queens, f.rooks, f.bishops, f.knights, f.pawns, rule50, 0,
                           f.ep, f.whiteToMove, useRule50, &ranked) != 0;
}

// The library's rank of the engine move `m` in `ranked`; false when it has none.
bool rankOf(const TbRootMoves& ranked, Move m, int& rank) {
  const unsigned word = fathomMove(m);
  for (unsigned j = 0; j < ranked.size; ++j)
    if (ranked.moves[j].move == word) {
      rank = ranked.moves[j].tbRank;
      return true;
    }
  return false;
}

}  // namespace

bool rankRoot(Position& pos, FiftyMoveRule rule, RootRanking& out) {
  const Board& b = *pos.board;
  NotRanked why = NotRanked::no;
  if (largestPieces == 0)
    why = NotRanked::noTables;
  else if (pos.castlingRights != 0)
    why = NotRanked::castling;
  else if (countSquares(b.occupiedAll) > largestPieces)
    why = NotRanked::tooManyPieces;
  else if (reachesAny(b, refusedWdl))
    why = NotRanked::missingTable;
  if (why != NotRanked::no) {
    out.notRanked = why;
    return false;
  }
  const bool useRule50 = rule == FiftyMoveRule::counts;

  generateLegal(pos);
  const int count = pos.moveCount;
  if (count == 0) {
    out.notRanked = NotRanked::no;
    out.wdl = pos.inCheck ? loss : draw;
    out.dtz = 0;
    out.byDtz = true;
    out.count = out.keep = out.quickest = 0;
    return true;
  }

  const FathomBoard f = toFathom(pos);
  const unsigned rule50 = unsigned(std::min(pos.rule50, 255));
  // About 100 KB: kept off the stack.  rankRoot runs on one thread at a time.
  static TbRootMoves ranked;
  const bool byDtz = !reachesAny(b, refusedDtz) && libraryRanking(f, rule50, useRule50, true, false, ranked);
  if (!byDtz && !libraryRanking(f, rule50, useRule50, false, false, ranked)) {
    out.notRanked = NotRanked::missingTable;
    return false;
  }
  RootMove moves[maxMoves];
  for (int i = 0; i < count; ++i) {
    const Move m = pos.moves[i].move;
    int rank;
    if (int(ranked.size) != count || !rankOf(ranked, m, rank)) {
      out.notRanked = NotRanked::missingTable;
      return false;
    }
    moves[i] = RootMove{m, rank, wdlOfRank(rank), rank};
  }
  // A won root: how soon each win reaches the next capture or pawn move,
  // from the library's ranking of the root as if it had occurred before.
  const bool won = std::any_of(moves, moves + count, [](const RootMove& r) { return r.rank > 0; });
  if (byDtz && won && libraryRanking(f, rule50, useRule50, true, true, ranked) && int(ranked.size) == count)
    for (int i = 0; i < count; ++i) {
      int soon;
      if (moves[i].rank > 0 && rankOf(ranked, moves[i].move, soon)) moves[i].soon = soon;
    }
  std::stable_sort(moves, moves + count, [](const RootMove& a, const RootMove& c) {
    return a.rank != c.rank ? a.rank > c.rank : a.soon > c.soon;
  });

  int wdl, dtz = -1;
  if (byDtz) {
    const unsigned r = tb_probe_root(f.white, f.black, f.kings, f.queens, f.rooks, f.bishops, f.knights, f.pawns,
                                     rule50, 0, f.ep, f.whiteToMove, nullptr);
    if (r == TB_RESULT_FAILED || r == TB_RESULT_CHECKMATE || r == TB_RESULT_STALEMATE) {
      wdl = wdlOfRank(moves[0].rank);  // the ranks' scale: a win is 900 or more
    } else {
      wdl = int(TB_GET_WDL(r)) - 2;
      dtz = int(TB_GET_DTZ(r));
    }
  } else {
    // The WDL tables know nothing of the counter: the result for a counter of 0.
    const unsigned r = probeFathom(f);
    wdl = r == TB_RESULT_FAILED ? wdlOfRank(moves[0].rank) : int(r) - 2;
  }

  out.notRanked = NotRanked::no;
  out.wdl = wdl;
  out.dtz = dtz;
  out.byDtz = byDtz;
  out.count = count;
  int keep = 1;
  while (keep < count && moves[keep].rank == moves[0].rank) ++keep;
  int quickest = 1;
  while (quickest < keep && moves[quickest].soon == moves[0].soon) ++quickest;
  out.keep = keep;
  out.quickest = quickest;
  std::copy(moves, moves + count, out.moves);
  return true;
}

}  // namespace tablebase
