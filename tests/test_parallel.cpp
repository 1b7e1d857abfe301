#include "util/parallel.h"

#include <atomic>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "support.h"

namespace {

// Starters that give out after a number of threads: by throwing as
// std::thread does when the system has no more, or with a thread that is
// not running.
std::atomic<int> startsLeft{0};

std::thread startUntilNoneLeftThenThrow(std::function<void()> body) {
  if (startsLeft.fetch_sub(1) <= 0)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  return std::thread(std::move(body));
}

std::thread startUntilNoneLeftThenGiveNone(std::function<void()> body) {
  if (startsLeft.fetch_sub(1) <= 0) return std::thread();
  return std::thread(std::move(body));
}

struct PartsCase {
  int threads;
  size_t parts;
  int starts;    // threads the starter gives before it fails (-1: no limit)
  int tookPart;  // threads that take part, the calling one counted
};

// Every part is done once, on as many threads as are asked for and can be
// had, and no more than there are parts.
TEST(RunInParts, EveryPartOnceOnTheThreadsThereAre) {
  const PartsCase cases[] = {
      {1, 10, -1, 1}, {4, 10, -1, 4}, {4, 3, -1, 3},  {4, 1, -1, 1},  {4, 0, -1, 1},
      {0, 5, -1, 1},  {-3, 5, -1, 1}, {8, 100, 3, 4}, {8, 100, 0, 1}, {64, 1000, -1, 64},
  };
  for (const ThreadStarter starter : {startUntilNoneLeftThenThrow, startUntilNoneLeftThenGiveNone}) {
    for (const PartsCase& c : cases) {
      startsLeft = c.starts < 0 ? 1 << 20 : c.starts;
      std::unique_ptr<std::atomic<int>[]> done(new std::atomic<int>[c.parts + 1]);
      for (size_t i = 0; i <= c.parts; ++i) done[i] = 0;
      std::atomic<size_t> outOfRange{0};
      const int took = runInParts(
          c.threads, c.parts,
          [&](size_t part) {
            if (part < c.parts)
              done[part].fetch_add(1);
            else
              outOfRange.fetch_add(1);
          },
          starter);
      EXPECT_EQ(took, c.tookPart) << c.threads << " threads, " << c.parts << " parts, " << c.starts << " starts";
      EXPECT_EQ(outOfRange.load(), 0u);
      for (size_t i = 0; i < c.parts; ++i) ASSERT_EQ(done[i].load(), 1) << "part " << i << " of " << c.parts;
    }
  }
}

// With the default starter the threads are real ones.
TEST(RunInParts, RealThreads) {
  std::vector<std::atomic<int>> done(256);
  EXPECT_EQ(runInParts(4, done.size(), [&](size_t part) { done[part].fetch_add(1); }), 4);
  for (auto& d : done) ASSERT_EQ(d.load(), 1);
}

struct CutCase {
  uint64_t address;
  uint64_t bytes;
  int threads;
};

// The parts of a range follow each other without a gap from its start to its
// end, none empty; where two meet is a multiple of the grain as an address;
// the inner parts are at least a grain long, and there are about four for
// each thread (from two to eight where the range has room for them).
TEST(MemoryParts, CoverTheRangeAndMeetAtTheGrain) {
  constexpr uint64_t grain = uint64_t(2) << 20;
  constexpr uint64_t mb = uint64_t(1) << 20;
  const CutCase cases[] = {
      {0x40000000, 8 * mb + 48, 1},
      {0x40000000, 8 * mb + 48, 3},
      {0x40001000, 8 * mb + 48, 3},
      {0x401FF000, 8 * mb + 48, 8},
      {0x40010000, 256 * mb + 48, 8},
      {0x40010000, 256 * mb + 48, 256},
      {0x40010000, 4096, 8},
      {0x401FF000, 8192, 8},
      {0x40000000, grain, 2},
      {0x40000000, 2 * grain, 2},
      {0x40000000, 2 * grain + 1, 2},
      {0x00010000, 2048 * mb - 16, 7},
      {0x7F0000001000, 16384 * mb + 48, 8},
      {0x7F0000001000, 65536 * mb + 48, 256},
      {0x40010000, 64 * mb, 0},
      {0x40010000, 64 * mb, -5},
  };
  for (const CutCase& c : cases) {
    const MemoryParts parts(c.address, c.bytes, c.threads, grain);
    const std::string what =
        std::to_string(c.address) + " " + std::to_string(c.bytes) + " " + std::to_string(c.threads);
    ASSERT_GE(parts.count(), 1u) << what;
    const uint64_t threads = c.threads > 1 ? uint64_t(c.threads) : 1;
    EXPECT_LE(parts.count(), 8 * threads + 1) << what;
    if (c.bytes / grain >= 4 * threads) {
      EXPECT_GE(parts.count(), 2 * threads) << what;
    }
    EXPECT_EQ(parts.begin(0), 0u) << what;
    EXPECT_EQ(parts.end(parts.count() - 1), c.bytes) << what;
    for (size_t i = 0; i < parts.count(); ++i) {
      ASSERT_LT(parts.begin(i), parts.end(i)) << what << ", part " << i;
      if (i > 0) {
        ASSERT_EQ(parts.begin(i), parts.end(i - 1)) << what << ", part " << i;
        ASSERT_EQ((c.address + parts.begin(i)) % grain, 0u) << what << ", part " << i;
      }
      if (i > 0 && i + 1 < parts.count()) {
        ASSERT_GE(parts.end(i) - parts.begin(i), grain) << what << ", part " << i;
      }
    }
  }
}

}  // namespace
