/*
 * Holds the hash table of pawn-structure scores and computes an entry's terms on a miss. The
 * evaluation probes by pawn key, calls computePawnTerms when nothing is found, and stores the
 * White-minus-Black differences with both passed-file masks. The table begins on a built-in single
 * entry, and resize swaps in a mapped array whose length must be a power of two for the index mask
 * to work.
 */
#include "eval/pawntable.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

#include "board/geometry.h"
#include "platform/platform.h"

PawnStructureTable::PawnStructureTable() : entries_(&single_) {}

// If resize fails, its result is dropped and the table stays on the built-in entry.
PawnStructureTable::PawnStructureTable(int sizeMB) : PawnStructureTable() { resize(sizeMB); }

PawnStructureTable::~PawnStructureTable() {
  if (entries_ != &single_) platform::freeLarge(entries_, bytes_);
}

bool PawnStructureTable::resize(int sizeMB) {
  if (sizeMB < 1) return false;
  // Rounds down to a power of two: 100 MB gives power 6, so 64 MB.
  const int power = int(std::floor(std::log2(double(sizeMB))));
  const uint64_t bytes = (uint64_t(1) << power) << 20;
  const uint64_t count = bytes / sizeof(Entry);
  // The index is a signed 32-bit mask and the array must be addressable.
  if (count > (uint64_t(1) << 30) || bytes > uint64_t(std::numeric_limits<std::ptrdiff_t>::max()))
    return false;
  // In large pages where the system has them: the slots of one search are
  // spread over the whole table.
  Entry* fresh = static_cast<Entry*>(platform::mapLarge(size_t(bytes)));
  if (!fresh) return false;
  std::uninitialized_value_construct_n(fresh, size_t(count));
  // The old array goes only after the new one is ready, so a failed resize leaves the table
  // usable. No thread may be probing here.
  if (entries_ != &single_) platform::freeLarge(entries_, bytes_);
  entries_ = fresh;
  bytes_ = size_t(bytes);
  size_ = int32_t(count);
  mask_ = size_ - 1;
  return true;
}

void PawnStructureTable::clear() {
  for (int32_t i = 0; i < size_; ++i) {
    entries_[i].check.store(0, std::memory_order_relaxed);
    entries_[i].data.store(0, std::memory_order_relaxed);
  }
}

namespace pawnterm {
constexpr int isolatedMg = 20, isolatedUnopposedMg = 40, isolatedEg = 20;
constexpr int backwardMg = 8, backwardUnopposedMg = 20, backwardEg = 8;
constexpr int doubled = 15;
}  // namespace pawnterm

// Penalties are negative and per side. Lone white pawns on a2 and a3 with no enemy pawns give mg
// -95 (2 * 40 + 15) and eg -55 (2 * 20 + 15).
PawnTerms computePawnTerms(Bitboard whitePawns, Bitboard blackPawns) {
  using namespace pawnterm;
  PawnTerms t{};
  const Bitboard pawns[2] = {whitePawns, blackPawns};
  for (int c = White; c <= Black; ++c) {
    const Bitboard own = pawns[c], enemy = pawns[c ^ 1];
    int mg = 0, eg = 0;
    unsigned passed = 0;
    for (Bitboard b = own; b;) {
      const int s = popLowest(b);
      const Bitboard m = Bitboard(1) << s;
      if (!(passedSpan[c][s] & enemy)) passed |= 1u << fileOf(s);
      // An enemy pawn anywhere on the file counts, even one already behind this pawn.
      const bool opposed = (fileMask[s] & enemy) != 0;
      const Bitboard beside = shiftEast(m) | shiftWest(m);
      const Bitboard adjacentFiles = fillNorth(fillSouth(beside));
      const Bitboard besideOrBehind = c == White ? fillSouth(beside) : fillNorth(beside);
      if (!(adjacentFiles & own)) {
        mg -= opposed ? isolatedMg : isolatedUnopposedMg;
        eg -= isolatedEg;
      } else if (!(besideOrBehind & own)) {
        mg -= opposed ? backwardMg : backwardUnopposedMg;
        eg -= backwardEg;
      }
      // Charges each pawn except the file's last visited, so three on a file cost 30.
      if (fileMask[s] & b) {  // b holds the own pawns not yet visited
        mg -= doubled;
        eg -= doubled;
      }
    }
    t.mg[c] = mg;
    t.eg[c] = eg;
    t.passedFiles[c] = uint8_t(passed);
  }
  return t;
}
