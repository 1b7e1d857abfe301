#pragma once
// Helper searches: with more than one search thread, each extra thread
// searches the same root with its own copy of the game and its own
// evaluation objects, sharing only the hash tables and the node counter.
#include <cstdint>
#include <memory>
#include <thread>

class Eval;
class PawnStructureTable;
class See;
class Search;
class TranspositionTable;
struct Game;

class HelperThreads {
 public:
  static constexpr int maxHelpers = 3;
  // The node batch of every search while helpers run (see Search::nodeBatch),
  // also the table's fill batch then.
  static constexpr uint32_t sharedNodeBatch = 64;

  HelperThreads(TranspositionTable& table, PawnStructureTable& pawnTable);
  ~HelperThreads();
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  // Creates and starts threads - 1 helpers (at most three) on copies of the
  // game.  A helper that cannot be created counts as finished at once.
  void start(int threads, const Game& game);
  // Stops every helper, waits until each has finished and releases it.
  void stop();

  // Helpers created by the last start and not yet stopped.
  int active() const;

 private:
  struct Slot {
    std::unique_ptr<Game> game;
    std::unique_ptr<See> see;
    std::unique_ptr<Eval> eval;
    std::unique_ptr<Search> search;
    std::thread thread;
  };

  TranspositionTable& table_;
  PawnStructureTable& pawnTable_;
  Slot slots_[maxHelpers];
  int count_ = 0;
};
