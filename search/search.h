#pragma once
// One search on one thread: iterative deepening over the root search, the
// principal variation search and the quiescence search, with the node
// mechanics, move ordering and the clock they share.
#include <atomic>
#include <cstdint>

#include "board/position.h"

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
  static constexpr int onePly = 2;
  static constexpr int maxPly = 128;
  static constexpr int maxIterations = 96;
  static constexpr int infinity = 32767;

  // A main search reports through `protocol`; a helper has none.
  Search(Protocol* protocol, Game& game, Eval& eval, See& see, TranspositionTable& table, bool isHelper);

  // A helper thread's entry: a whole search without a clock.
  virtual void run();
  virtual void newGame();
  virtual Protocol* getProtocol() { return protocol_; }

  // The move scorer of every position this search generates moves for.
  void scoreMove(MoveEntry& entry) override;

  // Runs a whole search from the game's current position; afterwards the
  // root's pvLength and pvLines[0] hold the result.
  void iterate(int wtime, int btime, int movestogo, int winc, int binc, int movetime);

  // The parts of a search, public for the controller and the tests.
  int rootSearch(int depth, int alpha, int beta);
  int pvSearch(int depth, int alpha, int beta);
  int quiesce(int alpha, int beta, int qdepth);
  bool singularTest(int depth, int margin, Move excluded);
  void prepare(int wtime, int btime, int movestogo, int winc, int binc, int movetime);
  void allotTime(int wtime, int btime, int movestogo, int winc, int binc, int movetime);
  void rescoreAll(Position& pos);
  void recordHistory(Move move, int depth);
  void recordKiller(Move move, int ply);
  bool enterChild(Move move, int alpha, int beta);
  void leaveChild();
  void recordLine(Move move, int score, int depth);

  // The depth of the child just entered with move m, the n-th move of its
  // parent (see the rules in search.cpp).
  int childDepth(Move m, int depth, int n, bool singleReplyExtends, Move singular);
  // The depth of the reply to a null move, and of a late quiet move.
  static int nullMoveDepth(int depth) { return depth - (depth / 16 + 4) * onePly; }
  static int lateMoveDepth(int depth, int n) {
    const int late = (n - 6) / 12;
    return depth - (depth / 16 + 2 + (late > 0 ? late : 0)) * onePly;
  }

  // Milliseconds since the search started, at least 1.
  uint64_t elapsed() const;

  // Shared with the controller (stop, ponder hit) and the helper threads.
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> finished{false};
  uint64_t startTime = 0;
  uint64_t allottedTime = 0;
  int64_t remainingTime = 0;
  int64_t increment = 0;
  int32_t reportPv = 1;

  uint64_t nodes = 0;  // nodes this search entered itself
  // Nodes a thread counts by itself before adding them to the shared count
  // at once: 1 for a search alone (every node is counted as it is entered),
  // more while several threads search, so that they do not contend for the
  // counter at every node.
  uint32_t nodeBatch = 1;
  int32_t ply = 0;
  int32_t selDepth = 0;
  int32_t iterationDepth = 0;
  int32_t plyLimit = 32;
  bool isHelper;

  PvRecord pvLines[maxPly][maxPly];
  int32_t pvLineLength[maxPly];
  Move killers[3][maxPly];
  int32_t historyTable[16][64];

  Game& game() { return game_; }

 private:
  struct Aborted {};

  void nodeCheck(uint64_t before, uint64_t after);
  int searchChild(int depth, int alpha, int beta);
  int searchMove(int n, int d, int depth, int alpha, int beta);
  void setUpNode(Position& node, bool inCheck);
  void reportLine(int score);

  uint32_t pendingNodes_ = 0;
  Protocol* protocol_;
  Game& game_;
  Eval& eval_;
  Board& board_;
  See& see_;
  Position* current_;
  TranspositionTable& table_;
};
