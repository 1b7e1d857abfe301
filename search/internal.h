#pragma once
// What the search's own files share (search.cpp, ordering.cpp, clock.cpp,
// lines.cpp, nodes.cpp); nothing outside search/ includes it.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "search/search.h"

namespace search {

constexpr int aspirationWindow = 50;  // an iteration's window: the last score plus or minus this

// The window of an iteration (or a line) whose last score was `score`:
// that score plus or minus aspirationWindow, within the score range.
inline void aspirationBounds(int score, int& alpha, int& beta) {
  alpha = std::max(score - aspirationWindow, -Search::infinity);
  beta = std::min(score + aspirationWindow, Search::infinity);
}

// Milliseconds a move costs besides its search: from the clock check that
// ends it to the answer (the last nodes, stopping the helpers, printing the
// move, the interface reading it).  The search stops that much before its
// allotment ends, and the allotment leaves it on the clock (clock.cpp).
constexpr uint64_t moveOverhead = 3;

// "currmove" lines from the iteration above currentMoveDepth plies on, for
// allotments above currentMoveAllotment milliseconds and in infinite or
// pondering searches.
constexpr int currentMoveDepth = 10;
constexpr uint64_t currentMoveAllotment = 5000;

// A progress line whenever the count of all threads passes a multiple of
// 2^progressShift.
constexpr int progressShift = 22;

inline bool isQuietMove(Move m) { return !(m & (moveCapture | moveEnPassant | movePromotion)); }
inline bool isQueenPromotion(Move m) { return (m & movePromotion) && pieceType(movePromoted(m)) == Queen; }

}  // namespace search
