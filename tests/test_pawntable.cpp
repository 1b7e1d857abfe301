/*
 * Checks the pawn-structure cache and the scoring whose results it can hold. The table tests store
 * data under chosen 64-bit keys and probe for it again, picking the keys by their low bits so that
 * they share a slot or stay apart. They cover sizing, replacement, clearing, refused sizes and use
 * by several threads at once. The last test needs no table: it passes small pawn sets to
 * computePawnTerms and compares penalties and passed files for both colours.
 */
#include <climits>
#include <thread>
#include <vector>

#include "eval/pawntable.h"
#include "support.h"

namespace {

// The expected counts work out at 16 bytes an entry: 3 MB has room for 196608 entries, which
// rounds down to 131072. A power of two makes size minus one a mask of low bits.
TEST(PawnTable, ResizeRoundsDownToPowerOfTwo) {
  struct Case {
    int sizeMB;
    int entries;
  } cases[] = {{8, 524288}, {10, 524288}, {15, 524288}, {16, 1048576}, {1, 65536}, {3, 131072}};
  PawnStructureTable table;
  for (const auto& c : cases) {
    ASSERT_TRUE(table.resize(c.sizeMB)) << c.sizeMB;
    EXPECT_EQ(table.size(), c.entries) << c.sizeMB;
    EXPECT_EQ(table.mask(), c.entries - 1) << c.sizeMB;
  }
}

TEST(PawnTable, StoreProbeRoundTrip) {
  PawnStructureTable table(1);
  const uint64_t key = 0x9E3779B97F4A7C15ULL;
  EXPECT_FALSE(table.probe(key));
  PawnData stored = table.store(key, -123, -456, 0x81, 0x7E);
  EXPECT_EQ(stored.mgDiff, -123);
  auto hit = table.probe(key);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->mgDiff, -123);
  EXPECT_EQ(hit->egDiff, -456);
  EXPECT_EQ(hit->passedWhite, 0x81);
  EXPECT_EQ(hit->passedBlack, 0x7E);

  // Same slot, other key: always replaced, the old key no longer hits.
  const uint64_t rival = key ^ (uint64_t(1) << 40);
  // Bit 40 lies above the 16 low bits that select among 65536 slots, so flipping it changes the
  // key but not the slot.
  table.store(rival, 7, 8, 1, 2);
  EXPECT_FALSE(table.probe(key));
  ASSERT_TRUE(table.probe(rival));
  EXPECT_EQ(table.probe(rival)->egDiff, 8);
}

TEST(PawnTable, KeyZeroNeverHits) {
  PawnStructureTable table(1);
  EXPECT_FALSE(table.probe(0));  // an empty entry reads as key 0
  // This goes to slot 0, which the key 65536 below shares because its low 16 bits are zero.
  table.store(0, 5, 5, 0, 0);
  EXPECT_FALSE(table.probe(0));
  // Data that happens to equal a key does not make an empty slot hit.
  EXPECT_FALSE(table.probe(uint64_t(65536)));
}

TEST(PawnTable, ClearEmptiesEveryEntry) {
  PawnStructureTable table(1);
  std::vector<uint64_t> keys;
  // The multiplier is odd, so these 1000 keys differ in their low 16 bits and none evicts another
  // before the clear.
  for (uint64_t i = 1; i <= 1000; ++i) keys.push_back(i * 0x100000001B3ULL);
  for (uint64_t k : keys) table.store(k, int(k & 0xFF), -1, 0, 0);
  EXPECT_TRUE(table.probe(keys.back()));
  table.clear();
  for (uint64_t k : keys) EXPECT_FALSE(table.probe(k)) << k;
}

TEST(PawnTable, RefusedSizeKeepsTheTable) {
  PawnStructureTable table(2);
  const uint64_t key = 0x123456789ULL;
  table.store(key, -20, -40, 8, 0);
  // At 16 bytes an entry, 1 << 30 MB would mean 2^46 entries, more than an int can count.
  for (int bad : {0, -1, INT_MIN, 1 << 30, INT_MAX}) {
    EXPECT_FALSE(table.resize(bad)) << bad;
    EXPECT_EQ(table.size(), 131072) << bad;
    auto hit = table.probe(key);
    ASSERT_TRUE(hit) << bad;
    EXPECT_EQ(hit->egDiff, -40);
  }
}

TEST(PawnTable, UnsizedTableWorks) {
  PawnStructureTable table;
  EXPECT_EQ(table.size(), 1);
  table.store(42, 1, 2, 3, 4);
  ASSERT_TRUE(table.probe(42));
  EXPECT_EQ(table.probe(42)->passedBlack, 4);
}

// Several threads hammer a handful of slots with colliding keys; the data of
// every hit must be the data that belongs to that key.
TEST(PawnTable, ConcurrentStoresNeverMixEntries) {
  PawnStructureTable table(1);
  auto dataOf = [](uint64_t key, int& mg, int& eg, int& pw, int& pb) {
    // Each field is cut from the hash at the width it is stored in, so a correct round trip
    // returns it unchanged.
    uint64_t h = key * 0xD6E8FEB86659FD93ULL;
    mg = int16_t(h >> 16);
    eg = int16_t(h >> 32);
    pw = uint8_t(h >> 48);
    pb = uint8_t(h >> 56);
  };
  constexpr int threadCount = 4, rounds = 200000, slots = 4;
  // Each thread writes only its own element, and the totals are read after the joins, so plain
  // ints suffice.
  std::vector<int> bad(threadCount, 0), hits(threadCount, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      // The shifts below would keep a zero state at zero forever; these seeds are nonzero and
      // differ by thread.
      uint64_t x = 0x9E3779B97F4A7C15ULL * uint64_t(t + 1);
      for (int i = 0; i < rounds; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Eight distinct keys per slot, all landing on slot (x % slots).
        const uint64_t key = ((x >> 40) % 8 + 1) << 32 | (x % slots);
        int mg, eg, pw, pb;
        dataOf(key, mg, eg, pw, pb);
        if (i & 1) {
          table.store(key, mg, eg, pw, pb);
        } else if (auto e = table.probe(key)) {
          ++hits[t];
          if (e->mgDiff != mg || e->egDiff != eg || e->passedWhite != pw || e->passedBlack != pb) ++bad[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  int totalHits = 0;
  for (int t = 0; t < threadCount; ++t) {
    EXPECT_EQ(bad[t], 0) << "thread " << t;
    totalHits += hits[t];
  }
  // Without a single hit, the zero counts of bad data would prove nothing.
  EXPECT_GT(totalHits, 0);
}

// The structure terms, per colour.
TEST(PawnTerms, StructureCases) {
  ensureTables();
  // Penalties add up per pawn: the tripled, isolated e-pawns give 3 * -40 + 2 * -15 = -150 in mg
  // and 3 * -20 + 2 * -15 = -90 in eg.
  struct Case {
    const char* name;
    std::initializer_list<int> white, black;
    int mgW, egW, mgB, egB;
    // Bit 0 is the a-file and bit 7 the h-file; several pawns on one file still set one bit.
    unsigned passedW, passedB;
  } cases[] = {
      {"connected rows", {A2, B2, C2}, {A7, B7, C7}, 0, 0, 0, 0, 0, 0},
      {"isolated, opposed", {D4}, {D6}, -20, -20, -20, -20, 0, 0},
      {"isolated, unopposed and passed", {D4}, {}, -40, -20, 0, 0, 1u << 3, 0},
      {"opposed from behind, both passed", {D4}, {D2}, -20, -20, -20, -20, 1u << 3, 1u << 3},
      {"isolated, unopposed, not passed", {D4}, {E6}, -40, -20, -40, -20, 0, 0},
      {"backward behind its neighbour", {C3, D4}, {}, -20, -8, 0, 0, (1u << 2) | (1u << 3), 0},
      {"backward and opposed", {C3, D4}, {C6}, -8, -8, -20, -20, 0, 0},
      {"black backward", {}, {C6, D5}, 0, 0, -20, -8, 0, (1u << 2) | (1u << 3)},
      {"a neighbour on the same rank is support", {C4, D4}, {}, 0, 0, 0, 0, (1u << 2) | (1u << 3), 0},
      {"tripled and isolated", {E2, E3, E4}, {}, -150, -90, 0, 0, 1u << 4, 0},
      {"doubled but supported", {D2, E2, E3}, {}, -15, -15, 0, 0, (1u << 3) | (1u << 4), 0},
      {"edge file", {A2}, {H7}, -40, -20, -40, -20, 1u << 0, 1u << 7},
  };
  for (const auto& c : cases) {
    PawnTerms t = computePawnTerms(squares(c.white), squares(c.black));
    EXPECT_EQ(t.mg[White], c.mgW) << c.name;
    EXPECT_EQ(t.eg[White], c.egW) << c.name;
    EXPECT_EQ(t.mg[Black], c.mgB) << c.name;
    EXPECT_EQ(t.eg[Black], c.egB) << c.name;
    EXPECT_EQ(t.passedFiles[White], c.passedW) << c.name;
    EXPECT_EQ(t.passedFiles[Black], c.passedB) << c.name;
  }
}

}  // namespace
