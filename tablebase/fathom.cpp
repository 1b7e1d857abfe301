// The tablebase module through the Fathom library (Debian's libfathom, or
// on Windows the same source built with the program).  The build compiles
// this file or tablebase/none.cpp, never both.
//
// What the library does and does not do, and what this file does about it:
//   - It prints: tb_init writes "Incomplete tablebase file" on standard
//     output and standard error for a table file whose size is not 16 bytes
//     past a multiple of 64, and the first probe of a table writes
//     "Corrupted table." (wrong magic number), perror texts, or "Could not
//     map ... into memory." and ends the program.  So load() runs the
//     library with both streams on the null device, and only hands it
//     tables whose files passed tablebase/files.h's checks: a refused file
//     that the library still registers is never probed (a probe that could
//     reach its material is answered "not in the tables" here).
//   - Debian builds it with TB_NO_THREADS: a table is mapped at its first
//     probe without a lock, so two threads probing a new table at once race.
//     load() therefore probes one position of every WDL table itself, and
//     after it the probes of the search only read.  DTZ tables are mapped
//     by rankRoot, which runs while no search does.
//   - tb_init may be called again with another path (it unmaps the tables
//     of the last one first), but tb_init("") returns before it clears its
//     count of pieces and its table index, so this file keeps its own and
//     never probes while it has no tables.
#include <tbprobe.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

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

// A position of the material with White to move and no capture for White:
// its WDL probe goes straight to the material's own table.  Placed at random
// from a fixed seed with the library's own attack sets.
bool quietPosition(const Material& m, FathomBoard& f) {
  uint64_t seed = 0x9E3779B97F4A7C15ULL;
  for (const auto& side : m.count)
    for (const uint8_t c : side) seed = seed * 31 + c + 1;
  auto next = [&seed]() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int attempt = 0; attempt < 100000; ++attempt) {
    f = FathomBoard{};
    f.whiteToMove = true;
    uint64_t occupied = 0;
    uint64_t* setOf[Material::types] = {&f.queens, &f.rooks, &f.bishops, &f.knights, &f.pawns};
    auto place = [&](uint64_t& pieces, uint64_t& colour, bool pawn) {
      for (;;) {
        const unsigned square = unsigned(next() % 64);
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
        for (int n = 0; n < m.count[side][t]; ++n) place(*setOf[t], side == 0 ? f.white : f.black, t == 4);
    uint64_t attacked = 0;
    for (uint64_t w = f.white; w; w &= w - 1) {
      const unsigned s = unsigned(lowestSquare(w));
      const uint64_t bit = uint64_t(1) << s;
      if (bit & f.kings) attacked |= tb_king_attacks(s);
      else if (bit & f.queens) attacked |= tb_queen_attacks(s, occupied);
      else if (bit & f.rooks) attacked |= tb_rook_attacks(s, occupied);
      else if (bit & f.bishops) attacked |= tb_bishop_attacks(s, occupied);
      else if (bit & f.knights) attacked |= tb_knight_attacks(s);
      else attacked |= tb_pawn_attacks(s, true);
    }
    if ((attacked & f.black) == 0) return true;
  }
  return false;
}

unsigned probeFathom(const FathomBoard& f) {
  return tb_probe_wdl(f.white, f.black, f.kings, f.queens, f.rooks, f.bishops, f.knights, f.pawns, 0, 0, f.ep,
                      f.whiteToMove);
}

std::string folderNote(const std::string& folder, const char* what) { return "Syzygy folder " + folder + " " + what; }

// The work of load() that runs with the library's output silenced.
struct Loading {
  std::string paths;
  uint64_t mapLimit = 0;
  LoadResult result;

  void run() {
    namespace fs = std::filesystem;
    const char separator = platform::pathListSeparator();
    // The library looks for tables of up to 7 pieces, and in a 32-bit
    // program for those of up to 5.
    const std::vector<std::string> names = tableNames(sizeof(size_t) >= 8 ? 7 : 5);
    const std::set<std::string> fileNames = [&names] {
      std::set<std::string> all;
      for (const std::string& n : names)
        for (int kind = 0; kind < 2; ++kind) all.insert(n + tableSuffix(kind));
      return all;
    }();
    // The library also opens the DTM file of every table it registers (and
    // uses it for nothing the engine asks): it too must be no FIFO.
    auto isDtmName = [&names](const std::string& file) {
      const size_t dot = file.size() >= 5 ? file.size() - 5 : 0;
      return file.compare(dot, std::string::npos, ".rtbm") == 0 &&
             std::find(names.begin(), names.end(), file.substr(0, dot)) != names.end();
    };

    std::vector<std::string> folders;
    for (const std::string& folder : splitPathList(paths, separator)) {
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

    // Each file as the library finds it: in the first folder that has it
    // and lets it be opened.  The library maps every file it probes whole:
    // beyond the mapping limit (a 32-bit program's address space) files
    // are refused, since a mapping that fails ends the program there.
    std::vector<Material> accepted;
    std::vector<Material> withDtz;
    uint64_t mapped = 0;
    int beyondLimit = 0;
    std::string firstBeyond;
    for (const std::string& name : names) {
      Material material;
      parseTableName(name, material);
      for (int kind = 0; kind < 2; ++kind) {
        const std::string file = name + tableSuffix(kind);
        for (const std::string& folder : folders) {
          const std::string path = (fs::path(folder) / file).string();
          const FileCheck check = checkTableFile(path, material, kind);
          if (check.verdict == FileVerdict::absent) continue;
          if (check.verdict == FileVerdict::unreadable) {
            result.notes.push_back("Syzygy table " + path + " refused: " + check.why);
            continue;  // the library tries the next folder too
          }
          std::vector<Material>& refused = kind == wdlKind ? refusedWdl : refusedDtz;
          if (check.verdict != FileVerdict::good) {
            result.notes.push_back("Syzygy table " + path + " refused: " + check.why);
            refused.push_back(material);
          } else if (check.size > mapLimit - mapped) {
            if (beyondLimit++ == 0) firstBeyond = path;
            refused.push_back(material);
          } else {
            mapped += check.size;
            (kind == wdlKind ? accepted : withDtz).push_back(material);
          }
          break;
        }
      }
    }
    if (beyondLimit > 0) {
      char text[160];
      std::snprintf(text, sizeof text, "Syzygy tables: %d files left out beyond the %llu MB of tables this program maps, ",
                    beyondLimit, (unsigned long long)(mapLimit >> 20));
      result.notes.push_back(text + firstBeyond + " the first");
    }

    std::string joined;
    for (const std::string& folder : folders) joined += (joined.empty() ? "" : std::string(1, separator)) + folder;
    tb_init(joined.c_str());
    if (joined.empty()) accepted.clear();

    // Every WDL table mapped now, by a probe of one of its positions.
    for (const Material& m : accepted) {
      FathomBoard f;
      if (!quietPosition(m, f) || probeFathom(f) == TB_RESULT_FAILED) {
        refusedWdl.push_back(m);
        continue;
      }
      ++result.wdlTables;
      largestPieces = std::max(largestPieces, m.pieces());
      if (std::find(withDtz.begin(), withDtz.end(), m) != withDtz.end()) ++result.dtzTables;
    }
    result.largest = largestPieces;
  }
};

void runLoading(void* context) { static_cast<Loading*>(context)->run(); }

}  // namespace

bool supported() { return true; }

LoadResult load(const std::string& paths, uint64_t mapLimit) {
  largestPieces = 0;
  refusedWdl.clear();
  refusedDtz.clear();
  Loading loading;
  loading.paths = paths;
  // A 32-bit program keeps room for its hash table (up to 1 GB) and the rest.
  loading.mapLimit = mapLimit != 0 ? mapLimit : sizeof(void*) >= 8 ? UINT64_MAX : uint64_t(640) << 20;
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

  startGeneration(pos, nullptr, 0, genLegal, stagesAll);
  pos.pinned = computePinned(pos);
  generateAll(pos);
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
