#pragma once
// One search on one thread: iterative deepening over the root search, the
// principal variation search and the quiescence search, with the node
// mechanics, move ordering and the clock they share.
//
// The controller (app/, tools/, search/helpers.*) sees only the public part:
// it sets the shared fields, runs a search and reads the root line.  The
// tests reach the inner parts through SearchProbe (tests/search_probe.h).
#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "search/strength.h"
#include "search/tally.h"

class Eval;
class See;
class Protocol;
class TranspositionTable;

// Nodes entered by all threads together since the last search started.
extern std::atomic<uint64_t> nodeCount;

struct PvRecord {
  uint64_t key;  // boardKey of the position where the move is played
  int32_t depth;
  int32_t score;
  Move move;
};

class alignas(64) Search final : public MoveScorer {
 public:
  static constexpr int onePly = 2;  // depths count half plies
  static constexpr int maxPly = 128;
  static constexpr int maxIterations = 96;
  static constexpr int infinity = 32767;
  // The most lines MultiPV asks for that a search finds.
  static constexpr int maxLines = 8;

  // A main search reports through `protocol`; a helper has none.
  Search(Protocol* protocol, Game& game, Eval& eval, See& see, TranspositionTable& table, bool isHelper);

  // A helper thread's entry: a whole search without a clock.
  virtual void run();
  // Nothing to forget between games: every search starts afresh.
  virtual void newGame();
  // The protocol this search reports through; null for a helper.
  virtual Protocol* getProtocol() { return protocol_; }

  // Runs a whole search from the game's current position (the clock values
  // of "go", in milliseconds); afterwards the root's pvLength and pvLines[0]
  // hold the result.
  void iterate(int wtime, int btime, int movestogo, int winc, int binc, int movetime);

  // Asks the search to end at its next check; callable from another thread.
  void stop() { stopRequested.store(true, std::memory_order_relaxed); }

  // With `helpers` true, starts the shared count of a search before its
  // helpers start (so that the main search does not start it again); with
  // false, once they are gone, a search alone starts it itself again.
  static void shareCount(bool helpers);

  // Shared with the controller (stop, ponder hit) and the helper threads.
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> finished{false};  // set when iterate returns
  uint64_t startTime = 0;             // tick count at which the search's clock started
  uint64_t allottedTime = 0;          // milliseconds the search may run
  int64_t remainingTime = 0;          // the side to move's clock, from "go"
  int64_t increment = 0;              // the side to move's increment, from "go"
  int32_t reportPv = 1;               // 0: the main search prints no line as it improves

  // The tick count at which the "go" that runs this search arrived, set by
  // the controller before it starts the helpers, so that their start counts
  // on the clock; 0: the clock starts with the search.
  uint64_t clockStart = 0;

  // The MultiPV option: the number of best root moves each iteration of the
  // main search finds and reports, 1 to maxLines.
  int32_t multiPv = 1;

  // The playing level (search/strength.h), full strength by default.  Below
  // it the main search spends at most the level's nodes on a move once its
  // first iteration is complete, searches the level's lines and plays one of
  // them chosen within the level's margin with `strengthRandom`.
  StrengthLevel strength;
  StrengthRandom strengthRandom;

  bool isHelper;
  // Which of the helpers' node tallies (0 to 2) a helper counts in, set by
  // its controller before it runs.
  int32_t helperTallyIndex = 0;

  // The result: row 0 is the root line, of pvLineLength[0] records (row p
  // with entry p of pvLineLength: the line found at ply p).
  PvRecord pvLines[maxPly][maxPly];
  int32_t pvLineLength[maxPly];

 private:
  friend struct SearchProbe;  // the tests' view of the inner parts
  struct Aborted {};          // thrown by the node check to end the search

  // What takeScore did with a move's score.
  enum class Taken { none, raisedAlpha, cutOff };  // none: the score is not above alpha

  // Each function's comment, what it returns and assumes, stands at its
  // definition in search.cpp.

  // ---- node mechanics ----
  bool enterChild(Move move, int alpha, int beta);
  void leaveChild();
  void recordLine(Move move, int score, int depth);
  void nodeCheck(uint64_t before, uint64_t after);
  bool clockRuns() const;
  bool clockLimits(int flags) const;
  uint64_t elapsed() const;
  static uint64_t totalNodes();
  uint64_t reportedNodes();
  void handOverCounts();

  // ---- move ordering ----
  // The move scorer of every position this search generates moves for
  // (called by the generator through MoveScorer).
  void scoreMove(MoveEntry& entry) override;
  void rescoreAll(Position& pos);
  void recordHistory(Move move, int depth);
  void recordKiller(Move move, int atPly);

  // ---- the searches and their steps ----
  int rootSearch(int depth, int alpha, int beta);
  bool rootPass(int depth, int alpha, int beta, int& best);
  int pvSearch(int depth, int alpha, int beta);
  bool repeatsEarlier(const Position& node) const;
  bool nullMoveCutsOff(int depth, int alpha, int beta, int& score);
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
  void reportLine(int score, int line = 0);
  void reportLineAt(int depth, int score, int line);

  // ---- iterative deepening and the limits of a "go" ----
  void prepare(int wtime, int btime, int movestogo, int winc, int binc, int movetime);
  void allotTime(int wtime, int btime, int movestogo, int winc, int binc, int movetime);
  int depthLimit() const;
  void storeRootLine();
  // The limits a "go" adds to the clock and the depth (Protocol's go extras
  // and the MultiPV option), taken on by the main search in prepare.
  void takeGoLimits(Position& root);
  void restrictRootMoves(Position& root, const Move* moves, int count);
  bool isExcluded(Move m) const;
  int searchLines(int alpha, int beta);
  void restoreFirstLine();

  // ---- a level below full strength ----
  void keepLine(int line, int score);
  void playChosenLine(Position& root);

  // ---- the node counts ----
  // The shared count is nodeCount.  While several threads search, each
  // counts its nodes in a tally of its own (the helpers 0 to 2, the main
  // search 3) and adds it to nodeCount in batches of 64 nodes, so that the
  // threads do not contend for the counter; a search alone adds each node to
  // nodeCount at once (see search/tally.h).
  static constexpr int mainTallyIndex = 3;     // the main search's tally while helpers run
  uint64_t ownNodes = 0;                       // nodes this search entered itself, counted from 0
  int tallyIndex_ = noTally;                   // the tally this search counts in; noTally: straight into nodeCount
  uint64_t lastReportedNodes_ = 0;             // the count the last info line showed

  // ---- the state every node shares ----
  int32_t ply = 0;             // the current node's distance from the root
  int32_t selDepth = 0;        // the deepest ply entered in this search
  int32_t iterationDepth = 0;  // the depth of the current iteration, in half plies
  int32_t plyLimit = 32;       // a node at ply plyLimit - 1 or deeper returns its static score
  Move killers[3][maxPly];     // per ply, the last three quiet moves that cut off, newest first
  int32_t historyTable[16][64];  // by piece code and destination: how often a move was best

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

  // A level below full strength: the node budget of this search (0: none,
  // the level is full strength) and the lines it found, those of the
  // iteration in progress (keptLines_[fresh_]) and of the last one completed.
  struct KeptLine {
    int32_t score;
    int32_t depth;  // plies
    int32_t length;
    PvRecord moves[maxPly];
  };
  uint64_t budget_ = 0;
  KeptLine keptLines_[2][maxLines];
  int32_t keptCount_[2] = {0, 0};
  int32_t fresh_ = 0;

  // The input and the clock are read when the count passes a multiple of
  // 2^checkShift_: 16384 nodes, 1024 for a short allotment.
  int checkShift_ = 14;
  bool clockGiven_ = false;  // a clock or a movetime limits the search
  Protocol* protocol_;
  Game& game_;
  Eval& eval_;
  Board& board_;
  See& see_;
  Position* current_;  // the current node: game_.cur
  TranspositionTable& table_;
};
