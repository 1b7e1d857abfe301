/*
 * Runs extra searches of one position on threads of their own beside the main search. Each slot
 * owns a thread that sleeps in serve() between searches: start() publishes the position and limits
 * and wakes it, stop() tells it to end and waits until it is idle, and the slot's mutex guards the
 * flags the two sides exchange. A stop() must come between one start() and the next start() or
 * reserve(). When threads or memory run short, fewer helpers run, down to none.
 */
#include "search/helpers.h"

#include <new>
#include <system_error>

#include "board/position.h"
#include "platform/platform.h"
#include "search/search.h"
#include "search/tt.h"

namespace {

// A helper's objects are made only while the system can give them and this
// much beyond, so that many threads on a small machine run fewer helpers
// rather than run the system out of memory.
constexpr uint64_t memoryBeyondHelper = uint64_t(64) << 20;
constexpr uint64_t helperMemory = sizeof(Game) + sizeof(Search) + (uint64_t(1) << 20);

// UINT64_MAX means the amount is unknown, as when the system's query fails, and does not hold a
// helper back.
bool roomForHelper() {
  const uint64_t available = platform::availableMemory();
  return available == UINT64_MAX || available >= helperMemory + memoryBeyondHelper;
}

}  // namespace

HelperThreads::HelperThreads(TranspositionTable& table, PawnStructureTable& pawnTable)
    : table_(table), pawnTable_(pawnTable) {}

HelperThreads::~HelperThreads() {
  stop();
  for (auto& slot : slots_) endThread(*slot);
}

// Counts the helpers started since the last stop(); one that found no memory or has finished early
// still counts.
int HelperThreads::active() const {
  int n = 0;
  for (int i = 0; i < count_; ++i)
    if (slots_[size_t(i)]->running) ++n;
  return n;
}

// The main search takes one of the threads: 4 gives 3 helpers, 0 or 1 gives none.
int HelperThreads::helpersFor(int threads) {
  const int n = threads < maxThreads ? threads - 1 : maxThreads - 1;
  return n < 0 ? 0 : n;
}

// The flag is set under the mutex, or the thread could miss it between testing its condition and
// falling asleep. A searching thread sees it only after its search returns, which is why the
// destructor calls stop() first.
void HelperThreads::endThread(Slot& slot) {
  if (!slot.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.ending = true;
  }
  slot.wake.notify_one();
  slot.thread.join();
}

int HelperThreads::makeSlots(int helpers) {
  while (slots_.size() > size_t(helpers)) {
    endThread(*slots_.back());
    slots_.pop_back();
  }
  try {
    slots_.reserve(size_t(helpers));
  } catch (const std::bad_alloc&) {
  }
  // A failed reserve leaves the old capacity, and staying within it keeps push_back from
  // allocating: with room for 3 when 7 are wanted, 3 slots are made.
  while (slots_.size() < size_t(helpers) && slots_.size() < slots_.capacity()) {
    std::unique_ptr<Slot> slot(new (std::nothrow) Slot);
    if (!slot) break;
    Slot* s = slot.get();
    const int index = int(slots_.size());
    try {
      s->thread = std::thread([this, s, index] { serve(*s, index); });
    } catch (const std::system_error&) {
      break;  // no more threads
    }
    slots_.push_back(std::move(slot));
  }
  return int(slots_.size());
}

bool HelperThreads::prepareSlot(Slot& slot, int index) {
  SearchObjects& objects = slot.objects;
  // Memory is checked only for a first game; later searches reuse the objects.
  if (!objects.game && !roomForHelper()) return false;
  if (!objects.makeGame()) return false;
  objects.game->copyFrom(*root_);
  return objects.makeSearch(table_, pawnTable_, index, shared_.get());
}

void HelperThreads::serve(Slot& slot, int index) {
  std::unique_lock<std::mutex> lock(slot.mutex);
  while (true) {
    slot.wake.wait(lock, [&] { return slot.asked || slot.ending; });
    if (slot.ending) return;
    slot.asked = false;
    // A stop may arrive before the thread wakes. The work is then skipped, but busy is still
    // cleared below, since stop() waits for that.
    if (!slot.stopping) {
      lock.unlock();
      const bool ready = prepareSlot(slot, index);
      if (!ready) slot.objects.release();
      lock.lock();
      // A stop that came while the objects were made ends the search before
      // it begins; one that comes later reaches the search itself.
      if (ready && !slot.stopping) {
        slot.searching = true;
        lock.unlock();
        slot.objects.search->run(limits_);
        lock.lock();
        slot.searching = false;
      }
    }
    slot.busy = false;
    slot.idle.notify_one();
  }
}

void HelperThreads::reserve(int threads) {
  const int n = makeSlots(helpersFor(threads));
  table_.reserveFillTallies(n + 1);
  for (int i = 0; i < n; ++i) {
    SearchObjects& objects = slots_[size_t(i)]->objects;
    if (!objects.game && (!roomForHelper() || !objects.makeGame())) break;
  }
}

void HelperThreads::start(int threads, const Game& game, Search& main, const SearchLimits& limits) {
  count_ = makeSlots(helpersFor(threads));
  if (count_ > 0 && !table_.reserveFillTallies(count_ + 1)) count_ = 0;
  if (count_ > 0 && !root_) root_.reset(new (std::nothrow) Game);
  if (!root_) count_ = 0;
  if (count_ == 0) return;
  // Helpers read root_ and limits_ without a lock, so both must be complete before asked is set.
  root_->copyFrom(game);
  limits_ = SearchLimits{};
  limits_.tables = limits.tables;
  limits_.network = limits.network;
  shared_->start(count_ + 1);
  table_.nextGeneration();
  main_ = &main;
  main.shareWith(shared_.get());
  for (int i = 0; i < count_; ++i) {
    Slot& slot = *slots_[size_t(i)];
    {
      std::lock_guard<std::mutex> lock(slot.mutex);
      slot.asked = true;
      slot.busy = true;
      slot.stopping = false;
    }
    slot.running = true;
    slot.wake.notify_one();
  }
}

void HelperThreads::stop() {
  // Every helper is told first, so that they wind down together; then each is
  // awaited in turn.
  for (int i = 0; i < count_; ++i) {
    Slot& slot = *slots_[size_t(i)];
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.stopping = true;
    if (slot.searching) slot.objects.search->stop();
  }
  for (int i = 0; i < count_; ++i) {
    Slot& slot = *slots_[size_t(i)];
    std::unique_lock<std::mutex> lock(slot.mutex);
    slot.idle.wait(lock, [&] { return !slot.busy; });
    slot.running = false;
  }
  // With no count and no main search left, a second stop() does nothing.
  count_ = 0;
  if (main_) main_->shareWith(nullptr);
  main_ = nullptr;
}
