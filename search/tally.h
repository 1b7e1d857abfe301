#pragma once
// A count that the search threads add to together (the nodes entered, the
// table slots filled).  A thread alone adds to the shared count at once.
// While several search, each adds to a tally of its own, on a cache line of
// its own, and moves it to the shared count whenever it reaches Batch, so that
// the threads do not contend for the shared count; a thread hands what its
// tally holds over when its search ends.  Only its own thread writes a tally.
// There are as many tallies as threads search at once: room for them is made
// before the threads start (reserve), never while they count.
#include <atomic>
#include <memory>
#include <new>

// The tally of a thread that adds to the shared count at once.
inline constexpr int noTally = -1;

template <typename T, T Batch>
class ThreadTallies {
 public:
  explicit ThreadTallies(std::atomic<T>& shared) : shared_(shared) {}

  // Makes room for `count` tallies, all empty, keeping the room there is when
  // it is enough; false, with the room as it was, when the memory cannot be
  // had.  Only while no thread counts.
  bool reserve(int count) {
    if (count <= count_) return true;
    Tally* fresh = new (std::nothrow) Tally[size_t(count)];
    if (fresh == nullptr) return false;
    tallies_.reset(fresh);
    count_ = count;
    return true;
  }
  // The number of tallies there is room for.
  int count() const { return count_; }

  // Counts one through `tally` (0 to count() - 1, or noTally).  Returns what
  // reached the shared count (0 while the tally fills), with the shared count
  // before it in `before`.
  T addOne(int tally, T& before) {
    if (tally == noTally) {
      before = shared_.fetch_add(1, std::memory_order_relaxed);
      return 1;
    }
    std::atomic<T>& own = tallies_[tally].count;
    const T pending = own.load(std::memory_order_relaxed) + 1;
    if (pending == Batch) {
      before = shared_.fetch_add(pending, std::memory_order_relaxed);
      own.store(0, std::memory_order_relaxed);
      return pending;
    }
    own.store(pending, std::memory_order_relaxed);
    return 0;
  }

  // The shared count with every tally not yet handed over.
  T total() const {
    T n = shared_.load(std::memory_order_relaxed);
    for (int i = 0; i < count_; ++i) n += tallies_[i].count.load(std::memory_order_relaxed);
    return n;
  }

  // Moves what `tally` holds to the shared count (nothing for noTally).
  void handOver(int tally) {
    if (tally != noTally) shared_.fetch_add(tallies_[tally].count.exchange(0, std::memory_order_relaxed),
                                         std::memory_order_relaxed);
  }

  // Empties one tally (nothing for noTally), or every tally; only while the
  // threads whose tallies they are do not count.
  void clear(int tally) {
    if (tally != noTally) tallies_[tally].count.store(0, std::memory_order_relaxed);
  }
  void clearAll() {
    for (int i = 0; i < count_; ++i) tallies_[i].count.store(0, std::memory_order_relaxed);
  }

 private:
  struct alignas(64) Tally {
    std::atomic<T> count{0};
  };
  std::atomic<T>& shared_;
  std::unique_ptr<Tally[]> tallies_;
  int count_ = 0;
};
