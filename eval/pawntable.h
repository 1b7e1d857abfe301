#pragma once
// The pawn-structure hash table: a direct-mapped cache of the pawn-structure
// terms and the passed-pawn files, keyed by the pawn key.  One table is shared
// by the evaluations of every search thread without locks: an entry is two
// 64-bit atomic words {key XOR data, data}, so a probe that meets a half-written
// entry sees a key mismatch and reports a miss.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "board/types.h"

// What the table keeps for one pawn structure.
struct PawnData {
  int16_t mgDiff;       // middle-game structure score, White minus Black
  int16_t egDiff;       // endgame structure score, White minus Black
  uint8_t passedWhite;  // bit f: file f holds a White passed pawn
  uint8_t passedBlack;  // the same for Black
};

// The structure terms of each colour, before they are folded into differences.
struct PawnTerms {
  int32_t mg[2];
  int32_t eg[2];
  uint8_t passedFiles[2];
};

// Isolated, backward, doubled and passed pawns for the pawns of both colours.
PawnTerms computePawnTerms(Bitboard whitePawns, Bitboard blackPawns);

class PawnStructureTable {
 public:
  // A table of one entry until resize succeeds.
  PawnStructureTable();
  explicit PawnStructureTable(int sizeMB);
  ~PawnStructureTable();
  PawnStructureTable(const PawnStructureTable&) = delete;
  PawnStructureTable& operator=(const PawnStructureTable&) = delete;

  // Rounds sizeMB down to a power of two and allocates that many megabytes of
  // empty entries.  Returns false and keeps the current table when the size
  // is below 1, when the entry count would not fit the 32-bit index or when
  // the allocation fails.  Not to be called while searches run.
  bool resize(int sizeMB);
  // Empties every entry.  Not to be called while searches run.
  void clear();

  // The data stored for the key, or nothing when the slot holds another key
  // (or an entry being rewritten).  A key of 0 never hits.
  std::optional<PawnData> probe(uint64_t key) const {
    const Entry& e = entries_[key & uint64_t(mask_)];
    uint64_t check = e.check.load(std::memory_order_relaxed);
    uint64_t data = e.data.load(std::memory_order_relaxed);
    if ((check ^ data) != key || key == 0) return std::nullopt;
    return unpack(data);
  }

  // Starts loading the slot of a key, for a probe a little later.
  void prefetch(uint64_t key) const { __builtin_prefetch(&entries_[key & uint64_t(mask_)]); }

  // Overwrites the slot of the key and returns what was stored.
  PawnData store(uint64_t key, int mgDiff, int egDiff, int passedWhite, int passedBlack) {
    uint64_t data = uint64_t(uint16_t(mgDiff)) | uint64_t(uint16_t(egDiff)) << 16 |
                    uint64_t(uint8_t(passedWhite)) << 32 | uint64_t(uint8_t(passedBlack)) << 40;
    Entry& e = entries_[key & uint64_t(mask_)];
    e.check.store(key ^ data, std::memory_order_relaxed);
    e.data.store(data, std::memory_order_relaxed);
    return unpack(data);
  }

  int32_t size() const { return size_; }
  int32_t mask() const { return mask_; }

 private:
  struct Entry {
    std::atomic<uint64_t> check{0};  // key XOR data
    std::atomic<uint64_t> data{0};
  };
  static_assert(sizeof(Entry) == 16, "four entries per cache line");

  static PawnData unpack(uint64_t data) {
    return PawnData{int16_t(uint16_t(data)), int16_t(uint16_t(data >> 16)), uint8_t(data >> 32),
                    uint8_t(data >> 40)};
  }

  Entry* entries_;
  size_t bytes_ = 0;  // of the allocated table (platform::mapLarge), 0 for single_
  int32_t size_ = 1;
  int32_t mask_ = 0;
  Entry single_;  // the one-entry table used before the first successful resize
};
