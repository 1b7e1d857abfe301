#include "search/helpers.h"

#include <new>
#include <system_error>

#include "board/position.h"
#include "platform/platform.h"
#include "search/search.h"

namespace {

// A helper's objects are made only while the system can give them and this
// much beyond, so that many threads on a small machine run fewer helpers
// rather than run the system out of memory.
constexpr uint64_t memoryBeyondHelper = uint64_t(64) << 20;
constexpr uint64_t helperMemory = sizeof(Game) + sizeof(Search) + (uint64_t(1) << 20);

bool roomForHelper() {
  const uint64_t available = platform::availableMemory();
  return available == UINT64_MAX || available >= helperMemory + memoryBeyondHelper;
}

}  // namespace

HelperThreads::HelperThreads(TranspositionTable& table, PawnStructureTable& pawnTable)
    : table_(table), pawnTable_(pawnTable) {}

HelperThreads::~HelperThreads() { stop(); }

int HelperThreads::active() const {
  int n = 0;
  for (int i = 0; i < count_; ++i)
    if (slots_[size_t(i)]->running) ++n;
  return n;
}

bool HelperThreads::prepareSlot(Slot& slot, int index, const Game& game) {
  SearchObjects& objects = slot.objects;
  if (!objects.game && !roomForHelper()) return false;
  if (!objects.makeGame()) return false;
  objects.game->copyFrom(game);
  return objects.makeSearch(table_, pawnTable_, index);
}

int HelperThreads::helpersFor(int threads) {
  const int n = threads < maxThreads ? threads - 1 : maxThreads - 1;
  return n < 0 ? 0 : n;
}

int HelperThreads::makeSlots(int helpers) {
  if (slots_.size() > size_t(helpers)) slots_.resize(size_t(helpers));
  try {
    slots_.reserve(size_t(helpers));
  } catch (const std::bad_alloc&) {
  }
  while (slots_.size() < size_t(helpers) && slots_.size() < slots_.capacity()) {
    std::unique_ptr<Slot> slot(new (std::nothrow) Slot);
    if (!slot) break;
    slots_.push_back(std::move(slot));
  }
  return int(slots_.size());
}

void HelperThreads::reserve(int threads) {
  const int n = makeSlots(helpersFor(threads));
  Search::reserveCounts(n + 1, table_);
  for (int i = 0; i < n; ++i) {
    SearchObjects& objects = slots_[size_t(i)]->objects;
    if (!objects.game && (!roomForHelper() || !objects.makeGame())) break;
  }
}

void HelperThreads::start(int threads, const Game& game) {
  count_ = makeSlots(helpersFor(threads));
  if (count_ > 0 && !Search::reserveCounts(count_ + 1, table_)) count_ = 0;
  if (count_ == 0) return;
  Search::shareCount(true);
  for (int i = 0; i < count_; ++i) {
    Slot& slot = *slots_[size_t(i)];
    if (!prepareSlot(slot, i, game)) {
      slot.objects.release();
      continue;
    }
    slot.running = true;
    Search* search = slot.objects.search.get();
    try {
      slot.thread = std::thread([search] { search->run(); });
    } catch (const std::system_error&) {
      // No thread: nothing runs, and stop has nothing to wait for.
    }
  }
}

void HelperThreads::stop() {
  // Every helper is told first, so that they wind down together; then each is
  // awaited in turn.
  for (int i = 0; i < count_; ++i)
    if (slots_[size_t(i)]->running) slots_[size_t(i)]->objects.search->stop();
  for (int i = 0; i < count_; ++i) {
    Slot& slot = *slots_[size_t(i)];
    if (!slot.running) continue;
    // Joined at once rather than polled: a move at a fast time control
    // cannot spare a millisecond's sleep per helper.  A helper whose thread
    // could not be started has no thread to join.
    if (slot.thread.joinable()) slot.thread.join();
    slot.running = false;
  }
  count_ = 0;
  Search::shareCount(false);
}
