#pragma once
// The transposition table: search results by position, shared by every
// search thread without locks.  Entries are 16 bytes in buckets of four
// consecutive slots; all fields are read and written as relaxed atomics, so a
// reader may meet a mixture of two writes, which the search tolerates like a
// key collision (a move from the table is checked before it is made).
#include <atomic>
#include <cstdint>
#include <memory>

#include "board/position.h"

constexpr int boundExact = 1;
constexpr int boundLower = 2;
constexpr int boundUpper = 4;

constexpr int mateBound = 32639;  // scores of this magnitude or more are mate scores

// Mate scores are kept relative to the node in the table, relative to the
// root in the search.
inline int scoreToTable(int score, int ply) {
  if (score >= mateBound) return score + ply;
  if (score <= -mateBound) return score - ply;
  return score;
}
inline int scoreFromTable(int score, int ply) {
  if (score >= mateBound) return score - ply;
  if (score <= -mateBound) return score + ply;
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

  // Sizes the table to the largest power of two of megabytes not above the
  // request.  A size equal to the current one keeps the entries.  Returns
  // false, keeping the previous table, when the memory cannot be had.
  bool resize(uint32_t megabytes);
  void clear();
  void nextGeneration() { generation_.fetch_add(1, std::memory_order_relaxed); }
  // How many newly filled slots a thread counts by itself before it adds them
  // to the shared count: 1 (exact) for one search thread, more while several
  // threads store at once, so that they do not contend for the counter.  Set
  // only while no search runs.
  void setFillBatch(uint32_t batch) { fillBatch_ = batch < 1 ? 1 : batch; }

  // Looks the position up and fills its table fields (ttEntry, ttDepthOk,
  // ttCutoffOk, ttScore, ttDepth, ttFlags, ttMove and possibly staticEval).
  // `depth` < 0 means every entry is deep enough (the quiescence search).
  void probe(Position& pos, int depth, int alpha, int beta, int ply);
  void store(Position& pos, int depth, int score, int bound, Move move, int ply);
  void storeLine(uint64_t key, int depth, int score, Move move, int ply);

  // Starts loading the bucket of a key, so that the probe that follows a
  // little later finds it in the cache.
  void prefetch(uint64_t key) const { __builtin_prefetch(&entries_[key & uint64_t(uint32_t(mask_))]); }

  int hashfull() const {
    return int(double(used_.load(std::memory_order_relaxed)) * 1000.0 / double(capacity_));
  }

  int32_t sizeMb() const { return sizeMb_; }
  int32_t mask() const { return mask_; }
  int32_t capacity() const { return capacity_; }
  int32_t used() const { return used_.load(std::memory_order_relaxed); }
  int32_t generation() const { return generation_.load(std::memory_order_relaxed); }
  TtData read(int slot) const;

 private:
  // Two words per entry, always accessed as relaxed atomics:
  // keyHigh | generation << 32 | depth << 48 | bound << 56, and
  // score (16 bits) | move << 32.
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

  int chooseSlot(uint64_t key) const;
  void write(int slot, uint32_t keyHigh, int depth, int score, int bound, Move move);

  // Allocated zeroed (the system hands out zero pages as they are touched).
  std::unique_ptr<Entry[], Release> entries_{nullptr, Release{0}};
  int32_t mask_ = 0;
  std::atomic<int32_t> used_{0};
  int32_t sizeMb_ = -1;
  int32_t capacity_ = 0;
  uint32_t fillBatch_ = 1;
  std::atomic<int32_t> generation_{0};
};
