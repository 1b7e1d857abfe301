#include "search/helpers.h"

#include <new>
#include <system_error>

#include "board/position.h"
#include "eval/eval.h"
#include "eval/pawntable.h"
#include "eval/see.h"
#include "search/search.h"
#include "search/tt.h"

HelperThreads::HelperThreads(TranspositionTable& table, PawnStructureTable& pawnTable)
    : table_(table), pawnTable_(pawnTable) {}

HelperThreads::~HelperThreads() { stop(); }

int HelperThreads::active() const {
  int n = 0;
  for (int i = 0; i < count_; ++i)
    if (slots_[i].running) ++n;
  return n;
}

bool HelperThreads::prepareSlot(Slot& slot, int index, const Game& game) {
  if (!slot.game) slot.game.reset(new (std::nothrow) Game);
  if (!slot.game) return false;
  slot.game->copyFrom(game);
  // The small evaluation objects are made afresh.
  slot.see.reset(new (std::nothrow) See(slot.game->board));
  if (!slot.see) return false;
  slot.eval.reset(new (std::nothrow) Eval(*slot.game, slot.game->board, pawnTable_, *slot.see));
  if (!slot.eval) return false;
  if (slot.search) {
    // A fresh search in the storage of the last one.
    slot.search->~Search();
    new (slot.search.get()) Search(nullptr, *slot.game, *slot.eval, *slot.see, table_, true);
  } else {
    slot.search.reset(new (std::nothrow) Search(nullptr, *slot.game, *slot.eval, *slot.see, table_, true));
    if (!slot.search) return false;
  }
  slot.search->helperTallyIndex = index;
  return true;
}

void HelperThreads::release(Slot& slot) {
  slot.search.reset();
  slot.eval.reset();
  slot.see.reset();
  slot.game.reset();
}

int HelperThreads::helpersFor(int threads) {
  const int n = threads - 1 < maxHelpers ? threads - 1 : maxHelpers;
  return n < 0 ? 0 : n;
}

void HelperThreads::reserve(int threads) {
  const int n = helpersFor(threads);
  for (int i = 0; i < maxHelpers; ++i) {
    Slot& slot = slots_[i];
    if (slot.running) continue;
    if (i >= n)
      release(slot);
    else if (!slot.game)
      slot.game.reset(new (std::nothrow) Game);
  }
}

void HelperThreads::start(int threads, const Game& game) {
  count_ = helpersFor(threads);
  for (int i = count_; i < maxHelpers; ++i) release(slots_[i]);
  if (count_ > 0) Search::shareCount(true);
  for (int i = 0; i < count_; ++i) {
    Slot& slot = slots_[i];
    if (!prepareSlot(slot, i, game)) {
      release(slot);
      continue;
    }
    slot.running = true;
    Search* search = slot.search.get();
    try {
      slot.thread = std::thread([search] { search->run(); });
    } catch (const std::system_error&) {
      search->finished.store(true, std::memory_order_release);
    }
  }
}

void HelperThreads::stop() {
  // Every helper is told first, so that they wind down together; then each is
  // awaited in turn.
  for (int i = 0; i < count_; ++i)
    if (slots_[i].running) slots_[i].search->stop();
  for (int i = 0; i < count_; ++i) {
    Slot& slot = slots_[i];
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
