#pragma once
// What the threads of one search share besides the hash tables: each
// thread's counters (summed when a total is asked for), the marks threads set
// at the root moves and at the nodes of the first plies they search, and the
// depth of the main search's current iteration.  The helper threads own one
// (search/helpers.h) and hand it to each of their searches and to the main
// search they search beside; a search alone has none.
#include <atomic>
#include <cstdint>

// What one thread counts.  Only its own thread adds to them (a load and a
// store, no atomic addition); any thread may read them.
struct alignas(64) ThreadCounters {
  std::atomic<uint64_t> nodes{0};   // nodes entered in this search
  std::atomic<uint64_t> tbHits{0};  // tablebase probes that found a result

  static void add(std::atomic<uint64_t>& counter) {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  void clear() {
    nodes.store(0, std::memory_order_relaxed);
    tbHits.store(0, std::memory_order_relaxed);
  }
};

// A lossy table of marks, one 64-bit key a slot, by the key's low bits: a key
// marks over whatever its slot held.
template <int Slots>
class MarkTable {
  static_assert((Slots & (Slots - 1)) == 0, "a power of two of slots");

 public:
  bool holds(uint64_t key) const { return slot(key).load(std::memory_order_relaxed) == key; }
  void set(uint64_t key) { slot(key).store(key, std::memory_order_relaxed); }
  // Clears the mark of `key`, unless another key has marked over it.
  void clear(uint64_t key) {
    uint64_t expected = key;
    slot(key).compare_exchange_strong(expected, 0, std::memory_order_relaxed);
  }

 private:
  std::atomic<uint64_t>& slot(uint64_t key) const { return marks_[key & (Slots - 1)]; }
  mutable std::atomic<uint64_t> marks_[Slots] = {};
};

class SharedSearchState {
 public:
  // The most threads of one search: the main search (thread 0) and
  // maxThreads - 1 helpers (thread i + 1 is helper i).
  static constexpr int maxThreads = 256;
  // Slots of the mark tables.
  static constexpr int rootMarkSlots = 1024;
  static constexpr int nodeMarkSlots = 4096;

  // Makes the state of a search by `threads` threads: their counters
  // empty, no iteration yet.  Only while none of them searches.
  void start(int threads) {
    threads_ = threads;
    for (int i = 0; i < threads; ++i) counters_[i].clear();
    mainIteration.store(0, std::memory_order_relaxed);
  }
  int threads() const { return threads_; }
  ThreadCounters& counters(int thread) { return counters_[thread]; }

  // The totals of the search's threads.
  uint64_t nodes() const { return total(&ThreadCounters::nodes); }
  uint64_t tbHits() const { return total(&ThreadCounters::tbHits); }

  // The root moves that threads search now, and the nodes of the first plies
  // (search.cpp: RootMark, NodeMark).
  MarkTable<rootMarkSlots> rootMarks;
  MarkTable<nodeMarkSlots> nodeMarks;
  // The depth of the main search's current iteration (0 before its first),
  // in half plies: helpers iterate a ply beyond it.
  std::atomic<int32_t> mainIteration{0};

 private:
  uint64_t total(std::atomic<uint64_t> ThreadCounters::*counter) const {
    uint64_t n = 0;
    for (int i = 0; i < threads_; ++i) n += (counters_[i].*counter).load(std::memory_order_relaxed);
    return n;
  }

  ThreadCounters counters_[maxThreads];
  int threads_ = 0;
};
