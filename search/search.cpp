#include "search/search.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "board/move.h"
#include "eval/eval.h"
#include "eval/see.h"
#include "movegen/movegen.h"
#include "platform/platform.h"
#include "search/tt.h"
#include "uci/protocol.h"

std::atomic<uint64_t> nodeCount{0};

namespace {

// The nodes of each thread not yet added to nodeCount while several threads
// search: the helpers' tallies 0 to 2 and the main search's 3, each added to
// nodeCount at tallyBatch nodes.
constexpr uint64_t tallyBatch = 64;
ThreadTallies<uint64_t, 4, tallyBatch> nodeTallies{nodeCount};
// Set when the shared count was started for helpers that are about to run, so
// that the main search does not start it again.
std::atomic<bool> sharedCountStarted{false};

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
constexpr int historyLimit = 50000;          // a history score above this quarters them all

// Pruning margins, in centipawns.  futilityMargin by the child's depth in half
// plies: a child whose parent's view of its static score plus this stays
// below alpha is not searched.
constexpr int futilityMargin[7] = {150, 150, 150, 150, 400, 400, 400};
constexpr int razorMargin = 125;      // razoring at one ply
constexpr int deepRazorMargin = 400;  // razoring at two and three plies
constexpr int singularMargin = 75;    // the singular test's bound below the static score
constexpr int deepeningMargin = 100;  // internal deepening when the static score is at least beta less this
constexpr int deltaMargin = 150;      // quiescence: a capture whose victim and this do not reach alpha is skipped
constexpr int maxQuiescenceDepth = 6;  // the quiescence plies searched past the main search
constexpr int anyDepth = -1;           // the quiescence search's probe depth: every entry is deep enough
constexpr int aspirationWindow = 50;   // an iteration's window: the last score plus or minus this

// Iterations: plyLimit is the iteration's depth plus plyLimitBeyond plies, at
// least minPlyLimit; a root with one legal move is searched no deeper than
// singleMoveDepth + 1 plies.
constexpr int plyLimitBeyond = 16;
constexpr int minPlyLimit = 32;
constexpr int singleMoveDepth = 9;

// The "info" lines: a progress line whenever the shared count passes a
// multiple of 2^progressShift; "currmove" lines from the iteration above
// currentMoveDepth plies on, for allotments above currentMoveAllotment
// milliseconds and in infinite or pondering searches.
constexpr int progressShift = 22;
constexpr int currentMoveDepth = 10;
constexpr uint64_t currentMoveAllotment = 5000;

// The window of an iteration (or a line) whose last score was `score`:
// that score plus or minus aspirationWindow, within the score range.
inline void aspirationBounds(int score, int& alpha, int& beta) {
  alpha = std::max(score - aspirationWindow, -Search::infinity);
  beta = std::min(score + aspirationWindow, Search::infinity);
}

inline bool isQuietMove(Move m) { return !(m & (moveCapture | moveEnPassant | movePromotion)); }
inline bool isQueenPromotion(Move m) { return (m & movePromotion) && pieceType(movePromoted(m)) == Queen; }

// The pawns' bits of Position::pieceCounts: a side with any other bit set has
// a piece besides its king and pawns.
constexpr uint32_t pawnCountBits = 0xFu;
inline bool hasPieces(const Position& pos, int side) { return (pos.pieceCounts[side] & ~pawnCountBits) != 0; }

// What childDepth knows of a move's exchange value: not yet computed, or the
// move loses no material, or it loses some.
enum class Exchange { unknown, notLosing, losing };

}  // namespace

// A search of the game's current position, its tables cleared.
Search::Search(Protocol* protocol, Game& game, Eval& eval, See& see, TranspositionTable& table, bool isHelper)
    : isHelper(isHelper),
      protocol_(protocol),
      game_(game),
      eval_(eval),
      board_(game.board),
      see_(see),
      current_(game.cur),
      table_(table) {
  std::memset(pvLines, 0, sizeof pvLines);
  std::memset(pvLineLength, 0, sizeof pvLineLength);
  std::memset(killers, 0, sizeof killers);
  std::memset(historyTable, 0, sizeof historyTable);
}

// A helper's whole search: no clock, no limits but its stop flag.
void Search::run() { iterate(0, 0, 0, 0, 0, 0); }

// Nothing to forget between games: prepare clears all a search keeps.
void Search::newGame() {}

// nodeCount plus every tally not yet added to it: the nodes of all threads.
uint64_t Search::totalNodes() { return nodeTallies.total(); }

// Starts (helpers true) or hands back (false) the shared count; see search.h.
void Search::shareCount(bool helpers) {
  if (helpers) {
    nodeCount.store(1, std::memory_order_relaxed);
    nodeTallies.clearAll();
  }
  sharedCountStarted.store(helpers, std::memory_order_relaxed);
}

// The count an info line shows: every thread's nodes, never fewer than the
// line before showed (a helper adding a batch may be seen twice for a moment).
uint64_t Search::reportedNodes() {
  const uint64_t n = totalNodes();
  if (n > lastReportedNodes_) lastReportedNodes_ = n;
  return lastReportedNodes_;
}

// A thread's last nodes and fills go to the shared counts when its search ends.
void Search::handOverCounts() {
  nodeTallies.handOver(tallyIndex_);
  tallyIndex_ = noTally;
  table_.handOverFills();
}

// Milliseconds since startTime, at least 1 (a divisor of the nps figures).
uint64_t Search::elapsed() const {
  const uint64_t now = platform::tickCount();
  return now > startTime ? now - startTime : 1;
}

// ---- node mechanics -------------------------------------------------------------

// Plays `move` (0: the null move) from the current node; false, nothing
// changed, when it leaves the own king attacked.  Otherwise the child is the
// current node, counted, with an empty line and its static score for the
// parent's window (alpha, beta); the node check may abort the search here.
bool Search::enterChild(Move move, int alpha, int beta) {
  if (!makeMove(game_, move)) return false;
  current_ = game_.cur;
  table_.prefetch(current_->boardKey);
  ++ply;
  ++ownNodes;
  // The shared count before and after what this node brought to it (both 0
  // while a tally fills).
  uint64_t before = 0;
  const uint64_t added = nodeTallies.addOne(tallyIndex_, before);
  const uint64_t after = before + added;
  pvLineLength[ply] = ply;
  current_->staticEval = eval_.evaluate(-beta, -alpha);
  if (ply > selDepth) selDepth = ply;
  // A helper has no clock and no input: it heeds its stop flag at every node.
  if (isHelper) {
    if (stopRequested.load(std::memory_order_relaxed)) throw Aborted{};
  } else {
    nodeCheck(before, after);
  }
  return true;
}

// Takes back the current node's move; assumes a child entered with enterChild.
void Search::leaveChild() {
  unmakeMove(game_);
  current_ = game_.cur;
  --ply;
}

// Makes `move` (played at this ply, scored `score` at `depth`) followed by the
// line of the child just left the line of this ply.
void Search::recordLine(Move move, int score, int depth) {
  const int p = ply;
  pvLines[p][p] = PvRecord{current_->boardKey, depth, score, move};
  const int end = pvLineLength[p + 1];
  pvLineLength[p] = end;
  for (int i = p + 1; i < end; ++i) pvLines[p][i] = pvLines[p + 1][i];
}

namespace {

// A share of an allotment in whole milliseconds, held within the 32-bit range
// however large the clock values are.
uint64_t share(uint64_t milliseconds, double factor) {
  const double v = double(milliseconds) * factor;
  return v >= double(INT32_MAX) ? uint64_t(INT32_MAX) : uint64_t(int32_t(v));
}

// Milliseconds a move costs besides its search: from the clock check that
// ends it to the answer (the last nodes, stopping the helpers, printing the
// move, the interface reading it).  The search stops that much before its
// allotment ends, and the allotment leaves it on the clock.
constexpr uint64_t moveOverhead = 3;
// The input and the clock are read every 2^checkShift_ nodes: 2^longCheckShift
// (16384), or 2^shortCheckShift (1024) for allotments below shortAllotment.
constexpr uint64_t shortAllotment = 1000;
constexpr int longCheckShift = 14;
constexpr int shortCheckShift = 10;

}  // namespace

// Whether the clock limits this search: a movetime or a clock was given, or
// no depth, node or mate limit either ("go" alone); never while infinite or
// pondering.  With such a limit as well, whichever comes first ends the
// search.
bool Search::clockRuns() const {
  const int flags = protocol_->goFlags;
  return !(flags & goPonder) && clockLimits(flags);
}

// Whether the clock limits a search with these "go" flags once it does not
// ponder (a ponder hit starts the clock).
bool Search::clockLimits(int flags) const {
  return !(flags & goInfinite) && (clockGiven_ || !(flags & (goDepth | goNodes | goMate)));
}

// The periodic checks of the main search: the input and the clock whenever
// its own count, started at 1 like the shared one, reaches a multiple of
// 2^checkShift_ (for a search alone the two counts are the same; helpers add
// to the shared count in batches that would skip multiples), and the progress
// line when the shared count passes from `before` to `after` across a
// multiple of 2^progressShift.  Every search reads the waiting input, so that "stop"
// is obeyed at any time.  The first iteration is never cut short by the clock.
void Search::nodeCheck(uint64_t before, uint64_t after) {
  if (after >= nodeLimit_) {
    stopRequested.store(true, std::memory_order_relaxed);
    throw Aborted{};
  }
  if (((ownNodes + 1) & ((uint64_t(1) << checkShift_) - 1)) == 0) {
    if (protocol_) {
      protocol_->pollInput();
      if (clockRuns() && iterationDepth > onePly && elapsed() + moveOverhead > allottedTime)
        stopRequested.store(true, std::memory_order_relaxed);
    }
    if (stopRequested.load(std::memory_order_relaxed)) throw Aborted{};
  }
  if ((before >> progressShift) != (after >> progressShift) && protocol_) {
    const uint64_t time = elapsed();
    const uint64_t nodes = reportedNodes();
    protocol_->info(iterationDepth / onePly, selDepth, nodes, nodes * 1000 / time, time, table_.hashfull());
  }
}

// ---- move ordering ------------------------------------------------------------------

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
      entry.score = 20 * victim + goodCaptureScore - attacker;
    else if (see_.see(m) >= 0)
      entry.score = 20 * victim + safeCaptureScore - attacker;
    else
      entry.score = 20 * victim + losingCaptureScore - attacker;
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

// ---- shared pieces of the searches ---------------------------------------------------

// The depth of the child just entered with move m, the n-th move of the node.
// `singleReplyExtends`: a node in check with one legal move extends it (the
// root, the singular test and principal-variation nodes).  `singular` is the
// node's singular move, 0 for none.
int Search::childDepth(Move m, int depth, int n, bool singleReplyExtends, Move singular) {
  if (singular != 0 && m == singular) return depth;
  Exchange exchange = Exchange::unknown;  // computed when first needed
  auto exchangeValue = [&] {
    if (exchange == Exchange::unknown) exchange = see_.seeMade(m) >= 0 ? Exchange::notLosing : Exchange::losing;
    return exchange;
  };
  bool reducible = true;
  if (current_->inCheck) {
    if (exchangeValue() == Exchange::notLosing) return depth;
    reducible = false;
  }
  const Position& node = *(current_ - 1);
  if (node.inCheck && node.moveCount == 1) {
    if (singleReplyExtends) return depth;
    reducible = false;
  }
  if (isPawnMove(m)) {
    const int us = moveColour(m), to = moveTo(m);
    if (!(passedSpan[us][to] & board_.pieces[pieceCode(Pawn, us ^ 1)]) && exchangeValue() == Exchange::notLosing) {
      const int rank = rankOf(to);
      return (rank == 1 || rank == 6) ? depth : depth - onePly;
    }
  }
  if (reducible && !isQueenPromotion(m) && !(m & (moveCapture | moveEnPassant)) && n >= 5)
    return lateMoveDepth(depth, n);
  return depth - onePly;
}

// The score of the child just entered, from the parent's view: a dead draw
// found by the evaluation scores 0 unsearched.
int Search::searchChild(int depth, int alpha, int beta) {
  if (current_->nodeFlags & deadDrawFlag) return 0;
  return depth > 0 ? -pvSearch(depth, alpha, beta) : -quiesce(alpha, beta, 0);
}

// Searches the n-th move of a node (the child just entered) at depth d: the
// first with the full window, the others with a null window first and again
// with the full one when they land inside it; a reduced move that beats alpha
// is searched again at the unreduced depth.
int Search::searchMove(int n, int d, int depth, int alpha, int beta) {
  int score;
  if (n == 1) {
    score = searchChild(d, -beta, -alpha);
  } else {
    score = searchChild(d, -alpha - 1, -alpha);
    if (score > alpha && score < beta) score = searchChild(d, -beta, -alpha);
  }
  if (score > alpha && d < depth - onePly) score = searchChild(depth - onePly, -beta, -alpha);
  return score;
}

// Whether the child just entered, to be searched at depth d from a node at
// `depth`, is futile: a shallow reduced child whose estimate (the margin of
// its depth less its static score, from the node's view), left in `estimate`,
// is below alpha.
inline bool Search::isFutile(int d, int depth, int alpha, int& estimate) const {
  if (d > 3 * onePly || d >= depth - onePly) return false;
  estimate = futilityMargin[d > 0 ? d : 0] - current_->staticEval;
  return estimate < alpha;
}

// Takes the score of move m, searched from a node at `depth`, into the node's
// best score so far (fail-soft): a score above alpha makes m the best move
// and, below beta, the node's line and the new alpha.  Returns which of these
// happened.
inline Search::Taken Search::takeScore(Move m, int score, int depth, int& best, Move& bestMove, int& alpha,
                                       int beta) {
  if (score <= best) return Taken::none;
  best = score;
  if (score <= alpha) return Taken::none;
  bestMove = m;
  if (score >= beta) return Taken::cutOff;
  recordLine(m, score, depth);
  alpha = score;
  return Taken::raisedAlpha;
}

// After a node's move loop: the history of its best move (0: none raised
// alpha) and, on a cut-off by a quiet move, its killer.  Returns the bound of
// `best` for the table.
inline int Search::recordBest(Move bestMove, int best, int beta, int depth) {
  if (bestMove == 0) return boundUpper;
  recordHistory(bestMove, depth);
  if (best < beta) return boundExact;
  if (isQuietMove(bestMove)) recordKiller(bestMove, ply);
  return boundLower;
}

// Starts the move generation of a node: in check all legal moves at once,
// else staged after the hash move (a castling or en passant one is dropped).
void Search::setUpNode(Position& node, bool inCheck) {
  if (inCheck) {
    startGeneration(node, this, 0, genLegal, stagesAll);
    node.pinned = computePinned(node);
    generateAll(node);
  } else {
    Move hash = node.ttMove;
    if (hash & (moveCastle | moveEnPassant)) hash = 0;
    startGeneration(node, this, hash, genPseudoLegal, stagesAll);
  }
}

// ---- root search ------------------------------------------------------------------------

// One pass of the root search over the root's moves with the window (alpha,
// beta).  Returns true with the root's score in `best` when the pass settles
// it: a score inside the window (the root line holds its line), or no move to
// search (-infinity when mated, 0 for stalemate).  Returns false when the pass
// failed high or low; its bound is stored in the table.
bool Search::rootPass(int depth, int alpha, int beta, int& best) {
  Position& root = *current_;
  pvLineLength[0] = 0;
  root.staticEval = eval_.evaluate(alpha, beta);
  table_.probe(root, depth, alpha, beta, 0);
  rescoreAll(root);
  best = -infinity;
  Move bestMove = 0;
  int n = 0;
  while (MoveEntry* e = nextMove(root)) {
    const Move m = e->move;
    if (excludedCount_ != 0 && isExcluded(m)) continue;
    if (!enterChild(m, alpha, beta)) continue;
    ++n;
    const int d = childDepth(m, depth, n, true, 0);
    if (protocol_ && iterationDepth > currentMoveDepth * onePly &&
        (allottedTime > currentMoveAllotment || (protocol_->goFlags & (goInfinite | goPonder))))
      protocol_->currentMove(m, n);
    const int score = searchMove(n, d, depth, alpha, beta);
    leaveChild();
    const Taken taken = takeScore(m, score, depth, best, bestMove, alpha, beta);
    if (taken == Taken::cutOff) break;
    if (taken == Taken::raisedAlpha && !isHelper && reportPv && !multiLine_) reportLine(score);
  }
  root.nextIndex = 0;
  if (n == 0) {
    best = root.inCheck ? -infinity : 0;
    return true;
  }
  const int bound = recordBest(bestMove, best, beta, depth);
  if (bound == boundExact) return true;
  table_.store(root, depth, best, bound, bestMove, 0);
  return false;
}

// The root's score at `depth` (half plies) with the aspiration window (alpha,
// beta); the root line (pvLines[0], pvLineLength[0]) holds its line, empty when
// the root has no move to search.  A pass that fails is searched again with the
// full window, which settles it: no score of a child reaches infinity (a mate
// scores at most infinity - 1), so the first move searched raises alpha.
int Search::rootSearch(int depth, int alpha, int beta) {
  int score;
  if (!rootPass(depth, alpha, beta, score)) rootPass(depth, -infinity, infinity, score);
  return score;
}

// Prints the root line; `line` is its number when the search reports several.
void Search::reportLine(int score, int line) { reportLineAt(iterationDepth / onePly, score, line); }

// The same for a line found at `depth` plies.
void Search::reportLineAt(int depth, int score, int line) {
  char pv[2048];
  size_t length = 0;
  pv[0] = 0;
  for (int i = 0; i < pvLineLength[0]; ++i) {
    char text[8];
    moveToText(pvLines[0][i].move, text);
    const size_t add = std::strlen(text) + 1;
    if (length + add + 1 > sizeof pv) break;
    std::memcpy(pv + length, text, add - 1);
    pv[length + add - 1] = ' ';
    length += add;
    pv[length] = 0;
  }
  const uint64_t time = elapsed();
  const uint64_t nodes = reportedNodes();
  const int hashfull = table_.hashfull();
  if (line == 0)
    protocol_->infoPv(depth, selDepth, nodes, nodes * 1000 / time, time, hashfull, score, pv);
  else
    protocol_->infoPvLine(depth, selDepth, line, nodes, nodes * 1000 / time, time, hashfull, score, pv);
}

// ---- principal variation search --------------------------------------------------------

// The score of the node at `depth` (half plies, above 0) with the window
// (alpha, beta), fail-soft; assumes the node was just entered (staticEval set).
// The steps: repetition, table cut-off, null move, razoring, singular move,
// internal iterative deepening, then the move loop and the table entry.
int Search::pvSearch(int depth, int alpha, int beta) {
  Position& node = *current_;
  if (repeatsEarlier(node)) return 0;

  table_.probe(node, depth, alpha, beta, ply);
  const bool pv = beta - alpha > 1;
  if (!pv && node.ttCutoffOk && node.ttDepthOk) return node.ttScore;
  if (ply >= plyLimit - 1) return node.staticEval;

  int score;
  if (nullMoveCutsOff(depth, alpha, beta, score)) return score;
  if (!pv && razors(depth, alpha, beta, score)) return score;
  const Move singular = pv ? singularMove(depth) : 0;
  if (node.ttMove == 0 && node.staticEval >= beta - deepeningMargin) deepenForHashMove(depth, alpha, beta, pv);
  return moveLoop(depth, alpha, beta, pv, singular);
}

// Whether the node repeats an earlier position within the fifty-move window,
// the game before the root included.
inline bool Search::repeatsEarlier(const Position& node) const {
  const int index = game_.curIndex();
  for (int k = 2; k <= node.rule50 && index - k >= 0; k += 2)
    if (game_.history[index - k].boardKey == node.boardKey) return true;
  return false;
}

// Null-move pruning: a node not in check, with a piece besides its king and
// pawns and a static score of at least beta, lets the opponent move twice at
// a reduced depth.  Returns true with that score in `score` when it still
// reaches beta.
inline bool Search::nullMoveCutsOff(int depth, int alpha, int beta, int& score) {
  const Position& node = *current_;
  if (node.inCheck || depth <= onePly || !hasPieces(node, node.sideToMove) || node.staticEval < beta) return false;
  enterChild(0, alpha, beta);
  score = searchChild(nullMoveDepth(depth), -beta, 1 - beta);
  leaveChild();
  return score >= beta;
}

// Razoring, for null-window nodes: a shallow node far below alpha is decided
// by the quiescence search.  Returns true with the node's score in `score`
// when it is.
inline bool Search::razors(int depth, int alpha, int beta, int& score) {
  const Position& node = *current_;
  if (node.inCheck || depth > 3 * onePly || node.staticEval + razorMargin >= alpha) return false;
  if (depth <= onePly) {
    const int v = quiesce(alpha, beta, 0);
    score = v > node.staticEval + razorMargin ? v : node.staticEval + razorMargin;
    return true;
  }
  if (node.staticEval + deepRazorMargin < alpha) {
    const int v = quiesce(alpha, beta, 0);
    if (v < alpha) {
      score = v > node.staticEval + deepRazorMargin ? v : node.staticEval + deepRazorMargin;
      return true;
    }
  }
  return false;
}

// The singular move of a principal-variation node: the hash move of an exact
// entry when every other move fails below a margin under the static score at
// half the depth (it is then searched unreduced); 0 for none.
inline Move Search::singularMove(int depth) {
  const Position& node = *current_;
  if ((node.ttFlags & boundExact) && depth >= 4 * onePly && node.ttMove != 0 &&
      singularTest(depth / 2, node.staticEval - singularMargin, node.ttMove))
    return node.ttMove;
  return 0;
}

// Internal iterative deepening, for a node without a hash move: a shallower
// search of the node itself (when deep enough) finds one, read back from the
// table.
inline void Search::deepenForHashMove(int depth, int alpha, int beta, bool pv) {
  bool searched = false;
  if (pv && depth >= 4 * onePly) {
    pvSearch(depth - 2 * onePly, alpha, beta);
    searched = true;
  } else if (!pv && depth >= 8 * onePly) {
    pvSearch(depth / 2, alpha, beta);
    searched = true;
  }
  if (searched) table_.probe(*current_, depth, alpha, beta, ply);
}

// The move loop of pvSearch and the node's table entry: every move by the
// child-depth rules, futile ones only estimated.  Returns the node's score;
// mated: ply - infinity, stalemate or the fifty-move rule: 0.
inline int Search::moveLoop(int depth, int alpha, int beta, bool pv, Move singular) {
  Position& node = *current_;
  const bool inCheck = node.inCheck;
  setUpNode(node, inCheck);

  int best = -infinity;
  Move bestMove = 0;
  int n = 0;
  while (MoveEntry* e = nextMove(node)) {
    const Move m = e->move;
    if (!enterChild(m, alpha, beta)) continue;
    ++n;
    const int d = childDepth(m, depth, n, pv, singular);
    int estimate;
    if (isFutile(d, depth, alpha, estimate)) {
      if (estimate > best) best = estimate;
      leaveChild();
      continue;
    }
    const int score = searchMove(n, d, depth, alpha, beta);
    leaveChild();
    if (takeScore(m, score, depth, best, bestMove, alpha, beta) == Taken::cutOff) break;
  }

  if (n == 0) return inCheck ? ply - infinity : 0;
  if (node.rule50 >= 100) return 0;
  const int bound = recordBest(bestMove, best, beta, depth);
  table_.store(node, depth, best, bound, bestMove, ply);
  return best;
}

// Whether every other move than `excluded` (the hash move) fails low against
// `margin` at `depth`, searched with the null window (margin, margin + 1);
// false too when the node has no other move.
bool Search::singularTest(int depth, int margin, Move excluded) {
  Position& node = *current_;
  setUpNode(node, false);
  int searched = 0;
  while (MoveEntry* e = nextMove(node)) {
    const Move m = e->move;
    if (m == excluded) continue;
    if (!enterChild(m, margin, margin + 1)) continue;
    ++searched;
    const int d = childDepth(m, depth, searched, true, 0);
    int estimate;
    if (isFutile(d, depth, margin, estimate)) {
      leaveChild();
      continue;
    }
    int score = searchChild(d, -margin - 1, -margin);
    if (score > margin && d < depth - onePly) score = searchChild(depth - onePly, -margin - 1, -margin);
    leaveChild();
    if (score > margin) return false;
  }
  return searched > 0;
}

// ---- quiescence search -----------------------------------------------------------------

// The quiescence score of the node just entered with the window (alpha,
// beta), fail-soft: its static score or better by captures and promotions,
// `qdepth` plies past the main search.
int Search::quiesce(int alpha, int beta, int qdepth) {
  Position& node = *current_;
  table_.probe(node, anyDepth, alpha, beta, ply);
  if (beta - alpha <= 1 && node.ttCutoffOk && node.ttDepthOk) return node.ttScore;
  const int standPat = node.staticEval;
  int best = standPat;
  const bool inCheck = node.inCheck;
  if ((standPat >= beta && !inCheck) || ply >= plyLimit - 1 || qdepth > maxQuiescenceDepth) return standPat;

  startGeneration(node, this, 0, genPseudoLegal, stagesTactical);
  node.stage = stageTactical;  // no hash move: the captures come first
  generateTactical(node);

  int a = alpha > standPat ? alpha : standPat;
  Move bestMove = 0;
  int searched = 0;
  while (MoveEntry* e = nextMove(node)) {
    const Move m = e->move;
    if (!inCheck && !(m & movePromotion)) {
      if (e->score < 0) continue;
      const int v = pieceValue[pieceType(moveCaptured(m))] + node.staticEval + deltaMargin;
      if (v < a) {
        if (v > best) best = v;
        continue;
      }
    }
    if (!enterChild(m, a, beta)) continue;
    ++searched;
    const int score = (current_->nodeFlags & deadDrawFlag) ? 0 : -quiesce(-beta, -a, qdepth + 1);
    leaveChild();
    if (takeScore(m, score, 0, best, bestMove, a, beta) == Taken::cutOff) break;
  }
  if (searched > 0) {
    const int bound = bestMove == 0 ? boundUpper : best < beta ? boundExact : boundLower;
    table_.store(node, 0, best, bound, bestMove, ply);
  }
  return best;
}

// ---- iterative deepening -----------------------------------------------------------------

// Sets the clock fields for the side to move from the "go" values
// (milliseconds): remainingTime, increment, allottedTime, and how often the
// clock is read.
void Search::allotTime(int wtime, int btime, int movestogo, int winc, int binc, int movetime) {
  // Clock values below zero (an interface's way of saying the time has run
  // out) read as zero, so that no input leads to an unbounded timed search.
  auto clockValue = [](int v) { return int64_t(v > 0 ? v : 0); };
  const bool white = current_->sideToMove == White;
  remainingTime = clockValue(white ? wtime : btime);
  increment = clockValue(white ? winc : binc);
  if (protocol_ && (protocol_->goFlags & goMoveTime)) {
    allottedTime = share(uint64_t(clockValue(movetime)), 0.9);
    clockGiven_ = true;
  } else {
    const int64_t m = movestogo != 0 ? movestogo : 30;
    uint64_t allotted = uint64_t(remainingTime) / uint64_t(m) + uint64_t(increment);
    if (movestogo == 0 && allotted > uint64_t(remainingTime / 4))
      allotted = uint64_t(increment != 0 ? remainingTime / 10 : remainingTime / 30);
    if (movestogo == 1)
      allotted = share(allotted, 0.5);
    else if (movestogo > 1)
      allotted = share(allotted, 0.95);
    // Never plan past what the clock holds, less the fixed cost of the move.
    const uint64_t holds = uint64_t(remainingTime);
    const uint64_t limit = holds > 2 * moveOverhead ? holds - moveOverhead : holds / 2;
    if (allotted > limit) allotted = limit;
    allottedTime = allotted;
    clockGiven_ = remainingTime > 0 || increment > 0;
  }
  const bool timed = clockLimits(protocol_ ? protocol_->goFlags : 0);
  checkShift_ = timed && allottedTime < shortAllotment ? shortCheckShift : longCheckShift;
}

// Everything a search does before its first iteration: the clock (main search
// only), the counts, cleared lines, killers and history, the root's legal
// moves and the limits of the "go".
void Search::prepare(int wtime, int btime, int movestogo, int winc, int binc, int movetime) {
  current_ = game_.cur;
  Position& root = *current_;
  if (!isHelper) {
    allotTime(wtime, btime, movestogo, winc, binc, movetime);
    startTime = clockStart != 0 ? clockStart : platform::tickCount();
    clockStart = 0;
    table_.nextGeneration();
    // A helper's stop flag is cleared when it is created, so that a stop
    // that comes before it gets here still ends it.
    stopRequested.store(false, std::memory_order_relaxed);
    // With helpers the count was started before they were (they count from
    // their first node on).
    if (sharedCountStarted.exchange(false, std::memory_order_relaxed)) {
      tallyIndex_ = mainTallyIndex;
      table_.countFillsIn(mainTallyIndex);
    } else {
      tallyIndex_ = noTally;
      nodeCount.store(1, std::memory_order_relaxed);
    }
    lastReportedNodes_ = 0;
  } else {
    tallyIndex_ = helperTallyIndex;
    table_.countFillsIn(helperTallyIndex);
  }
  nodeTallies.clear(tallyIndex_);
  ply = 0;
  iterationDepth = 0;
  root.pvLength = 0;
  selDepth = 0;
  ownNodes = 0;
  std::memset(pvLines, 0, sizeof pvLines);
  std::memset(historyTable, 0, sizeof historyTable);
  std::memset(killers, 0, sizeof killers);
  root.ttMove = 0;
  startGeneration(root, this, 0, genLegal, stagesAll);
  root.pinned = computePinned(root);
  generateAll(root);
  takeGoLimits(root);
}

// Iterative deepening: an iteration a ply deeper each time, with a window
// around the last score, until a stop, a limit or a mate; the root keeps the
// line of the last iteration that found one.
void Search::iterate(int wtime, int btime, int movestogo, int winc, int binc, int movetime) {
  prepare(wtime, btime, movestogo, winc, binc, movetime);
  Position& root = *current_;
  int alpha = -infinity, beta = infinity;
  while (!stopRequested.load(std::memory_order_relaxed)) {
    if (iterationDepth >= maxIterations * onePly) break;
    iterationDepth += onePly;
    plyLimit = std::max(minPlyLimit, iterationDepth / onePly + plyLimitBeyond);
    int score = 0;
    bool aborted = false;
    try {
      score = multiLine_ ? searchLines(alpha, beta) : rootSearch(iterationDepth, alpha, beta);
    } catch (const Aborted&) {
      while (ply > 0) leaveChild();
      aborted = true;
    }
    if (multiLine_) restoreFirstLine();
    if (pvLineLength[0] != 0) {
      root.pvLength = pvLineLength[0];
      storeRootLine();
    }
    if (aborted) break;
    if (budget_ != 0) {
      // The level's budget counts from the second iteration on.
      fresh_ ^= 1;
      keptCount_[fresh_] = 0;
      if (nodeLimit_ > budget_) nodeLimit_ = budget_;
      if (totalNodes() >= nodeLimit_) break;
    }
    if (!isHelper) {
      if (root.moveCount == 1 && iterationDepth > singleMoveDepth * onePly) break;
      if (protocol_ && (protocol_->goFlags & goDepth) && iterationDepth >= onePly * depthLimit()) break;
      if (score == infinity - 1) break;  // a mate in one: no iteration finds better
      if (score >= mateScore_) break;
    }
    aspirationBounds(score, alpha, beta);
  }
  if (budget_ != 0 && multiLine_) playChosenLine(root);
  handOverCounts();
  finished.store(true, std::memory_order_release);
}

// Writes the root line into the table as exact entries, so the next search finds it.
void Search::storeRootLine() {
  for (int i = 0; i < pvLineLength[0]; ++i) {
    const PvRecord& r = pvLines[0][i];
    table_.storeLine(r.key, r.depth, r.score, r.move, i);
  }
}

// ---- the limits a "go" adds -----------------------------------------------------------

// Takes on the node, mate, searchmoves and MultiPV limits of the "go" (none
// for a helper); assumes the root's legal moves are generated.
void Search::takeGoLimits(Position& root) {
  nodeLimit_ = UINT64_MAX;
  mateScore_ = infinity + 1;
  multiLine_ = false;
  lines_ = 1;
  excludedCount_ = 0;
  firstLineLength_ = 0;
  budget_ = 0;
  keptCount_[0] = keptCount_[1] = 0;
  if (protocol_ == nullptr) return;
  const int flags = protocol_->goFlags;
  if (flags & goNodes) {
    nodeLimit_ = protocol_->nodeLimit;
    // The root is counted already: a limit of one node searches nothing.
    if (nodeCount.load(std::memory_order_relaxed) >= nodeLimit_) stopRequested.store(true, std::memory_order_relaxed);
  }
  if (flags & goMate) {
    // A mate in n moves is at most 2n - 1 plies away; every mate score is
    // within 128 plies.
    const int moves = protocol_->mateLimit < 64 ? protocol_->mateLimit : 64;
    mateScore_ = infinity - (2 * moves - 1);
  }
  if (flags & goSearchMoves) restrictRootMoves(root, protocol_->searchMoves, protocol_->searchMoveCount);
  int lines = multiPv;
  if (strength.nodes != 0) {
    // The budget varies at random by up to a quarter either way, so that a
    // level does not repeat itself where its lines leave no choice.
    budget_ = strength.nodes * (768 + strengthRandom.below(513)) / 1024;
    if (strength.lines > lines) lines = strength.lines;
  }
  if (lines > 1 && root.moveCount > 0) {
    multiLine_ = true;
    lines_ = std::min({lines, root.moveCount, maxLines});
  }
}

// Leaves in the root's list only the moves named (when it holds any of them).
void Search::restrictRootMoves(Position& root, const Move* moves, int count) {
  auto named = [&](Move m) {
    for (int i = 0; i < count; ++i)
      if (moves[i] == m) return true;
    return false;
  };
  int kept = 0;
  for (int i = 0; i < root.moveCount; ++i) kept += named(root.moves[i].move);
  if (kept == 0) return;
  kept = 0;
  for (int i = 0; i < root.moveCount; ++i)
    if (named(root.moves[i].move)) root.moves[kept++] = root.moves[i];
  root.moveCount = kept;
}

// Whether the root move m belongs to a line found earlier in this iteration.
bool Search::isExcluded(Move m) const {
  for (int i = 0; i < excludedCount_; ++i)
    if (excluded_[i] == m) return true;
  return false;
}

// One iteration with several lines: the best root move, then the best of the
// others, and so on, each found by a root search that leaves out the moves of
// the lines before it (with a window around that line's last score) and
// reported as soon as it is complete.  Returns the first line's score.  Every
// line finds a move: the lines are at most the root moves (all legal), and each
// root search settles with one of the moves it did not leave out.
int Search::searchLines(int alpha, int beta) {
  excludedCount_ = 0;
  keptCount_[fresh_] = 0;
  int first = 0;
  for (int i = 0; i < lines_; ++i) {
    int a = alpha, b = beta;
    if (i > 0) {
      a = -infinity;
      b = infinity;
      if (iterationDepth > onePly) {
        aspirationBounds(lineScore_[i], a, b);
      }
    }
    const int score = rootSearch(iterationDepth, a, b);
    lineScore_[i] = score;
    if (i == 0) {
      first = score;
      firstLineLength_ = pvLineLength[0];
      std::memcpy(firstLine_, pvLines[0], sizeof(PvRecord) * size_t(firstLineLength_));
    } else {
      storeRootLine();
    }
    if (!isHelper && reportPv) reportLine(score, i + 1);
    if (budget_ != 0) keepLine(i, score);
    excluded_[excludedCount_++] = pvLines[0][0].move;
  }
  excludedCount_ = 0;
  return first;
}

// After an iteration with several lines the root line is the last first line
// completed (and reported): this iteration's, or the one before when the
// search stopped during the first line.  A search stopped before any first
// line was complete keeps what the root search found.
void Search::restoreFirstLine() {
  excludedCount_ = 0;
  if (firstLineLength_ == 0) return;
  pvLineLength[0] = firstLineLength_;
  std::memcpy(pvLines[0], firstLine_, sizeof(PvRecord) * size_t(firstLineLength_));
}

// The depth limit of a fixed-depth search: below 1 counts as 1, above the
// iteration limit as that limit.
int Search::depthLimit() const {
  const int limit = protocol_->depthLimit;
  return limit < 1 ? 1 : limit > maxIterations ? maxIterations : limit;
}

// ---- a level below full strength ------------------------------------------------------

// Keeps the root line just found, line `line` (from 0) of this iteration,
// scored `score`.
void Search::keepLine(int line, int score) {
  KeptLine& kept = keptLines_[fresh_][line];
  kept.score = score;
  kept.depth = iterationDepth / onePly;
  kept.length = pvLineLength[0];
  std::memcpy(kept.moves, pvLines[0], sizeof(PvRecord) * size_t(kept.length));
  keptCount_[fresh_] = line + 1;
}

// Makes one of the level's lines the result and reports it.  The candidates
// are the lines of the iteration in progress, then those of the last
// complete iteration for other moves, up to the level's number of lines.  A
// move left out of the lines in progress scores at most as the last of them
// (each of those is the best of the moves after it), however the shallower
// iteration scored it.  The line played is reported as it was searched.
void Search::playChosenLine(Position& root) {
  const KeptLine* candidates[maxLines];
  int32_t scores[maxLines];
  int count = 0;
  const int wanted = std::min(strength.lines, lines_);
  const int freshCount = keptCount_[fresh_];
  for (int i = 0; i < freshCount && count < wanted; ++i) {
    candidates[count] = &keptLines_[fresh_][i];
    scores[count++] = keptLines_[fresh_][i].score;
  }
  const KeptLine* last = keptLines_[fresh_ ^ 1];
  for (int i = 0; i < keptCount_[fresh_ ^ 1] && count < wanted; ++i) {
    bool found = false;
    for (int j = 0; j < freshCount; ++j) found |= last[i].moves[0].move == candidates[j]->moves[0].move;
    if (found) continue;
    candidates[count] = &last[i];
    scores[count++] = freshCount > 0 ? std::min(last[i].score, scores[freshCount - 1]) : last[i].score;
  }
  if (count == 0) return;
  const KeptLine& played = *candidates[chooseLine(scores, count, strength.margin, strengthRandom)];
  pvLineLength[0] = played.length;
  std::memcpy(pvLines[0], played.moves, sizeof(PvRecord) * size_t(played.length));
  root.pvLength = played.length;
  if (reportPv) reportLineAt(played.depth, played.score, 0);
}
