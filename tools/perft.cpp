/*
 * Walks the move tree by making and unmaking moves on the game and adds up its leaves. divideEach
 * walks the root moves itself and hands each subtree to perft; divide prints what it reports, and
 * perftTable calls perft for one depth after another. The keepGoing pointer, its counter and the
 * stop flag are set up by divideEach and read in the recursion.
 */
#include "tools/perft.h"

#include "board/move.h"
#include "movegen/movegen.h"
#include "platform/platform.h"

namespace {

// Fills the position's whole list, unscored, in the given generation mode.
void generateLegal(Position& pos, int genMode) {
  startGeneration(pos, nullptr, 0, genMode, stagesAll);
  if (genMode & genLegal) pos.pinned = computePinned(pos);
  generateAll(pos);
}

}  // namespace

void Perft::perft(int depth, uint64_t& count) {
  Position& pos = *game_.cur;
  // The last ply is counted, not listed.
  if (depth <= 1 && (genMode_ & genLegal)) {
    // The legal moves are themselves the leaves here, so none is made. A depth below 1 is counted
    // like 1.
    count += uint64_t(countLegalMoves(pos));
    return;
  }
  if (keepGoing_ != nullptr && ++sinceCheck_ == checkInterval) {
    sinceCheck_ = 0;
    if (!(*keepGoing_)()) stopped_ = true;
  }
  // A stopped level adds nothing, and its callers still unmake their moves, so the board returns
  // to the root position.
  if (stopped_) return;
  generateLegal(pos, genMode_);
  if (depth <= 1) {
    count += uint64_t(pos.moveCount);
    return;
  }
  // Every score is 0, so the picker's order is the list's own.
  for (int i = 0; i < pos.moveCount && !stopped_; ++i) {
    makeLegalMove(game_, pos.moves[i].move);
    perft(depth - 1, count);
    unmakeMove(game_);
  }
}

void Perft::perftTable(int maxDepth) {
  platform::printOut("\nDepth         Nodes\n-------------------\n");
  for (int d = 1; d <= maxDepth; ++d) {
    uint64_t t0 = platform::tickCount();
    uint64_t nodes = 0;
    perft(d, nodes);
    uint64_t t1 = platform::tickCount();
    platform::printOut("%5d%14llu  %f\n", d, (unsigned long long)nodes, double(t1 - t0) * 0.001);
  }
}

void Perft::divide(int depth) {
  platform::printOut("depth is %d\n", depth);
  platform::printOut("  move    positions\n");
  const uint64_t total = divideEach(depth, [](const char* move, uint64_t leaves) {
    platform::printOut("%7s %11llu\n", move, (unsigned long long)leaves);
  });
  platform::printOut("total positions is %llu\n", (unsigned long long)total);
}

uint64_t Perft::divideEach(int depth, const MoveCounted& counted, const std::function<bool()>& keepGoing) {
  // Points at the caller's function, so it has to be null again before this call returns.
  keepGoing_ = keepGoing ? &keepGoing : nullptr;
  sinceCheck_ = 0;
  stopped_ = false;
  uint64_t total = 0;
  Position& pos = *game_.cur;
  generateLegal(pos, genMode_);
  char text[8];
  for (int i = 0; i < pos.moveCount; ++i) {
    uint64_t leaves = 0;
    const Move m = pos.moves[i].move;
    makeLegalMove(game_, m);
    // At depth 1 the move itself is the one leaf; perft with 0 would count the replies to it.
    if (depth > 1) perft(depth - 1, leaves);
    else leaves = 1;
    unmakeMove(game_);
    // A stop leaves this move's count partial, so it is neither reported nor added.
    if (stopped_) break;
    counted(moveToText(m, text, game_.board), leaves);
    total += leaves;
  }
  keepGoing_ = nullptr;
  return total;
}
