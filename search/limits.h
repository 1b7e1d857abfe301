#pragma once
// What a search is given and what it gives back: the limits of one search
// (the values of a "go" and the options that shape it) and its result, the
// root line.  Plain records: the protocol fills the limits, the controller
// adds its options, the search reads them and returns the result.
#include <cstdint>

#include "board/position.h"
#include "search/strength.h"

namespace nnue {
struct Network;
}

// Bits of SearchLimits::flags.
constexpr int goMoveTime = 1;  // "movetime": a fixed time per move
constexpr int goDepth = 2;     // "depth": a fixed depth
constexpr int goInfinite = 4;  // "infinite": until "stop"
constexpr int goPonder = 8;    // "ponder": until "stop" or "ponderhit"
constexpr int goNodes = 16;        // "nodes": a node count
constexpr int goMate = 32;         // "mate": a mate in so many moves
constexpr int goSearchMoves = 64;  // "searchmoves": the root moves to consider

// The most plies from the root a search enters.
constexpr int maxSearchPly = 128;
// The most lines MultiPV asks for that a search finds: as many as a position
// has moves.
constexpr int maxSearchLines = maxMoves;

// Scores are centipawns from the side to move's view, within plus or minus
// scoreInfinity.  A mate n plies from the root scores mateIn(n) for the side
// that gives it and matedIn(n) for the side that is mated.
constexpr int scoreInfinity = 32767;
constexpr int mateIn(int plies) { return scoreInfinity - plies; }
constexpr int matedIn(int plies) { return plies - scoreInfinity; }
// A position the endgame tables decide scores in a band of its own, above
// every evaluation and below every mate score: a win n plies from the root
// tableWinIn(n), a loss tableLossIn(n).  Every score of magnitude tableBound
// or more is a table or a mate score.
constexpr int tableWinIn(int plies) { return mateIn(maxSearchPly) - 1 - plies; }
constexpr int tableLossIn(int plies) { return -tableWinIn(plies); }
constexpr int tableBound = tableWinIn(maxSearchPly);

// The endgame tables, while some are loaded (tablebase/tablebase.h): the
// positions of at most `pieces` pieces (0: none) with at least `depth` half
// plies left are probed; with `rule50` a win or a loss the fifty-move rule
// spoils counts as a draw.
struct TableProbing {
  int32_t pieces = 0;
  int32_t depth = 2;
  bool rule50 = true;
};

struct SearchLimits {
  int32_t flags = 0;  // the go* bits above

  // The clock values of "go" in milliseconds (movestogo a count); 0 when not given.
  int32_t wtime = 0;
  int32_t btime = 0;
  int32_t movestogo = 0;
  int32_t winc = 0;
  int32_t binc = 0;
  int32_t movetime = 0;

  // The values of the other limits, each in force while its bit is set.
  int32_t depth = 0;          // goDepth: plies (below 1 counts as 1)
  uint64_t nodes = 0;         // goNodes: nodes, at least 1
  int32_t mate = 0;           // goMate: moves, at least 1
  int32_t searchMoveCount = 0;  // goSearchMoves: the moves named that the position has (pseudo-legal)
  Move searchMoves[maxMoves] = {};

  // Set by the controller from its options.
  int32_t multiPv = 1;  // lines each iteration finds and reports, 1 to maxSearchLines
  bool showWdl = false;  // the lines with a score carry win/draw/loss shares
  // The network that evaluates positions (nnue/), every thread's; null: the
  // evaluation of eval/ does.
  const nnue::Network* network = nullptr;

  // How every thread probes the endgame tables (helpers get the same).  The
  // tables' ranking of the root is not a limit: the controller hands it to
  // the main search beside the limits (Search::iterate).
  TableProbing tables;
  // The playing level (search/strength.h), full strength by default, and the
  // seed of the random numbers its choices take in this search.
  StrengthLevel strength;
  uint64_t strengthSeed = 0;

  // The tick count at which the "go" arrived, so that what the controller
  // does before the search (starting its helpers) counts on the clock; 0: the
  // clock starts with the search.
  uint64_t startTime = 0;

  bool has(int flag) const { return (flags & flag) != 0; }
};

// One move of a principal-variation line.
struct PvRecord {
  uint64_t key;  // boardKey of the position where the move is played
  int32_t depth;
  int32_t score;
  Move move;
};

// What a search found: the root line of the last iteration that found one.
struct SearchResult {
  int32_t length = 0;  // moves in `line`; 0: none (no legal move, or stopped before the first)
  PvRecord line[maxSearchPly] = {};
  Move best = 0;  // the line's first move; without a line, the root's first legal move (0: none)
  uint64_t nodes = 0;  // the nodes of all threads when the search ended, the root included

  // The expected reply, 0 when the line has none.
  Move ponder() const { return length >= 2 ? line[1].move : 0; }
};
