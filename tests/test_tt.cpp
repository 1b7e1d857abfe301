#include "search/tt.h"

#include <thread>

#include "platform/platform.h"
#include "support.h"
#include "table_probe.h"

namespace {

Position positionWithKey(uint64_t key) {
  Position p{};
  p.boardKey = key;
  p.ttEntry = -1;
  return p;
}

TEST(TranspositionTable, SizesRoundDownToPowersOfTwo) {
  TranspositionTable t;
  EXPECT_EQ(t.sizeMb(), -1);
  ASSERT_TRUE(t.resize(8));
  EXPECT_EQ(TableProbe(t).mask() + 1, 524288);
  EXPECT_EQ(TableProbe(t).capacity(), 524291);
  ASSERT_TRUE(t.resize(10));
  EXPECT_EQ(t.sizeMb(), 8);
  ASSERT_TRUE(t.resize(100));
  EXPECT_EQ(t.sizeMb(), 64);
  Position p = positionWithKey(0x123456789ABCDEF0ULL);
  t.store(p, 6, 42, boundExact, 77, 0);
  ASSERT_TRUE(t.resize(64 + 10));  // rounds to the same size: the entries stay
  p.ttEntry = -1;
  t.probe(p, 6, -100, 100, 0);
  EXPECT_EQ(p.ttMove, 77u);
  ASSERT_TRUE(t.resize(16));  // a new size discards them
  p.ttEntry = -1;
  t.probe(p, 6, -100, 100, 0);
  EXPECT_EQ(p.ttMove, 0u);
  EXPECT_EQ(p.ttEntry, -1);
}

// Every request rounds down to a power of two, exactly, over the whole range
// of the number (0 to 1): a rounding through floating-point logarithms makes
// 4 of 8 where the logarithm comes out a hair short, as the x87 one of 32-bit
// MinGW does.  One size above the largest, and one the system cannot give (or
// a 32-bit program cannot map), is refused and the table stays as it was,
// entries and all.
TEST(TranspositionTable, SizesUpToTheLargestAndRefusals) {
  EXPECT_EQ(TranspositionTable::sizeFor(0), 1);
  for (int64_t p = 1; p <= int64_t(1) << 31; p *= 2) {
    for (const int64_t request : {p, p + p / 2, 2 * p - 1}) {
      if (request > 0xFFFFFFFFll) continue;
      EXPECT_EQ(TranspositionTable::sizeFor(uint32_t(request)), p) << request;
    }
  }
  EXPECT_EQ(TranspositionTable::sizeFor(0xFFFFFFFFu), int64_t(1) << 31);
  TranspositionTable t;
  ASSERT_TRUE(t.resize(8));
  Position p = positionWithKey(0x0F0E0D0C0B0A0908ULL);
  t.store(p, 6, 42, boundExact, 77, 0);
  auto keptAsItWas = [&](const char* what) {
    EXPECT_EQ(t.sizeMb(), 8) << what;
    EXPECT_EQ(TableProbe(t).capacity(), 524291) << what;
    EXPECT_EQ(TableProbe(t).used(), 1) << what;
    Position q = positionWithKey(p.boardKey);
    t.probe(q, 6, -100, 100, 0);
    EXPECT_EQ(q.ttMove, 77u) << what;
  };
  EXPECT_FALSE(t.resize(uint32_t(TranspositionTable::maxMegabytes) * 2));
  keptAsItWas("above the largest size");
  const uint64_t largest = uint64_t(TranspositionTable::maxMegabytes) << 20;
  if (sizeof(void*) < 8 || platform::availableMemory() < largest + largest / 4) {
    EXPECT_FALSE(t.resize(uint32_t(TranspositionTable::maxMegabytes)));
    keptAsItWas("more than the system can give");
  }
}

// The counts of the largest tables pass 32 bits.
TEST(TranspositionTable, HashfullOfMoreSlotsThan32BitsCount) {
  TranspositionTable t;
  ASSERT_TRUE(t.resize(8));
  TableProbe probe(t);
  // The largest table's slots (a 32-bit program's address space holds at
  // most 2^27 of them).
  const int64_t slots = sizeof(ptrdiff_t) >= 8 ? (int64_t(1) << 32) + 3 : (int64_t(1) << 30) + 3;
  const int64_t filled = (slots - 3) / 4 * 3;  // three quarters of its home slots
  probe.pretend(slots, filled);
  EXPECT_EQ(t.hashfull(), int(double(filled) * 1000.0 / double(slots)));
  EXPECT_EQ(t.hashfull(), 749);
  probe.pretend(524291, 0);
}

TEST(TranspositionTable, MateScoresAreStoredRelativeToTheNode) {
  EXPECT_EQ(scoreToTable(32767 - 5, 3), 32767 - 2);
  EXPECT_EQ(scoreFromTable(32767 - 2, 1), 32767 - 3);
  EXPECT_EQ(scoreToTable(-(32767 - 5), 3), -(32767 - 2));
  EXPECT_EQ(scoreToTable(500, 3), 500);
  TranspositionTable t;
  t.resize(8);
  Position p = positionWithKey(0xABCDEF0012345678ULL);
  t.store(p, 4, 32767 - 5, boundExact, 0, 3);
  p.ttEntry = -1;
  p.staticEval = 0;
  t.probe(p, 4, -32767, 32767, 1);
  EXPECT_EQ(p.ttScore, 32767 - 3);
}

TEST(TranspositionTable, ReplacementInAFullBucket) {
  TranspositionTable t;
  t.resize(8);
  const uint64_t home = 100;
  auto key = [&](uint32_t hi) { return uint64_t(hi) << 32 | home; };
  // Four positions fill the bucket of slot 100 (slots 100 to 103).
  const int depths[4] = {8, 4, 6, 4};
  for (uint32_t i = 0; i < 4; ++i) {
    Position p = positionWithKey(key(i + 1));
    t.store(p, depths[i], 0, boundExact, i + 1, 0);
    EXPECT_EQ(p.ttEntry, int(home + i));
  }
  // The shallowest entry goes, the lowest slot among equals.
  Position fifth = positionWithKey(key(5));
  t.store(fifth, 10, 0, boundExact, 5, 0);
  EXPECT_EQ(fifth.ttEntry, int(home + 1));
  // An entry of an earlier search goes first, however deep it is.
  t.nextGeneration();
  for (uint32_t hi : {5u, 3u, 4u}) {
    Position p = positionWithKey(key(hi));
    t.store(p, 2, 0, boundExact, hi, 0);
  }
  Position sixth = positionWithKey(key(6));
  t.store(sixth, 2, 0, boundExact, 6, 0);
  EXPECT_EQ(sixth.ttEntry, int(home));  // the depth-8 entry of generation 0
}

TEST(TranspositionTable, SamePositionKeepsItsMoveWhenStoredWithout) {
  TranspositionTable t;
  t.resize(8);
  Position p = positionWithKey(0x1111222233334444ULL);
  t.store(p, 4, 10, boundLower, 1234, 0);
  t.store(p, 6, 20, boundExact, 0, 0);
  const TtData e = TableProbe(t).read(p.ttEntry);
  EXPECT_EQ(e.move, 1234u);
  EXPECT_EQ(e.depth, 6);
  EXPECT_EQ(e.score, 20);
  EXPECT_EQ(TableProbe(t).used(), 1);
}

// A full bucket gives up the entry of the oldest search, however deep, and
// the ages count across the wrap of the 16 bits of the search counter that
// an entry keeps: four entries of four successive searches, the older the
// deeper, go oldest first to the positions of the next search.
TEST(TranspositionTable, OldestSearchGoesFirstAcrossTheWrap) {
  const int32_t firstSearches[] = {1, 65533, 65534, 65535, 65536 * 2 - 2, INT32_MAX - 1};
  for (const int32_t first : firstSearches) {
    TranspositionTable t;
    t.resize(8);
    TableProbe(t).setGeneration(first);
    const uint64_t home = 300;
    auto key = [&](uint32_t hi) { return uint64_t(hi) << 32 | home; };
    for (uint32_t i = 0; i < 4; ++i) {
      if (i > 0) t.nextGeneration();
      Position p = positionWithKey(key(i + 1));
      t.store(p, 20 - 5 * int(i), 0, boundExact, i + 1, 0);
      ASSERT_EQ(p.ttEntry, int(home + i)) << first;
    }
    t.nextGeneration();
    for (uint32_t i = 0; i < 4; ++i) {
      Position p = positionWithKey(key(10 + i));
      t.store(p, 1, 0, boundExact, 10 + i, 0);
      EXPECT_EQ(p.ttEntry, int(home + i)) << "search " << first << ", new position " << i;
    }
  }
}

// While several threads search, a shallower result of the same position and
// search leaves the deeper entry alone; a new search, or one thread alone,
// replaces it as before.  The same search is told by the generation's 16 bits,
// across their wrap too.
TEST(TranspositionTable, SharedSearchKeepsTheDeeperEntry) {
  for (const int32_t first : {0, 65534, 65535}) {
    TranspositionTable t;
    t.resize(8);
    TableProbe(t).setGeneration(first);
    ASSERT_TRUE(t.reserveFillTallies(1));
    Position p = positionWithKey(0x5555666677778888ULL);
    auto stored = [&] { return TableProbe(t).read(p.ttEntry); };
    const int thread = 0;  // a thread's tally: several threads search
    t.startFills(thread);
    t.store(p, 8, 30, boundExact, 11, 0, thread);
    t.store(p, 3, -5, boundUpper, 22, 0, thread);
    EXPECT_EQ(stored().depth, 8) << first;
    EXPECT_EQ(stored().move, 11u) << first;
    t.store(p, 9, 40, boundLower, 33, 0, thread);  // deeper: replaces
    EXPECT_EQ(stored().depth, 9) << first;
    t.nextGeneration();  // the next search's result replaces whatever its depth
    t.store(p, 2, 1, boundExact, 44, 0, thread);
    EXPECT_EQ(stored().depth, 2) << first;
    t.store(p, 1, 2, boundExact, 45, 0, thread);  // and is then the same search's
    EXPECT_EQ(stored().depth, 2) << first;
    t.handOverFills(thread);
    t.store(p, 1, 7, boundExact, 55, 0);  // a search alone
    EXPECT_EQ(stored().depth, 1) << first;
    EXPECT_EQ(stored().move, 55u) << first;
    EXPECT_EQ(TableProbe(t).used(), 1) << first;
  }
}

TEST(TranspositionTable, HashfullCountsFilledSlots) {
  TranspositionTable t;
  t.resize(8);
  EXPECT_EQ(t.hashfull(), 0);
  const int k = 3000;
  for (int i = 0; i < k; ++i) {
    Position p = positionWithKey(uint64_t(i + 1) << 32 | uint64_t(i * 7));
    t.store(p, 1, 0, boundExact, 0, 0);
  }
  EXPECT_EQ(TableProbe(t).used(), k);
  EXPECT_EQ(t.hashfull(), int(double(k) * 1000.0 / double(TableProbe(t).capacity())));
  t.clear();
  EXPECT_EQ(t.hashfull(), 0);
  EXPECT_EQ(TableProbe(t).generation(), 0);
}

// A helper thread counts its fills in a tally that it hands over when its
// search ends; hashfull sees them before, and a new game empties every entry
// whatever the count says.
TEST(TranspositionTable, HelperFillsAreCountedAndClearEmptiesEverything) {
  TranspositionTable t;
  t.resize(8);
  const int k = 100;  // more than one batch
  ASSERT_TRUE(t.reserveFillTallies(3));
  std::thread helper([&] {
    t.startFills(1);
    for (int i = 0; i < k; ++i) {
      Position p = positionWithKey(uint64_t(i + 1) << 32 | uint64_t(i * 7));
      t.store(p, 1, 0, boundExact, 0, 0, 1);
    }
    EXPECT_EQ(TableProbe(t).filled(), k);
    EXPECT_LT(TableProbe(t).used(), k);  // the last part of a batch is still the helper's
    t.handOverFills(1);
  });
  helper.join();
  EXPECT_EQ(TableProbe(t).used(), k);
  // Entries the count does not know of (a tally never handed over) are
  // emptied all the same.
  std::thread lost([&] {
    t.startFills(2);
    Position p = positionWithKey(0xABCDEF0123456789ULL);
    t.store(p, 1, 0, boundExact, 0, 0, 2);
  });
  lost.join();
  t.clear();
  EXPECT_EQ(TableProbe(t).used(), 0);
  EXPECT_EQ(TableProbe(t).filled(), 0);
  for (int slot = 0; slot < TableProbe(t).capacity(); ++slot) ASSERT_EQ(TableProbe(t).read(slot).bound, 0) << slot;
}

// A clear on several threads empties every slot, the parts where the
// threads meet and the slots beyond the last home slot too, whatever the
// number of threads (more than there are parts of the table among them); a
// new table touched on several threads is empty and whole.
TEST(TranspositionTable, ClearAndResizeOnSeveralThreads) {
  for (const int threads : {1, 2, 3, 5, 8, 64, 256}) {
    for (const uint32_t mb : {8u, 32u}) {
      TranspositionTable t;
      ASSERT_TRUE(t.resize(mb, threads)) << threads;
      TableProbe probe(t);
      int64_t filled = 0;
      for (ptrdiff_t slot = 0; slot < probe.capacity(); ++slot) filled += probe.read(slot).bound != 0;
      EXPECT_EQ(filled, 0) << mb << " MB touched by " << threads;
      Position p = positionWithKey(0x0123456789ABCDEFULL);
      t.store(p, 5, 17, boundExact, 99, 0);
      probe.fillEvery(~uint64_t(0), ~uint64_t(0));
      t.nextGeneration();
      t.clear(threads);
      int64_t left = 0;
      for (ptrdiff_t slot = 0; slot < probe.capacity(); ++slot) {
        const TtData e = probe.read(slot);
        left += e.keyHigh != 0 || e.generation != 0 || e.depth != 0 || e.bound != 0 || e.score != 0 || e.move != 0;
      }
      EXPECT_EQ(left, 0) << mb << " MB cleared by " << threads;
      EXPECT_EQ(probe.used(), 0);
      EXPECT_EQ(probe.generation(), 0);
    }
  }
}

struct ProbeCase {
  int bound, score, depth, alpha, beta;
  bool cutoff;
  int staticEvalAfter;  // staticEval starts at 0
};

TEST(TranspositionTable, ProbeBoundsAndStaticEval) {
  const ProbeCase cases[] = {
      {boundLower, 50, 4, 0, 40, true, 50},  {boundLower, 50, 4, 0, 60, false, 0},
      {boundLower, 50, 0, 0, 40, true, 0},   {boundUpper, -50, 4, -40, 0, true, -50},
      {boundUpper, -50, 4, -60, 0, false, 0}, {boundExact, 70, 4, 0, 10, true, 70},
      {boundExact, 70, 0, 0, 10, true, 0},
  };
  for (const auto& c : cases) {
    TranspositionTable t;
    t.resize(8);
    Position p = positionWithKey(0x5555666677778888ULL);
    t.store(p, c.depth, c.score, c.bound, 99, 0);
    p.ttEntry = -1;
    p.staticEval = 0;
    t.probe(p, 3, c.alpha, c.beta, 0);
    EXPECT_EQ(p.ttCutoffOk, c.cutoff) << c.bound << " " << c.score;
    EXPECT_EQ(p.staticEval, c.staticEvalAfter) << c.bound << " " << c.score << " depth " << c.depth;
    EXPECT_EQ(p.ttDepthOk, c.depth >= 3);
    EXPECT_EQ(p.ttMove, 99u);
    EXPECT_EQ(p.ttFlags, c.bound);
  }
}

TEST(TranspositionTable, MissClearsTheMoveAndFlags) {
  TranspositionTable t;
  t.resize(8);
  Position p = positionWithKey(42);
  p.ttMove = 7;
  p.ttCutoffOk = p.ttDepthOk = true;
  p.ttFlags = 1;
  t.probe(p, 2, -1, 1, 0);
  EXPECT_EQ(p.ttMove, 0u);
  EXPECT_FALSE(p.ttCutoffOk);
  EXPECT_FALSE(p.ttDepthOk);
  EXPECT_EQ(p.ttFlags, 0);
  EXPECT_EQ(p.ttEntry, -1);
}

TEST(TranspositionTable, StaleSlotOfALargerTableIsNotFollowed) {
  TranspositionTable t;
  t.resize(16);
  Position p = positionWithKey(0xFFFFFFFF00FFFFFFULL);
  t.store(p, 2, 0, boundExact, 5, 0);
  ASSERT_GT(p.ttEntry, 524291);
  t.resize(8);
  t.probe(p, 2, -1, 1, 0);  // the remembered slot lies beyond the new array
  EXPECT_EQ(p.ttEntry, -1);
}

TEST(TranspositionTable, StoreLineWritesExactEntries) {
  TranspositionTable t;
  t.resize(8);
  t.storeLine(0x0102030405060708ULL, 12, -(32767 - 9), 321, 4);
  Position p = positionWithKey(0x0102030405060708ULL);
  p.staticEval = 0;
  t.probe(p, 12, 0, 1, 4);
  EXPECT_EQ(p.ttFlags, boundExact);
  EXPECT_EQ(p.ttScore, -(32767 - 9));
  EXPECT_EQ(p.ttMove, 321u);
}

}  // namespace
