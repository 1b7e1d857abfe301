#include "search/helpers.h"

#include <system_error>

#include "board/position.h"
#include "search/search.h"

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
  SearchObjects& objects = slot.objects;
  if (!objects.makeGame()) return false;
  objects.game->copyFrom(game);
  return objects.makeSearch(table_, pawnTable_, index);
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
      slot.objects.release();
    else
      slot.objects.makeGame();
  }
}

void HelperThreads::start(int threads, const Game& game) {
  count_ = helpersFor(threads);
  for (int i = count_; i < maxHelpers; ++i) slots_[i].objects.release();
  if (count_ > 0) Search::shareCount(true);
  for (int i = 0; i < count_; ++i) {
    Slot& slot = slots_[i];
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
    if (slots_[i].running) slots_[i].objects.search->stop();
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
