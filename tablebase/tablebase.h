#pragma once
// Syzygy endgame tables: the tables of a path list loaded, the WDL probe the
// search makes at its nodes, and the ranking of the root moves.
//
// The build gives the program one of two implementations: tablebase/fathom.cpp
// probes through the Fathom library, tablebase/none.cpp is a program without
// tablebase support (supported() is false, load finds nothing, no position is
// in the tables).  tablebase/files.h checks the table files for both.
//
// Use:
//   - load() only while no search runs; it replaces the tables loaded before
//     (an empty list unloads them).  Its result is what a caller shows: a
//     summary line and a note for every folder or file it left out.  After
//     it, no probe maps a file.
//   - probeWdl() from any number of search threads at once: it allocates
//     nothing, takes no lock, and returns at once for a position that is not
//     in the tables (castling rights, a fifty-move counter above 0, more
//     pieces than largest()).
//   - rankRoot() only while no search runs, before the search starts, on the
//     root position.
#include <cstdint>
#include <string>
#include <vector>

#include "board/position.h"

namespace tablebase {

// Results from the side to move's point of view.  A cursed win is a win that
// the fifty-move rule turns into a draw, a blessed loss a loss it saves.
enum Wdl : int { loss = -2, blessedLoss = -1, draw = 0, cursedWin = 1, win = 2 };
// probeWdl's answer for a position the tables do not give.
constexpr int noResult = 3;

// "loss", "blessed loss", "draw", "cursed win", "win".
const char* wdlName(int wdl);

// False in a program built without tablebase support.
bool supported();

struct LoadResult {
  int wdlTables = 0;  // WDL tables accepted
  int dtzTables = 0;  // DTZ tables accepted
  int largest = 0;    // the most pieces the accepted WDL tables cover; 0 with none
  // One line for each folder left out (missing, unreadable, holding no table
  // or something else under a table's name) and each table file refused
  // (empty, cut short, padded, of another format, damaged header, or one
  // that cannot be mapped), naming it; one for the files beyond the budget.
  std::vector<std::string> notes;
  // "Syzygy tables: 35 WDL and 35 DTZ of up to 4 pieces", "Syzygy tables:
  // none", or that the program has no tablebase support.
  std::string summary;
};

// The address space the tables may take.  The library maps each table file
// whole and keeps it mapped, and the load has it map every file it takes, so
// the files must fit in the address space beside the hash table and the rest
// of the program.  The load takes at most mapBudget(room) bytes of files.
struct MapRoom {
  uint64_t hashBytes = 0;         // the hash table's present size
  uint64_t largestHashBytes = 0;  // the largest the Hash option can make it in this program
  uint64_t addressSpace = 0;      // the address space left; 0: platform::addressSpaceLeft()
  uint64_t limit = UINT64_MAX;    // a limit of the caller's own
};

// What stays free of tables for the rest of the program: its threads'
// stacks, the book, the libraries' own memory.
constexpr uint64_t mapReserve = uint64_t(256) << 20;

// The bytes of table files the load may take: the address space left, less
// the room the hash table may still grow into (largestHashBytes - hashBytes:
// in a 32-bit program up to 1 GB, a sliver of a 64-bit one's space), less
// mapReserve; at most `limit`.  An address space the system gives no bound
// for (a 64-bit POSIX program) leaves `limit` alone.
uint64_t mapBudget(const MapRoom& room);

// Loads the tables of the folders in `paths`, separated by
// platform::pathListSeparator() (':' or ';'); "" or "<empty>" means none.
// A folder that does not exist or holds no table is noted and the others
// are used.  Of the files that pass their checks the smaller ones are taken
// first, within mapBudget(room) bytes, a DTZ file only with its WDL file (a
// DTZ file's size counts as its WDL file's when that is larger, so that it
// comes after it); the files beyond are left out with one note.  Every
// file taken is mapped now (see fathom.cpp), once the load has mapped it
// itself: a file that cannot be mapped is refused with a note, so that a
// mapping of the library, which would end the program when it failed,
// never fails.
LoadResult load(const std::string& paths, const MapRoom& room = {});

// The most pieces (kings included) of the loaded tables; 0 with none loaded.
int largest();

// The WDL value of the position (Wdl), or noResult when the tables do not
// give it: no tables, more pieces than largest(), castling rights, a
// fifty-move counter other than 0 (the tables' WDL holds for a counter of 0
// only), or a table it needs was refused or is missing.  `pos` is a record of
// a game (its board is read).
int probeWdl(const Position& pos);

// Whether a ranking counts the fifty-move rule: a win that comes too late
// for it is then ranked as the draw it is (a cursed win), a loss it saves as
// a blessed loss.
enum class FiftyMoveRule { counts, ignored };

// Why a root position is not ranked.
enum class NotRanked {
  no,             // it is ranked
  noSupport,      // a program built without tablebase support
  noTables,       // no tables loaded
  castling,       // castling rights (in standard chess or Chess960)
  tooManyPieces,  // more pieces than largest()
  missingTable,   // a table it needs is missing or was refused
};

// A root move with its rank: a higher rank is a better result for the side
// to move (the library's scale: 1000 a win within the fifty-move rule, 0 a
// draw, -1000 a loss, values between for results the rule decides, the
// further from 0 the nearer the move comes to a win or a loss).
struct RootMove {
  Move move;
  int rank;
  // The result the move keeps for the side to move (Wdl), the rule counted
  // as the ranking counts it.
  int wdl;
  // How soon the move comes to the next capture or pawn move: of two wins of
  // one rank, the sooner one has the higher `soon` (the library's ranking of
  // a root whose position has occurred before); the rank itself for every
  // other move and whenever the DTZ tables did not rank the root.
  int soon;
};

struct RootRanking {
  NotRanked notRanked = NotRanked::no;  // why rankRoot returned false
  int wdl = draw;     // the root's result (Wdl), the fifty-move counter counted
  int dtz = -1;       // plies to the next capture or pawn move with best play; -1 when unknown
  bool byDtz = false;  // ranked with the DTZ tables (false: with the WDL tables alone)
  int count = 0;      // the legal moves, all ranked, best first: by rank, then the sooner first
  // moves[0..keep): the moves that keep the best result, those of the best
  // rank: the console's "best moves", the moves a search of the root plays
  // from.  In a won position they are the wins within the fifty-move rule,
  // in a drawn one the drawing moves, never a losing one.
  int keep = 0;
  // moves[0..quickest), quickest <= keep: of those, the ones that come
  // soonest to the next capture or pawn move (those of the best `soon`); all
  // of them unless the root is a win ranked by the DTZ tables.  A search
  // plays one of these unless it finds a mate with another kept move ("go
  // mate" looks among them all).
  int quickest = 0;
  RootMove moves[maxMoves];
};

// Ranks the legal moves of the root position `pos` (its fifty-move counter
// counts, as `rule` says) with the DTZ tables, with the WDL tables when a DTZ
// table is missing or was refused, best first, and marks the moves that keep
// the best result and the quickest of them.  A position without a legal move
// has count 0, dtz 0 and is a loss (checkmate) or a draw (stalemate).  False,
// with the reason in `out.notRanked` and the rest of `out` unchanged, when
// the position is not in the tables (castling rights, Chess960 or not, are
// never probed).  The generation state of `pos` is overwritten.
bool rankRoot(Position& pos, FiftyMoveRule rule, RootRanking& out);

}  // namespace tablebase
