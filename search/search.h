#pragma once
// One search on one thread: iterative deepening over the root search, the
// principal variation search and the quiescence search, with the node
// mechanics, move ordering and the clock they share.
//
// The controller (app/, tools/, search/helpers.*) sees only the public part:
// it runs a search with its limits and reads the result, and may stop it or
// tell it of a ponder hit meanwhile.  The tests reach the inner parts through
// SearchProbe (tests/search_probe.h).
//
// The search's code is spread over the files of this folder by concern:
// search.cpp (node mechanics, the searches, iterative deepening),
// ordering.cpp (move ordering), clock.cpp (time allotment), lines.cpp (the
// limits of a "go" and MultiPV's root lines) and nodes.cpp (node counts and
// the "info" lines); internal.h holds what they share.
#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "movegen/movegen.h"
#include "nnue/accumulator.h"
#include "search/limits.h"
#include "search/shared.h"
#include "search/tally.h"

class Eval;
class See;
class SearchReporter;
struct SearchInfo;
class TranspositionTable;
namespace tablebase {
struct RootRanking;
}

class alignas(64) Search final : public MoveScorer {
 public:
  static constexpr int onePly = 2;  // depths count half plies
  static constexpr int maxPly = maxSearchPly;
  static constexpr int maxIterations = 96;
  static constexpr int infinity = 32767;
  static constexpr int maxLines = maxSearchLines;
  // The helper index of the main search.
  static constexpr int mainSearch = -1;

  // A search of `game`: the main search (helperIndex mainSearch), or helper
  // helperIndex (0, 1, ...) of the helpers that share `shared`, where it is
  // thread helperIndex + 1.
  Search(Game& game, Eval& eval, See& see, TranspositionTable& table, int helperIndex = mainSearch,
         SharedSearchState* shared = nullptr);

  // A helper thread's entry: a whole search without a clock, within the
  // limits of `limits` that helpers heed (the endgame tables').
  void run(const SearchLimits& limits);

  // Runs a whole search from the game's current position within `limits`;
  // a main search reports through `reporter` (null: it reports nothing and
  // reads no input).  `rootTables` is the endgame tables' ranking of the root
  // when they rank it (tablebase::rankRoot, null: none; a helper takes none):
  // the main search then plays one of the moves that keep the best result,
  // the quickest of them unless it finds a mate with another, and MultiPV
  // shows every move, the tables' best first.  The ranking must live until
  // the search returns; the result lives until the next search.
  const SearchResult& iterate(const SearchLimits& limits, SearchReporter* reporter,
                              const tablebase::RootRanking* rootTables = nullptr);

  // Asks the search to end at its next check; callable from another thread.
  void stop() { stopRequested.store(true, std::memory_order_relaxed); }
  // "ponderhit": the search goes on as a timed one.  With a fixed time per
  // move the clock starts again; otherwise, with enough time on the clock or
  // an increment, the allotment grows by the time spent pondering, up to
  // half as much again.
  void ponderHit();

  // Whether the main search prints its lines as they improve (on by
  // default); the time-to-depth benchmark turns them off.
  bool reportsLines() const { return reportPv != 0; }
  void reportLines(bool on) { reportPv = on ? 1 : 0; }

  // The main search searches beside the helpers that share `shared` from its
  // next iterate on, as thread 0 of them; null: alone.  Only while no search
  // runs.
  void shareWith(SharedSearchState* shared);

 private:
  friend struct SearchProbe;  // the tests' view of the inner parts
  struct Aborted {};          // thrown by the node check to end the search

  // What takeScore did with a move's score.
  enum class Taken { none, raisedAlpha, cutOff };  // none: the score is not above alpha

  // Each function's comment, what it returns and assumes, stands at its
  // definition.

  // ---- node mechanics (search.cpp) ----
  int staticScore(int alpha, int beta);
  bool enterChild(Move move, int alpha, int beta);
  void leaveChild();
  void recordLine(Move move, int score, int depth);
  void nodeCheck();

  // ---- the clock (clock.cpp) ----
  void allotTime(const SearchLimits& limits);
  bool clockRuns() const;
  bool clockLimits(int flags) const;
  bool outOfTime() const;
  uint64_t elapsed() const;

  // ---- node counts and reports (nodes.cpp) ----
  void startCounts();
  void endCounts();
  void reportProgressOnce();
  SearchInfo info();
  void reportProgress();
  void reportCurrentMove(Move m, int n);
  void reportLine(int score, int line = 0, int depth = 0);
  bool lineEndsInDraw();

  // ---- move ordering (ordering.cpp) ----
  // The move scorer of every position this search generates moves for
  // (called by the generator through MoveScorer).
  void scoreMove(MoveEntry& entry) override;
  bool settleScore(MoveEntry& entry) override;
  void rescoreAll(Position& pos);
  void recordHistory(Move move, int depth);
  void recordKiller(Move move, int atPly);

  // ---- the searches and their steps (search.cpp) ----
  int rootSearch(int depth, int alpha, int beta);
  bool rootPass(int depth, int alpha, int beta, int& best);
  int pvSearch(int depth, int alpha, int beta);
  bool exactCutOff(const Position& node) const;
  int fiftyMoveScore();
  bool nullMoveCutsOff(int depth, int alpha, int beta, int& score);
  static bool reachedByZeroingMove(const Position& node);
  bool tablesDecide(int depth, int alpha, int beta, int& score);
  bool razors(int depth, int alpha, int beta, int& score);
  Move singularMove(int depth);
  bool singularTest(int depth, int margin, Move excluded);
  void deepenForHashMove(int depth, int alpha, int beta, bool pv);
  int moveLoop(int depth, int alpha, int beta, bool pv, Move singular);
  int quiesce(int alpha, int beta, int qdepth);
  void setUpNode(Position& node, bool inCheck);
  int childDepth(Move m, int depth, int n, bool singleReplyExtends, Move singular);
  // The depth of the reply to a null move from a node at `depth`.
  static int nullMoveDepth(int depth) { return depth - (depth / 16 + 4) * onePly; }
  // The depth of the n-th move of a node at `depth` when it is reduced.
  static int lateMoveDepth(int depth, int n) {
    const int late = (n - 6) / 12;
    return depth - (depth / 16 + 2 + (late > 0 ? late : 0)) * onePly;
  }
  bool isFutile(int d, int depth, int alpha, int& estimate) const;
  int searchChild(int depth, int alpha, int beta);
  int searchMove(int n, int d, int depth, int alpha, int beta);
  Taken takeScore(Move m, int score, int depth, int& best, Move& bestMove, int& alpha, int beta);
  int recordBest(Move bestMove, int best, int beta, int depth);

  // ---- iterative deepening (search.cpp) ----
  void prepare(const SearchLimits& limits, SearchReporter* reporter, const tablebase::RootRanking* rootTables);
  void followMainIteration();
  bool lastIteration(const Position& root, int score) const;
  void takeResult(const Position& root);
  int depthLimit() const;

  // ---- the limits of a "go" and the root lines (lines.cpp) ----
  void storeRootLine();
  // The limits a "go" adds to the clock and the depth (the go extras and the
  // MultiPV option), taken on by the main search in prepare.
  void takeGoLimits(Position& root);
  void restrictRootMoves(Position& root, const Move* moves, int count);
  void arrangeTableRoot(Position& root, bool everyMove, bool mateChecks);
  void chooseTableTier();
  // What a root pass does with a move when the tables rank the root.
  enum class TableChoice { search, mateOnly, leave };
  TableChoice tableChoice(Move m) const;
  int tableWdl(Move m) const;
  int reportedScore(int score) const;
  bool isExcluded(Move m) const;
  int searchLines(int alpha, int beta);
  void restoreFirstLine();
  // ---- a level below full strength (lines.cpp) ----
  bool budgetSpent();
  void keepLine(int line, int score);
  void playChosenLine(Position& root);

  // ---- what the controller and the helper threads share with the search ----
  std::atomic<bool> stopRequested{false};
  const bool isHelper;
  // The thread this search is among the threads that share shared_: 0 for
  // the main search, helper i's i + 1.
  const int32_t threadIndex_;
  // What the threads of the search share while helpers run (null: alone).
  SharedSearchState* shared_;

  // ---- the limits and the clock of this search ----
  SearchLimits limits_;                 // as given to iterate (none for a helper)
  SearchReporter* reporter_ = nullptr;  // null for a helper
  int32_t reportPv = 1;                 // 0: the main search prints no line as it improves
  uint64_t startTime = 0;               // tick count at which the search's clock started
  uint64_t allottedTime = 0;            // milliseconds the search may run
  int64_t remainingTime = 0;            // the side to move's clock, from "go"
  int64_t increment = 0;                // the side to move's increment, from "go"

  // The result: row 0 of pvLines is the root line, of pvLineLength[0]
  // records (row p with entry p of pvLineLength: the line found at ply p).
  PvRecord pvLines[maxPly][maxPly];
  int32_t pvLineLength[maxPly];
  bool busy_[maxPly] = {};  // per ply: another thread searches the node too (only while helpers run)
  SearchResult result_;  // the root line when iterate returned

  // ---- the node counts ----
  // Each thread counts in counters of its own: a search alone in ownCounters_,
  // one beside helpers in its thread's counters of shared_; the totals add
  // them up when they are asked for.
  ThreadCounters ownCounters_;
  ThreadCounters* counters_ = &ownCounters_;
  // The table's fill tally of this thread (noTally: a search alone).
  int32_t fillTally_ = noTally;
  // Whether helpers search beside this search (the threads share out their work).
  bool sharesWork() const { return shared_ != nullptr; }
  uint64_t totalNodes() const;
  uint64_t totalTbHits() const;
  // The marks of the nodes that threads search now, at a node of this ply
  // (null: none are kept, alone or deeper than the plies marked).
  MarkTable<SharedSearchState::nodeMarkSlots>* nodeMarks() const;
  uint64_t lastProgress_ = 0;  // the total at the last periodic check (the progress lines)

  // ---- the state every node shares ----
  int32_t ply = 0;             // the current node's distance from the root
  int32_t selDepth = 0;        // the deepest ply entered in this search
  int32_t iterationDepth = 0;  // the depth of the current iteration, in half plies
  int32_t plyLimit = 32;       // a node at ply plyLimit - 1 or deeper returns its static score
  Move killers[3][maxPly];     // per ply, the last three quiet moves that cut off, newest first
  int32_t historyTable[16][64];  // by piece code and destination: how often a move was best

  // The endgame tables as this search probes them (limits.h: TableProbing's
  // pieces and depth); a result of at most tableDraws_ in size (tablebase::Wdl)
  // counts as a draw: 1 when the fifty-move rule counts, else 0.
  int32_t tablePieces_ = 0;
  int32_t tableDepth_ = 2;
  int32_t tableDraws_ = 1;

  // The endgame tables' ranking of the root (null: none, and always for a
  // helper), and the root moves the search considers as it gives them, best
  // first: each with its tier (the moves of a tier are alike to the tables:
  // one rank and, but for "go mate", as soon to the next capture or pawn
  // move) and its group (one rank).  A root pass searches the moves of the
  // current tier, and the later ones of its group, when that is a win, for a
  // mate only.
  struct TableRootMove {
    Move move;
    int16_t tier;
    int16_t group;
    int16_t wdl;  // tablebase::Wdl
  };
  const tablebase::RootRanking* rootTables_ = nullptr;
  TableRootMove tableMoves_[maxMoves];
  int32_t tableMoveCount_ = 0;   // 0: the tables do not rank the root
  int32_t tableTier_ = 0;        // the tier the root passes search now
  int32_t firstTierCount_ = 0;   // the moves of the first tier
  bool tableMateChecks_ = false;  // the later moves of a winning tier's group are searched for a mate
  Move tableFallback_ = 0;       // the tables' best move, played when the search stopped before finding one
  uint64_t rootTableHits_ = 0;   // the probes that ranked the root

  // The go limits in force (none for a helper).
  uint64_t nodeLimit_ = UINT64_MAX;  // the search ends when the count reaches it
  int32_t mateScore_ = infinity + 1;  // an iteration scoring at least this ends the search
  bool multiLine_ = false;             // MultiPV above 1: lines are searched and reported one by one
  int32_t lines_ = 1;                  // lines per iteration: MultiPV, at most the root moves
  int32_t excludedCount_ = 0;          // root moves the root search leaves out: the lines found before
  Move excluded_[maxLines];
  int32_t lineScore_[maxLines];  // each line's score in the last iteration
  PvRecord firstLine_[maxPly];   // the last first line completed, kept while the others are searched
  int32_t firstLineLength_ = 0;

  // A level below full strength (none for a helper): the node budget of this
  // search (0: none, full strength), its random numbers, and the lines it
  // found, those of the iteration in progress (keptLines_[fresh_]) and those
  // of the last one completed.
  struct KeptLine {
    int32_t score;
    int32_t depth;  // plies
    int32_t length;
    PvRecord moves[maxPly];
  };
  uint64_t budget_ = 0;
  StrengthRandom random_;
  KeptLine keptLines_[2][strength::maxLines];
  int32_t keptCount_[2] = {0, 0};
  int32_t fresh_ = 0;

  // The input and the clock are read when the count passes a multiple of
  // 2^checkShift_: 16384 nodes, 1024 for a short allotment.
  int checkShift_ = 14;
  bool clockGiven_ = false;  // a clock or a movetime limits the search
  // The network that evaluates this search's nodes (null: the evaluation
  // does), and its accumulators for the line from the root to the current
  // node, a record a ply.
  const nnue::Network* network_ = nullptr;
  nnue::AccumulatorStack accumulators_;
  static_assert(nnue::AccumulatorStack::maxPlies >= maxPly, "a record for every ply a search enters");

  Game& game_;
  Eval& eval_;
  Board& board_;
  See& see_;
  Position* current_;  // the current node: game_.cur
  TranspositionTable& table_;
};
