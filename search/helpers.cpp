#include "search/helpers.h"

#include <new>
#include <system_error>

#include "board/position.h"
#include "eval/eval.h"
#include "eval/pawntable.h"
#include "eval/see.h"
#include "platform/platform.h"
#include "search/search.h"
#include "search/tt.h"

HelperThreads::HelperThreads(TranspositionTable& table, PawnStructureTable& pawnTable)
    : table_(table), pawnTable_(pawnTable) {}

HelperThreads::~HelperThreads() { stop(); }

int HelperThreads::active() const {
  int n = 0;
  for (int i = 0; i < count_; ++i)
    if (slots_[i].search) ++n;
  return n;
}

void HelperThreads::start(int threads, const Game& game) {
  count_ = threads - 1 < maxHelpers ? threads - 1 : maxHelpers;
  if (count_ < 0) count_ = 0;
  for (int i = 0; i < count_; ++i) {
    Slot& slot = slots_[i];
    slot.game.reset(new (std::nothrow) Game);
    if (!slot.game) continue;
    slot.game->copyFrom(game);
    slot.see.reset(new (std::nothrow) See(slot.game->board));
    if (slot.see) slot.eval.reset(new (std::nothrow) Eval(*slot.game, slot.game->board, pawnTable_, *slot.see));
    if (slot.eval)
      slot.search.reset(new (std::nothrow) Search(nullptr, *slot.game, *slot.eval, *slot.see, table_, true));
    if (slot.search) slot.search->nodeBatch = sharedNodeBatch;
    if (!slot.search) {
      slot.eval.reset();
      slot.see.reset();
      slot.game.reset();
      continue;
    }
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
  // awaited and released in turn.
  for (int i = 0; i < count_; ++i)
    if (slots_[i].search) slots_[i].search->stopRequested.store(true, std::memory_order_relaxed);
  for (int i = 0; i < count_; ++i) {
    Slot& slot = slots_[i];
    if (!slot.search) continue;
    while (!slot.search->finished.load(std::memory_order_acquire)) platform::sleepMs(1);
    if (slot.thread.joinable()) slot.thread.join();
    slot.search.reset();
    slot.eval.reset();
    slot.see.reset();
    slot.game.reset();
  }
  count_ = 0;
}
