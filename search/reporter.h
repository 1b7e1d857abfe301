#pragma once
// How a main search speaks to the outside while it runs: its "info" lines,
// the root move it is on, the best move once the controller has it, and the
// poll of the input through which "stop" and "ponderhit" reach it.  The UCI
// protocol implements it; a helper search has none.
#include <cstdint>

#include "board/types.h"

// The figures every "info" line carries.
struct SearchInfo {
  int32_t depth;     // the iteration's depth in plies
  int32_t selDepth;  // the deepest ply entered
  uint64_t nodes;    // nodes of all threads
  uint64_t nps;      // nodes per second
  uint64_t time;     // milliseconds since the search started
  int32_t hashfull;  // per mille of the transposition table
  // Endgame table probes that found a result, all threads together; shown
  // while tables are loaded.
  bool tablesLoaded = false;
  uint64_t tbHits = 0;
  // Win, draw and loss shares out of 1000 for the side to move, on the lines
  // with a score when asked for (SearchLimits::showWdl).
  bool hasWdl = false;
  int32_t wdl[3] = {0, 0, 0};
};

class SearchReporter {
 public:
  // Reads the input waiting, without blocking; a "stop" or "ponderhit" in it
  // reaches the search through its controller.
  virtual void pollInput() = 0;
  // A progress line, without a score.
  virtual void info(const SearchInfo& info) = 0;
  // The root line with its score; `line` is its number when the search
  // reports several (MultiPV), 0 otherwise.  `pv` is the moves as text.
  virtual void infoPv(const SearchInfo& info, int line, int score, const char* pv) = 0;
  // The root move being searched and its place (from 1) in the root's list.
  virtual void currentMove(Move move, int number) = 0;
  // The answer to the search: the best move and the expected reply (null: none).
  virtual void bestMove(const char* best, const char* ponder) = 0;

 protected:
  ~SearchReporter() = default;
};
