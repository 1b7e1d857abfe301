// Move ordering: the score each generated move gets, best first, and the
// killer and history tables that the searches keep for it.
#include "eval/see.h"
#include "search/internal.h"
#include "search/search.h"

using search::isQueenPromotion;

namespace {

// Move ordering (scoreMove), best first: the hash move (hashMoveScore), a
// queen promotion, captures of a piece worth at least the capturer, other
// captures that lose nothing, the killers, under-promotions, the history
// scores of quiet moves, and last the captures that lose material.  Captures
// rank by 20 x the victim's value less the capturer's within their band.
constexpr int queenPromotionScore = 890000;
constexpr int goodCaptureScore = 300000;     // the victim worth at least the capturer
constexpr int safeCaptureScore = 160000;     // the exchange loses nothing
constexpr int killerScore = 124920;          // the newest killer; the two older ones 1 and 2 less
constexpr int underPromotionScore = 50000;   // plus the promoted piece's value
constexpr int losingCaptureScore = -100000;  // the exchange loses material
constexpr int kingCapturerValue = 1800;      // a king's value as the capturer (it has none as a piece)
constexpr int victimWeight = 20;             // a capture's victim counts this many times its value
constexpr int historyLimit = 50000;          // a history score above this quarters them all

}  // namespace

// Gives a move of the current node its ordering score (the bands above).
void Search::scoreMove(MoveEntry& entry) {
  const Move m = entry.move;
  if (m == current_->ttMove) {
    entry.score = hashMoveScore;
  } else if (isQueenPromotion(m)) {
    entry.score = queenPromotionScore;
  } else if (m & (moveCapture | moveEnPassant)) {
    const int victim = pieceValue[pieceType(moveCaptured(m))];
    int attacker = pieceValue[pieceType(movePiece(m))];
    if (attacker == 0) attacker = kingCapturerValue;
    if (attacker <= victim)
      entry.score = victimWeight * victim + goodCaptureScore - attacker;
    else if (see_.see(m) >= 0)
      entry.score = victimWeight * victim + safeCaptureScore - attacker;
    else
      entry.score = victimWeight * victim + losingCaptureScore - attacker;
  } else if (m & movePromotion) {
    entry.score = pieceValue[pieceType(movePromoted(m))] + underPromotionScore;
  } else if (m == killers[0][ply]) {
    entry.score = killerScore;
  } else if (m == killers[1][ply]) {
    entry.score = killerScore - 1;
  } else if (m == killers[2][ply]) {
    entry.score = killerScore - 2;
  } else {
    entry.score = historyTable[movePiece(m)][moveTo(m)];
  }
}

// Orders the remaining moves of `pos` (the root) by their last scores, best
// first, and gives each a fresh score; the list then starts over.
void Search::rescoreAll(Position& pos) {
  for (int i = pos.nextIndex; i < pos.moveCount; ++i) {
    int best = i;
    for (int j = i + 1; j < pos.moveCount; ++j)
      if (pos.moves[j].score > pos.moves[best].score) best = j;
    const MoveEntry chosen = pos.moves[best];
    pos.moves[best] = pos.moves[i];
    pos.moves[i] = chosen;
    scoreMove(pos.moves[i]);
  }
  pos.nextIndex = 0;
}

// Credits the best move of a node at `depth` in the history table; every
// score is quartered once one passes historyLimit.
void Search::recordHistory(Move move, int depth) {
  int32_t& counter = historyTable[movePiece(move)][moveTo(move)];
  counter += (depth / 2) * (depth / 2);
  if (counter > historyLimit)
    for (auto& row : historyTable)
      for (int32_t& c : row) c >>= 2;
}

// Makes a quiet move that cut off at `atPly` its newest killer (once).
void Search::recordKiller(Move move, int atPly) {
  if (move == killers[0][atPly]) return;
  killers[2][atPly] = killers[1][atPly];
  killers[1][atPly] = killers[0][atPly];
  killers[0][atPly] = move;
}
