#pragma once
// The transposition table: search results by position, shared by every
// search thread without locks.  Entries are 16 bytes in buckets of
// bucketSize consecutive slots; all fields are read and written as relaxed atomics, so a
// reader may meet a mixture of two writes, which the search tolerates like a
// key collision (a move from the table is checked before it is made).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "board/position.h"
#include "search/limits.h"
#include "search/tally.h"

constexpr int boundExact = 1;
constexpr int boundLower = 2;
constexpr int boundUpper = 4;

// Scores of this magnitude or more are mate scores: every mate the search
// finds is within its plies.
constexpr int mateBound = mateIn(maxSearchPly);

// Mate and table scores are kept relative to the node in the table, relative
// to the root in the search.
inline int scoreToTable(int score, int ply) {
  if (score >= tableBound) return score + ply;
  if (score <= -tableBound) return score - ply;
  return score;
}
inline int scoreFromTable(int score, int ply) {
  if (score >= tableBound) return score - ply;
  if (score <= -tableBound) return score + ply;
  return score;
}

// What one entry holds, unpacked.
struct TtData {
  uint32_t keyHigh;
  uint16_t generation;
  uint8_t depth;
  uint8_t bound;
  int16_t score;
  Move move;
};

class TranspositionTable {
 public:
  TranspositionTable() = default;
  TranspositionTable(const TranspositionTable&) = delete;
  TranspositionTable& operator=(const TranspositionTable&) = delete;

  // The largest table, in megabytes.
  static constexpr int32_t maxMegabytes = 65536;

  // Sizes the table to the largest power of two of megabytes not above the
  // request.  A size equal to the current one keeps the entries.  Returns
  // false, keeping the previous table, when the size is above maxMegabytes
  // or the system cannot give the memory: when the address space cannot hold
  // it, or when it would leave less than an eighth of the memory available
  // (platform::availableMemory, the present table's memory counted as
  // available) for the rest of the system.  The pages are checked for before
  // any is touched, and the present table is released before the new one's
  // pages are, so that the two need not fit at once.  The new pages are
  // touched by `threads` threads at once (see clear).
  bool resize(uint32_t megabytes, int threads = 1);
  // The size in megabytes that resize makes of a request: the largest power
  // of two not above it (1 for 0).
  static int64_t sizeFor(uint32_t megabytes);
  // Empties every entry and starts the generations again, on `threads`
  // threads at once: the calling one and std::threads started and joined
  // here, only while no search runs.  Where the system cannot start them
  // all, those there are do the whole.
  void clear(int threads = 1);
  void nextGeneration() { generation_.fetch_add(1, std::memory_order_relaxed); }

  // A search alone counts filled slots at once.  While several threads
  // search, each counts its own in a tally of its own and adds them to the
  // shared count in batches, so that the threads do not contend for it;
  // hashfull adds the tallies in, so it is up to date at any time, and each
  // thread hands its whole tally over when its search ends.
  static constexpr int64_t fillBatch = 64;
  // Makes room for `threads` tallies, one for each thread searching at once;
  // false, with the room as it was, when the memory cannot be had.  Only
  // while no search runs.
  bool reserveFillTallies(int threads) { return fills_.reserve(threads); }
  // A store counts a slot it fills in tally `tally` (0 to the threads
  // reserved - 1; any other value, noTally above all: straight into the
  // shared count).  Empties a tally before a thread counts in it.
  void startFills(int tally) { fills_.clear(validTally(tally)); }
  // Adds tally `tally` to the shared count.
  void handOverFills(int tally) { fills_.handOver(validTally(tally)); }

  // Looks the position up and fills its table fields (ttEntry, ttDepthOk,
  // ttCutoffOk, ttScore, ttDepth, ttFlags, ttMove and possibly staticEval).
  // `depth` < 0 means every entry is deep enough (the quiescence search).
  void probe(Position& pos, int depth, int alpha, int beta, int ply);
  // `tally`: noTally for a search alone; a thread's tally while several
  // search, and then a store does not replace an entry of the same position
  // and search with a shallower one, so that a thread in an earlier
  // iteration does not wipe out what the threads ahead of it found.
  void store(Position& pos, int depth, int score, int bound, Move move, int ply, int tally = noTally);
  void storeLine(uint64_t key, int depth, int score, Move move, int ply, int tally = noTally);

  // Starts loading the bucket of a key, so that the probe that follows a
  // little later finds it in the cache: both cache lines of it, as a bucket
  // may start at any slot.
  void prefetch(uint64_t key) const {
    const Entry* bucket = &entries_[key & mask_];
    __builtin_prefetch(bucket);
    __builtin_prefetch(bucket + (bucketSize - 1));
  }

  int hashfull() const { return int(double(filled()) * 1000.0 / double(capacity_)); }

  int32_t sizeMb() const { return sizeMb_; }

  // A position may stand in its home slot or in the slots after it, up to
  // bucketSize in all.
  static constexpr int bucketSize = 4;

 private:
  friend struct TableProbe;  // the tests' view of the inner parts

  // The used count with the tallies not yet handed over.
  int64_t filled() const;
  TtData read(ptrdiff_t slot) const;

  // Two words per entry, always accessed as relaxed atomics; tt.cpp packs
  // and unpacks them (the entry layout).
  struct Entry {
    uint64_t head;
    uint64_t body;
  };
  static_assert(sizeof(Entry) == 16, "an entry takes 16 bytes");
  static uint64_t load(const uint64_t& word) {
    return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(word)).load(std::memory_order_relaxed);
  }
  static void save(uint64_t& word, uint64_t value) {
    std::atomic_ref<uint64_t>(word).store(value, std::memory_order_relaxed);
  }
  struct Release {
    size_t bytes;
    void operator()(Entry* p) const;
  };

  // The low 16 bits of the generation, which an entry keeps.
  uint16_t currentGeneration() const { return uint16_t(generation_.load(std::memory_order_relaxed)); }
  ptrdiff_t chooseSlot(uint64_t key, uint16_t generation) const;
  void write(ptrdiff_t slot, uint32_t keyHigh, uint16_t generation, int depth, int score, int bound, Move move,
             int tally);
  int validTally(int tally) const { return tally >= 0 && tally < fills_.count() ? tally : noTally; }

  // Mapped and touched (platform::mapLarge, touchLarge), with bucketSize - 1
  // slots beyond the last home slot so that its bucket runs on.
  std::unique_ptr<Entry[], Release> entries_{nullptr, Release{0}};
  uint64_t mask_ = 0;  // the home slot of a key is key & mask_
  ptrdiff_t capacity_ = 0;
  // Written only while no search runs (and by the main search as it starts).
  std::atomic<int32_t> generation_{0};
  int32_t sizeMb_ = -1;
  // The counts, on cache lines of their own: the threads read the fields
  // above at every probe and store.
  alignas(64) std::atomic<int64_t> used_{0};
  ThreadTallies<int64_t, fillBatch> fills_{used_};
};
