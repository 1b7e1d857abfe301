#pragma once
// The tests' view of a TranspositionTable's inner parts: its size in slots,
// its counts and generation, and the entry a slot holds.  A probe is a view of
// one table; it holds nothing of its own.
#include "search/tt.h"

struct TableProbe {
  explicit TableProbe(const TranspositionTable& t) : table(t) {}

  int32_t mask() const { return table.mask_; }
  int32_t capacity() const { return table.capacity_; }
  int32_t used() const { return table.used_.load(std::memory_order_relaxed); }
  // The used count with the tallies not yet handed over.
  int32_t filled() const { return table.filled(); }
  int32_t generation() const { return table.generation_.load(std::memory_order_relaxed); }
  TtData read(int slot) const { return table.read(slot); }

  const TranspositionTable& table;
};
