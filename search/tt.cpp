#include "search/tt.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "util/parallel.h"

namespace {

// The entry layout.  The head word: keyHigh in bits 0-31, generation in
// 32-47, depth in 48-55, bound in 56-63 (0: the slot is empty).  The body
// word: the score in bits 0-15, the move in 32-63.
constexpr int generationShift = 32;
constexpr int depthShift = 48;
constexpr int boundShift = 56;
constexpr int moveShift = 32;

// The part of a position's key an entry keeps: its upper 32 bits (the lower
// ones pick the home slot).
inline uint32_t keyHigh(uint64_t key) { return uint32_t(key >> 32); }

inline uint32_t keyOf(uint64_t head) { return uint32_t(head); }
inline uint16_t generationOf(uint64_t head) { return uint16_t(head >> generationShift); }
inline uint8_t depthOf(uint64_t head) { return uint8_t(head >> depthShift); }
inline uint8_t boundOf(uint64_t head) { return uint8_t(head >> boundShift); }
inline Move moveOf(uint64_t body) { return Move(body >> moveShift); }

inline uint64_t packHead(uint32_t keyHigh, uint16_t generation, int depth, int bound) {
  return uint64_t(keyHigh) | uint64_t(generation) << generationShift | uint64_t(uint8_t(depth)) << depthShift |
         uint64_t(uint8_t(bound)) << boundShift;
}
inline uint64_t packBody(int score, Move move) {
  return uint64_t(uint16_t(int16_t(score))) | uint64_t(move) << moveShift;
}

inline TtData unpack(uint64_t head, uint64_t body) {
  return TtData{keyOf(head), generationOf(head), depthOf(head), boundOf(head), int16_t(uint16_t(body)), moveOf(body)};
}

// A full bucket gives up the slot of the lowest (oldestAge - age) x
// generationWeight + depth: entries of older searches first, then the
// shallowest.  An entry's age is the number of searches since it was written,
// counted modulo 2^16 as an entry keeps the low 16 bits of the generation, so
// that the order holds across their wrap (an entry 65536 searches old passes
// for one of the present search).
constexpr uint32_t generationWeight = 512;
constexpr uint32_t oldestAge = 0xFFFF;

inline uint32_t ageOf(uint64_t head, uint16_t generation) { return uint16_t(generation - generationOf(head)); }

// Whether the system can give a table of `bytes` while one of `present`
// bytes (released first) is in use: the table may take what is available
// less an eighth of it, which stays for the rest of the program (the helper
// threads' objects) and of the system.
bool systemCanGive(uint64_t bytes, uint64_t present) {
  const uint64_t available = platform::availableMemory();
  if (available == UINT64_MAX) return true;  // the system does not say: the allocation decides
  const uint64_t budget = available + present;
  return bytes <= budget - budget / 8;
}

// The table's memory is touched and cleared on several threads in parts that
// meet at the boundaries of huge pages (2 MB on x86-64), so that no two
// threads fault in the same page.
constexpr uint64_t hugePage = uint64_t(2) << 20;

void clearMemory(void* begin, size_t bytes) { std::memset(begin, 0, bytes); }

}  // namespace

void TranspositionTable::Release::operator()(Entry* p) const { platform::freeLarge(p, bytes); }

int64_t TranspositionTable::sizeFor(uint32_t megabytes) {
  return megabytes < 1 ? 1 : int64_t(std::bit_floor(megabytes));
}

bool TranspositionTable::resize(uint32_t megabytes, int threads) {
  const int64_t p = sizeFor(megabytes);
  if (p > maxMegabytes) return false;
  if (p == sizeMb_) return true;
  const uint64_t n = uint64_t(p) * (uint64_t(1) << 20) / sizeof(Entry);
  const uint64_t slots = n + (bucketSize - 1);
  const uint64_t bytes = slots * sizeof(Entry);
  // A 32-bit program's address space cannot hold the largest tables.
  if (bytes > uint64_t(PTRDIFF_MAX)) return false;
  if (!systemCanGive(bytes, entries_ ? uint64_t(capacity_) * sizeof(Entry) : 0)) return false;
  Entry* fresh = static_cast<Entry*>(platform::mapLarge(size_t(bytes)));
  if (fresh == nullptr) return false;
  // The present table goes before the new one's pages are touched.
  entries_ = std::unique_ptr<Entry[], Release>(fresh, Release{size_t(bytes)});
  inMemoryParts(fresh, size_t(bytes), threads, hugePage, platform::touchLarge);
  sizeMb_ = int32_t(p);
  mask_ = n - 1;
  capacity_ = ptrdiff_t(slots);
  used_.store(0, std::memory_order_relaxed);
  generation_.store(0, std::memory_order_relaxed);
  fills_.clearAll();
  return true;
}

void TranspositionTable::clear(int threads) {
  // Every entry, whatever the used count says: no search runs now.
  inMemoryParts(entries_.get(), size_t(capacity_) * sizeof(Entry), threads, hugePage, clearMemory);
  used_.store(0, std::memory_order_relaxed);
  fills_.clearAll();
  generation_.store(0, std::memory_order_relaxed);
}

int64_t TranspositionTable::filled() const { return fills_.total(); }

TtData TranspositionTable::read(ptrdiff_t slot) const {
  return unpack(load(entries_[slot].head), load(entries_[slot].body));
}

void TranspositionTable::probe(Position& pos, int depth, int alpha, int beta, int ply) {
  const uint32_t hi = keyHigh(pos.boardKey);
  ptrdiff_t slot = -1;
  uint64_t head = 0;
  if (pos.ttEntry >= 0 && pos.ttEntry < capacity_) {
    head = load(entries_[pos.ttEntry].head);
    if (keyOf(head) == hi) slot = pos.ttEntry;
  }
  if (slot < 0) {
    const ptrdiff_t home = ptrdiff_t(pos.boardKey & mask_);
    for (int i = 0; i < bucketSize; ++i) {
      head = load(entries_[home + i].head);
      if (keyOf(head) == hi && boundOf(head) != 0) {
        slot = home + i;
        break;
      }
    }
  }
  pos.ttEntry = slot;
  if (slot < 0) {
    pos.ttDepthOk = false;
    pos.ttCutoffOk = false;
    pos.ttFlags = 0;
    pos.ttMove = 0;
    return;
  }
  const TtData e = unpack(head, load(entries_[slot].body));
  pos.ttDepthOk = depth < 0 || int(e.depth) >= depth;
  pos.ttScore = scoreFromTable(e.score, ply);
  pos.ttDepth = e.depth;
  pos.ttFlags = e.bound;
  switch (e.bound & 7) {
    case boundExact:
      pos.ttCutoffOk = true;
      if (e.depth != 0) pos.staticEval = pos.ttScore;
      break;
    case boundLower:
      pos.ttCutoffOk = pos.ttScore >= beta;
      if (pos.ttCutoffOk && e.depth != 0 && pos.ttScore > pos.staticEval) pos.staticEval = pos.ttScore;
      break;
    case boundUpper:
      pos.ttCutoffOk = pos.ttScore <= alpha;
      if (pos.ttCutoffOk && e.depth != 0 && pos.ttScore < pos.staticEval) pos.staticEval = pos.ttScore;
      break;
    default:
      pos.ttCutoffOk = false;
      break;
  }
  pos.ttMove = e.move;
}

ptrdiff_t TranspositionTable::chooseSlot(uint64_t key, uint16_t generation) const {
  const uint32_t hi = keyHigh(key);
  const ptrdiff_t home = ptrdiff_t(key & mask_);
  uint64_t heads[bucketSize];
  for (int i = 0; i < bucketSize; ++i) {
    heads[i] = load(entries_[home + i].head);
    if (boundOf(heads[i]) == 0 || keyOf(heads[i]) == hi) return home + i;
  }
  // A full bucket of other positions: older searches go first, then the
  // shallowest entry; the lowest slot among equals.
  int best = 0;
  uint32_t bestValue = ~0u;
  for (int i = 0; i < bucketSize; ++i) {
    const uint32_t value = (oldestAge - ageOf(heads[i], generation)) * generationWeight + uint32_t(depthOf(heads[i]));
    if (value < bestValue) {
      bestValue = value;
      best = i;
    }
  }
  return home + best;
}

void TranspositionTable::store(Position& pos, int depth, int score, int bound, Move move, int ply, int tally) {
  const uint16_t generation = currentGeneration();
  const ptrdiff_t slot = chooseSlot(pos.boardKey, generation);
  write(slot, keyHigh(pos.boardKey), generation, depth, scoreToTable(score, ply), bound, move, tally);
  pos.ttEntry = slot;
}

void TranspositionTable::storeLine(uint64_t key, int depth, int score, Move move, int ply, int tally) {
  const uint16_t generation = currentGeneration();
  write(chooseSlot(key, generation), keyHigh(key), generation, depth, scoreToTable(score, ply), boundExact, move,
        tally);
}

void TranspositionTable::write(ptrdiff_t slot, uint32_t hi, uint16_t generation, int depth, int score, int bound,
                               Move move, int tally) {
  Entry& e = entries_[slot];
  const uint64_t oldHead = load(e.head);
  const uint64_t oldBody = load(e.body);
  if (boundOf(oldHead) == 0) {
    int64_t before;
    fills_.addOne(validTally(tally), before);
  }
  // Of the same search: age 0, the same 16 bits (across their wrap too).
  if (tally != noTally && keyOf(oldHead) == hi && boundOf(oldHead) != 0 && generationOf(oldHead) == generation &&
      depth < int(depthOf(oldHead)))
    return;
  if (keyOf(oldHead) == hi && move == 0) move = moveOf(oldBody);
  const uint64_t head = packHead(hi, generation, depth, bound);
  const uint64_t body = packBody(score, move);
  // Threads that search the same lines often store the same result; leaving
  // an entry that already holds it untouched spares the other threads' caches.
  if (head != oldHead) save(e.head, head);
  if (body != oldBody) save(e.body, body);
}
