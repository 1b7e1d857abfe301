#pragma once
// Helper searches: with more than one search thread, each extra thread
// searches the same root with its own copy of the game and its own
// evaluation objects, sharing only the hash tables and the node counter.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "search/limits.h"
#include "search/objects.h"
#include "search/shared.h"

class PawnStructureTable;
class Search;
class TranspositionTable;
struct Game;

class HelperThreads {
 public:
  // The most search threads: the main search and maxThreads - 1 helpers.
  static constexpr int maxThreads = SharedSearchState::maxThreads;

  HelperThreads(TranspositionTable& table, PawnStructureTable& pawnTable);
  ~HelperThreads();
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  // Makes the threads and objects of threads - 1 helpers ahead of the first
  // search with them, and ends those of any more; what cannot be made now is
  // made by start.
  void reserve(int threads);
  // Starts threads - 1 helpers (at most maxThreads - 1) on copies of the
  // game, beside `main`, the main search of it, which then shares their
  // state until stop.  A helper whose objects or thread cannot be had counts
  // as finished at once: the search runs with fewer helpers.  Each search
  // with helpers is a new generation of the table, begun here before any
  // helper searches.
  // The helpers heed the endgame tables' settings of `limits` (those of the
  // main search) and evaluate with its network.
  void start(int threads, const Game& game, Search& main, const SearchLimits& limits = SearchLimits{});
  // Stops every helper and waits until each has finished; the main search
  // searches alone again.
  void stop();

  // Helpers started by the last start and not yet stopped.
  int active() const;

 private:
  // A helper is a thread that waits for searches, one after another, with
  // objects of its own that serve them all: a game's records take
  // megabytes, and fresh pages and a fresh thread for every search would
  // cost a move at a fast time control milliseconds.  Each helper sets up
  // its own objects for a search (from the copy of the game that start
  // makes), so that the helpers do it side by side while the main search
  // runs.  Threads and objects end when fewer helpers are asked for, and
  // with the helpers.
  struct Slot {
    SearchObjects objects;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;  // the helper waits here for a search or the end
    std::condition_variable idle;  // stop waits here for the search to end
    // Guarded by mutex.
    bool asked = false;      // a search is asked for and not yet taken up
    bool busy = false;       // from the request to the end of the search
    bool stopping = false;   // the search is to end (or not to begin)
    bool searching = false;  // the search object is made and runs
    bool ending = false;     // the thread is to end
    bool running = false;    // started by the last start (only the controller's thread reads and writes it)
  };
  // Makes slots (and their threads) up to `helpers` and ends those beyond;
  // returns how many there are, fewer when memory or threads run short.
  int makeSlots(int helpers);
  // Ends the slot's thread and waits for it.
  static void endThread(Slot& slot);
  // The helper thread of slot `index`: searches when asked until it is ended.
  void serve(Slot& slot, int index);
  // Sets up the slot's objects for a search of the root copy; false when
  // they cannot be allocated.
  bool prepareSlot(Slot& slot, int index);
  static int helpersFor(int threads);

  TranspositionTable& table_;
  PawnStructureTable& pawnTable_;
  std::unique_ptr<Game> root_;  // the game as start found it: what every helper copies
  // What the threads of a search share: the counters, the marks.
  std::unique_ptr<SharedSearchState> shared_ = std::make_unique<SharedSearchState>();
  Search* main_ = nullptr;  // the main search beside the helpers, from start to stop
  SearchLimits limits_;     // what the helpers' searches heed, set by start
  std::vector<std::unique_ptr<Slot>> slots_;
  int count_ = 0;  // helpers the last start asked to search
};
