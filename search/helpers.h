#pragma once
// Helper searches: with more than one search thread, each extra thread
// searches the same root with its own copy of the game and its own
// evaluation objects, sharing only the hash tables and the node counter.
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "search/objects.h"

class PawnStructureTable;
class TranspositionTable;
struct Game;

class HelperThreads {
 public:
  // The most search threads: the main search and maxThreads - 1 helpers.
  static constexpr int maxThreads = 256;

  HelperThreads(TranspositionTable& table, PawnStructureTable& pawnTable);
  ~HelperThreads();
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  // Makes the objects of threads - 1 helpers ahead of the first search with
  // them, and releases those of any more; what cannot be made now is made by
  // start.
  void reserve(int threads);
  // Starts threads - 1 helpers (at most maxThreads - 1) on copies of the
  // game.  A helper whose objects or thread cannot be had counts as
  // finished at once: the search runs with fewer helpers.
  void start(int threads, const Game& game);
  // Stops every helper and waits until each has finished.
  void stop();

  // Helpers created by the last start and not yet stopped.
  int active() const;

 private:
  // A helper's objects outlive its search and serve the next one: a game's
  // records take megabytes, and fresh pages for them on every search would
  // cost a move at a fast time control milliseconds.  They are released when
  // fewer helpers are started, and with the helpers.
  struct Slot {
    SearchObjects objects;
    std::thread thread;
    bool running = false;  // started by the last start and not yet stopped
  };
  // Makes slots (and their games) up to `helpers` and drops those beyond;
  // returns how many there are, fewer when memory runs short.
  int makeSlots(int helpers);
  // Sets up the slot's objects for a search of the game; false when they
  // cannot be allocated.
  bool prepareSlot(Slot& slot, int index, const Game& game);
  static int helpersFor(int threads);

  TranspositionTable& table_;
  PawnStructureTable& pawnTable_;
  std::vector<std::unique_ptr<Slot>> slots_;
  int count_ = 0;  // helpers the last start set up
};
