#pragma once
// The tests' view of a TranspositionTable's inner parts: its size in slots,
// its counts and generation (which a test may set), and the entry a slot
// holds.  A probe is a view of one table; it holds nothing of its own.
#include "search/tt.h"

struct TableProbe {
  explicit TableProbe(const TranspositionTable& t) : table(t) {}

  int64_t mask() const { return int64_t(table.mask_); }
  int64_t capacity() const { return table.capacity_; }
  int64_t used() const { return table.used_.load(std::memory_order_relaxed); }
  // The used count with the tallies not yet handed over.
  int64_t filled() const { return table.filled(); }
  int32_t generation() const { return table.generation_.load(std::memory_order_relaxed); }
  // Sets the search counter, as if that many searches had gone before (the
  // entries keep only its low 16 bits).
  void setGeneration(int32_t generation) {
    const_cast<TranspositionTable&>(table).generation_.store(generation, std::memory_order_relaxed);
  }
  TtData read(ptrdiff_t slot) const { return table.read(slot); }
  // Writes the two words into every slot, the ones beyond the last home slot
  // too.
  void fillEvery(uint64_t head, uint64_t body) {
    auto& t = const_cast<TranspositionTable&>(table);
    for (ptrdiff_t slot = 0; slot < t.capacity_; ++slot) {
      t.entries_[slot].head = head;
      t.entries_[slot].body = body;
    }
  }
  // Makes the counts those of a table of `slots` slots with `filled` of them
  // filled, for the arithmetic of hashfull only: nothing may probe or store
  // until the real capacity is back.
  void pretend(int64_t slots, int64_t filled) {
    auto& t = const_cast<TranspositionTable&>(table);
    t.capacity_ = ptrdiff_t(slots);
    t.used_.store(filled, std::memory_order_relaxed);
  }

  const TranspositionTable& table;
};
