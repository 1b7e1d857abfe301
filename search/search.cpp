#include "search/search.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "board/move.h"
#include "eval/eval.h"
#include "eval/see.h"
#include "movegen/movegen.h"
#include "nnue/layers.h"
#include "platform/platform.h"
#include "search/internal.h"
#include "search/reporter.h"
#include "search/tt.h"
#include "tablebase/tablebase.h"

using search::aspirationBounds;
using search::isQueenPromotion;
using search::isQuietMove;

namespace {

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
// An endgame table's result goes into the transposition table this much
// deeper than the node, as no search of the node is more exact.
constexpr int tableStoreExtra = 6 * Search::onePly;
// Every score above this is a mate score (a table win scores at most this).
constexpr int mateFloor = mateIn(maxSearchPly) - 1;

// Iterations: plyLimit is the iteration's depth plus plyLimitBeyond plies, at
// least minPlyLimit; a root with one legal move is searched no deeper than
// singleMoveDepth + 1 plies.
constexpr int plyLimitBeyond = 16;
constexpr int minPlyLimit = 32;
constexpr int singleMoveDepth = 9;
// While helpers run, threads mark the nodes they search up to this ply (NodeMark).
constexpr int nodeMarkPlies = 8;

// The root moves that threads search now, by the key of the position after
// the move mixed with the iteration's depth: a mark lasts while its thread
// searches the move.  A move searched in another iteration is not marked for
// this one: the thread behind does not do the work of the one ahead, nor does
// the one ahead wait for it.  Marks may be lost (a key in the same slot marks
// over it; of two threads on one move the first done clears it), which costs
// only some duplicated work.
class RootMark {
  using Marks = MarkTable<SharedSearchState::rootMarkSlots>;

 public:
  RootMark(Marks& marks, uint64_t key, int depth) : marks_(marks), key_(mix(key, depth)) { marks_.set(key_); }
  ~RootMark() { marks_.clear(key_); }
  RootMark(const RootMark&) = delete;
  RootMark& operator=(const RootMark&) = delete;
  // Whether a thread searches the root move that leads to `key` at `depth`.
  static bool searched(const Marks& marks, uint64_t key, int depth) { return marks.holds(mix(key, depth)); }

 private:
  static uint64_t mix(uint64_t key, int depth) { return key ^ (uint64_t(depth) * 0x9E3779B97F4A7C15ull); }
  Marks& marks_;
  uint64_t key_;
};

// Whether a side has a piece besides its king and pawns.
inline bool hasPieces(const Position& pos, int side) { return withoutPawns(pos.pieceCounts[side]) != 0; }

// What childDepth knows of a move's exchange value: not yet computed, or the
// move loses no material, or it loses some.
enum class Exchange { unknown, notLosing, losing };

}  // namespace

// A search of the game's current position, its tables cleared.
Search::Search(Game& game, Eval& eval, See& see, TranspositionTable& table, int helperIndex,
               SharedSearchState* shared)
    : isHelper(helperIndex != mainSearch),
      threadIndex_(helperIndex + 1),
      shared_(isHelper ? shared : nullptr),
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
  if (shared_) counters_ = &shared_->counters(threadIndex_);
}

void Search::shareWith(SharedSearchState* shared) {
  shared_ = shared;
  counters_ = shared ? &shared->counters(threadIndex_) : &ownCounters_;
}

// A helper's whole search: no clock, no limits but its stop flag.
void Search::run(const SearchLimits& limits) { iterate(limits, nullptr, nullptr); }

// ---- node mechanics -------------------------------------------------------------

// The static score of the current node: the evaluation's for the window
// (alpha, beta), or with a network the network's (held within its limit),
// after the endgame rules, which also mark the node a dead draw.  Assumes the
// accumulators are those of the current node.
inline int Search::staticScore(int alpha, int beta) {
  if (network_ == nullptr) return eval_.evaluate(alpha, beta);
  const int s = nnue::scoreOf(*network_, accumulators_.current(), current_->sideToMove,
                              countSquares(board_.occupiedAll), accumulators_.kernels());
  return eval_.endgameRules(s);
}

// Plays `move` (0: the null move) from the current node; false, nothing
// changed, when it leaves the own king attacked.  Otherwise the child is the
// current node, counted, with an empty line and its static score for the
// parent's window (alpha, beta); the node check may abort the search here.
bool Search::enterChild(Move move, int alpha, int beta) {
  if (move != 0) {
    // The child's table bucket and pawn structure entry (which the network
    // does not read) load while the move is played and tested.
    const KeysAfterMove keys = keysAfter(*current_, board_.castling, move);
    table_.prefetch(keys.boardKey);
    if (network_ == nullptr) eval_.prefetch(keys.pawnKey);
    if (!makeMove(game_, move, keys)) return false;
  } else {
    makeMove(game_, 0);
    table_.prefetch(game_.cur->boardKey);
  }
  if (network_) accumulators_.push(*network_, board_, move);
  current_ = game_.cur;
  ++ply;
  ThreadCounters::add(counters_->nodes);
  pvLineLength[ply] = ply;
  current_->staticEval = staticScore(-beta, -alpha);
  if (ply > selDepth) selDepth = ply;
  // A helper has no clock and no input: it heeds its stop flag at every node.
  if (isHelper) {
    if (stopRequested.load(std::memory_order_relaxed)) throw Aborted{};
  } else {
    nodeCheck();
  }
  return true;
}

// Takes back the current node's move; assumes a child entered with enterChild.
void Search::leaveChild() {
  unmakeMove(game_);
  if (network_) accumulators_.pop();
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

// The checks of the main search at every node: the node limit, against the
// count of all threads (beside helpers at every 64th node of its own, which
// is as often as their counts need be summed); then, whenever its own count,
// started at 1 like the total, reaches a multiple of 2^checkShift_, the input
// and the clock, and the progress line when the total has passed a multiple
// of 2^progressShift since the last such check (for a search alone: at that
// multiple exactly).  Every search reads the waiting input, so that "stop" is
// obeyed at any time.  The first iteration is never cut short by the clock.
void Search::nodeCheck() {
  const uint64_t own = counters_->nodes.load(std::memory_order_relaxed) + 1;
  const bool limitReached = shared_ == nullptr ? own >= nodeLimit_
                                               : nodeLimit_ != UINT64_MAX && (own & 63) == 0 && totalNodes() >= nodeLimit_;
  if (limitReached) {
    stopRequested.store(true, std::memory_order_relaxed);
    throw Aborted{};
  }
  if ((own & ((uint64_t(1) << checkShift_) - 1)) == 0) {
    if (reporter_) {
      reporter_->pollInput();
      if (outOfTime()) stopRequested.store(true, std::memory_order_relaxed);
    }
    if (stopRequested.load(std::memory_order_relaxed)) throw Aborted{};
    reportProgressOnce();
  }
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
    return lateMoveDepth(depth, n) - (busy_[ply - 1] ? onePly : 0);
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

// The nodes of the first nodeMarkPlies plies that threads search now, while
// helpers run, by key: a mark lasts while the thread that set it searches the
// node's moves.  A thread that comes to a node another thread is on does not
// mark it, and reduces its late moves there one ply more: it gets through the
// node sooner, which the other thread covers, and on to other work.  Lost
// marks (a key in the same slot marks over it) only make a thread search a
// node as it would alone.
class NodeMark {
  using Marks = MarkTable<SharedSearchState::nodeMarkSlots>;

 public:
  // No mark at all without `marks`.
  NodeMark(Marks* marks, uint64_t key)
      : marks_(marks), key_(key), busy_(marks && marks->holds(key)), owner_(marks && !busy_) {
    if (owner_) marks_->set(key);
  }
  ~NodeMark() {
    if (owner_) marks_->clear(key_);
  }
  NodeMark(const NodeMark&) = delete;
  NodeMark& operator=(const NodeMark&) = delete;
  bool busy() const { return busy_; }

 private:
  Marks* marks_;
  uint64_t key_;
  bool busy_;
  bool owner_;
};

inline MarkTable<SharedSearchState::nodeMarkSlots>* Search::nodeMarks() const {
  return shared_ != nullptr && ply < nodeMarkPlies ? &shared_->nodeMarks : nullptr;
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
  root.staticEval = staticScore(alpha, beta);
  table_.probe(root, depth, alpha, beta, 0);
  rescoreAll(root);
  best = -infinity;
  Move bestMove = 0;
  int n = 0;
  // While helpers run, every thread marks the root move it searches, and a
  // helper leaves a move that another thread is searching (its first move
  // aside) until its other moves are done: the helpers spread over the root
  // moves ahead of the main search, which searches in order and finds their
  // entries in the table.
  const bool shared = sharesWork();
  Move deferred[maxMoves];
  int deferredCount = 0;
  // Searches the root move m, just entered; true on a cut-off.
  auto searchEntered = [&](Move m) {
    ++n;
    const int d = childDepth(m, depth, n, true, 0);
    reportCurrentMove(m, n);
    int score;
    if (shared) {
      const RootMark mark(shared_->rootMarks, current_->boardKey, depth);
      score = searchMove(n, d, depth, alpha, beta);
    } else {
      score = searchMove(n, d, depth, alpha, beta);
    }
    leaveChild();
    const Taken taken = takeScore(m, score, depth, best, bestMove, alpha, beta);
    if (taken == Taken::raisedAlpha && !isHelper && reportPv && !multiLine_) reportLine(score);
    return taken == Taken::cutOff;
  };
  // When the tables rank the root, the moves of its group that come later to
  // the next capture or pawn move than the tier searched are searched after
  // the others, for a mate only: it outranks the tables' preference.
  auto searchForMate = [&](Move m) {
    ++n;
    const int d = childDepth(m, depth, n, true, 0);
    reportCurrentMove(m, n);
    // A null window at the mate floor (or alpha above it), unreduced once it
    // finds a mate, then the full window for the mate's score.
    const int floor = std::max(alpha, mateFloor);
    int searched = d;
    int score = searchChild(d, -floor - 1, -floor);
    if (score > floor && d < depth - onePly) {
      searched = depth - onePly;
      score = searchChild(searched, -floor - 1, -floor);
    }
    if (score > floor && floor + 1 < beta) score = searchChild(searched, -beta, -floor);
    leaveChild();
    if (score <= floor) return false;
    const Taken taken = takeScore(m, score, depth, best, bestMove, alpha, beta);
    if (taken == Taken::raisedAlpha && !isHelper && reportPv && !multiLine_) reportLine(score);
    return taken == Taken::cutOff;
  };
  Move forMate[maxMoves];
  int forMateCount = 0;
  bool cutOff = false;
  while (MoveEntry* e = nextMove(root)) {
    const Move m = e->move;
    if (excludedCount_ != 0 && isExcluded(m)) continue;
    if (tableMoveCount_ != 0) {
      const TableChoice choice = tableChoice(m);
      if (choice == TableChoice::leave) continue;
      if (choice == TableChoice::mateOnly) {
        forMate[forMateCount++] = m;
        continue;
      }
    }
    if (!enterChild(m, alpha, beta)) continue;
    if (shared && isHelper && n > 0 && RootMark::searched(shared_->rootMarks, current_->boardKey, depth)) {
      leaveChild();
      deferred[deferredCount++] = m;
      continue;
    }
    if (searchEntered(m)) {
      cutOff = true;
      break;
    }
  }
  for (int i = 0; i < deferredCount && !cutOff; ++i)
    if (enterChild(deferred[i], alpha, beta)) cutOff = searchEntered(deferred[i]);
  for (int i = 0; i < forMateCount && !cutOff; ++i)
    if (enterChild(forMate[i], alpha, beta)) cutOff = searchForMate(forMate[i]);
  root.nextIndex = 0;
  if (n == 0) {
    best = root.inCheck ? -infinity : 0;
    return true;
  }
  const int bound = recordBest(bestMove, best, beta, depth);
  if (bound == boundExact) return true;
  table_.store(root, depth, best, bound, bestMove, 0, fillTally_);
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

// ---- principal variation search --------------------------------------------------------

// The score of the node at `depth` (half plies, above 0) with the window
// (alpha, beta), fail-soft; assumes the node was just entered (staticEval set).
// The steps: repetition, the fifty-move rule, table cut-off, null move,
// razoring, singular move, internal iterative deepening, then the move loop
// and the table entry.
int Search::pvSearch(int depth, int alpha, int beta) {
  Position& node = *current_;
  if (game_.repeated()) return 0;  // the node repeats an earlier position
  if (node.rule50 >= 100) return fiftyMoveScore();

  table_.probe(node, depth, alpha, beta, ply);
  const bool pv = beta - alpha > 1;
  if (node.ttCutoffOk && node.ttDepthOk && (!pv || exactCutOff(node))) return node.ttScore;
  int score;
  if (tablePieces_ != 0 && reachedByZeroingMove(node) && tablesDecide(depth, alpha, beta, score)) return score;
  if (ply >= plyLimit - 1) return node.staticEval;

  if (nullMoveCutsOff(depth, alpha, beta, score)) return score;
  if (!pv && razors(depth, alpha, beta, score)) return score;
  const Move singular = pv ? singularMove(depth) : 0;
  if (node.ttMove == 0 && node.staticEval >= beta - deepeningMargin) deepenForHashMove(depth, alpha, beta, pv);
  return moveLoop(depth, alpha, beta, pv, singular);
}

// The score of the node just entered when a hundred plies have passed without
// a capture or a pawn move: a draw by the fifty-move rule, unless the side to
// move is checkmated (the mate stands).  A table entry, a null move or the
// quiescence search would otherwise score the position as if the game went on.
int Search::fiftyMoveScore() {
  Position& node = *current_;
  if (!node.inCheck) return 0;
  return countLegalMoves(node) == 0 ? matedIn(ply) : 0;
}

// Whether a principal-variation node takes the exact score of a deep enough
// entry: only while helpers run, which find many of the main line's nodes
// before the main search gets there, and from ply 2 on, so that the root
// line keeps a reply to its first move (the line ends at such a node).
inline bool Search::exactCutOff(const Position& node) const {
  return sharesWork() && ply >= 2 && (node.ttFlags & 7) == boundExact;
}

// Whether the root line ends in a position drawn by the rules or dead drawn,
// as the search scores 0 without searching it: a repetition, the fifty-move
// rule, stalemate, or a dead draw the evaluation finds.  The line is played
// on the game and taken back; the root is the current node.
bool Search::lineEndsInDraw() {
  int played = 0;
  while (played < pvLineLength[0] && makeMove(game_, pvLines[0][played].move)) ++played;
  Position& end = *game_.cur;
  bool drawn = false;
  if (played == pvLineLength[0] && played > 0) {
    generateLegal(end);
    if (end.moveCount == 0) {
      drawn = !end.inCheck;
    } else if (game_.repeated() || end.rule50 >= 100) {
      drawn = true;
    } else {
      eval_.evaluate(-infinity, infinity);
      drawn = (end.nodeFlags & deadDrawFlag) != 0;
    }
  }
  while (played-- > 0) unmakeMove(game_);
  return drawn;
}

// Whether the node was reached by a capture or a pawn move, which sets the
// fifty-move counter to 0 (the null move sets it to 0 too: it is no such
// move, and the tables' result of the position it leaves is no score for
// the search to cut off with, unsound in zugzwang).
inline bool Search::reachedByZeroingMove(const Position& node) { return node.rule50 == 0 && node.lastMove != 0; }

// The endgame tables at a node reached by a capture or a pawn move (its
// fifty-move counter 0), without castling rights, of at most tablePieces_
// pieces and at least tableDepth_ half plies deep: a win or a loss scores in
// the tables' band, nearer wins higher, a draw (or a result the fifty-move
// rule spoils, when it counts) 0.  Returns true with that score in `score`
// when it decides the node: a draw always, a win (a lower bound: a mate may
// score higher) at or above beta, a loss (an upper bound) at or below alpha;
// the result goes into the table as that bound, deeper than the node.
bool Search::tablesDecide(int depth, int alpha, int beta, int& score) {
  Position& node = *current_;
  if (depth < tableDepth_ || node.castlingRights != 0 || countSquares(board_.occupiedAll) > tablePieces_) return false;
  const int wdl = tablebase::probeWdl(node);
  if (wdl == tablebase::noResult) return false;
  ThreadCounters::add(counters_->tbHits);
  int bound = boundExact;
  score = 0;
  if (wdl > tableDraws_) {
    score = tableWinIn(ply);
    bound = boundLower;
  } else if (wdl < -tableDraws_) {
    score = tableLossIn(ply);
    bound = boundUpper;
  }
  if (bound == boundLower ? score < beta : bound == boundUpper ? score > alpha : false) return false;
  table_.store(node, std::min(depth + tableStoreExtra, maxIterations * onePly), score, bound, 0, ply, fillTally_);
  return true;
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
// mated: ply - infinity, stalemate: 0.
inline int Search::moveLoop(int depth, int alpha, int beta, bool pv, Move singular) {
  Position& node = *current_;
  const bool inCheck = node.inCheck;
  setUpNode(node, inCheck);

  int best = -infinity;
  Move bestMove = 0;
  int n = 0;
  const NodeMark mark(nodeMarks(), node.boardKey);
  busy_[ply] = mark.busy();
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

  if (n == 0) return inCheck ? matedIn(ply) : 0;
  const int bound = recordBest(bestMove, best, beta, depth);
  table_.store(node, depth, best, bound, bestMove, ply, fillTally_);
  return best;
}

// Whether every other move than `excluded` (the hash move) fails low against
// `margin` at `depth`, searched with the null window (margin, margin + 1);
// false too when the node has no other move.
bool Search::singularTest(int depth, int margin, Move excluded) {
  Position& node = *current_;
  setUpNode(node, false);
  int searched = 0;
  // The moves' depths heed whether another thread is on this node now, as
  // the move loop's do (it marks the node itself later).
  const auto* marks = nodeMarks();
  busy_[ply] = marks != nullptr && marks->holds(node.boardKey);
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
  if (node.rule50 >= 100) return fiftyMoveScore();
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
    table_.store(node, 0, best, bound, bestMove, ply, fillTally_);
  }
  return best;
}

// ---- iterative deepening -----------------------------------------------------------------

// Everything a search does before its first iteration: the clock (main search
// only), the counts, cleared lines, killers and history, the root's legal
// moves and the limits of the "go".
void Search::prepare(const SearchLimits& limits, SearchReporter* reporter, const tablebase::RootRanking* rootTables) {
  current_ = game_.cur;
  Position& root = *current_;
  limits_ = limits;
  reporter_ = reporter;
  rootTables_ = isHelper ? nullptr : rootTables;
  rootTableHits_ = rootTables_ != nullptr ? uint64_t(rootTables_->count) : 0;
  if (!isHelper) {
    allotTime(limits);
    startTime = limits.startTime != 0 ? limits.startTime : platform::tickCount();
    // A search beside helpers is a generation the helpers started before
    // they searched (search/helpers.cpp).
    if (!sharesWork()) table_.nextGeneration();
    // A helper's stop flag is cleared when it is created, so that a stop
    // that comes before it gets here still ends it.
    stopRequested.store(false, std::memory_order_relaxed);
  }
  startCounts();
  network_ = limits.network;
  if (network_) accumulators_.reset(*network_, board_);
  tablePieces_ = limits.tables.pieces;
  tableDepth_ = limits.tables.depth;
  tableDraws_ = limits.tables.rule50 ? tablebase::cursedWin : tablebase::draw;
  ply = 0;
  iterationDepth = 0;
  root.pvLength = 0;
  selDepth = 0;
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
// around the last score, until a stop, a limit or a mate; the result is the
// line of the last iteration that found one.
const SearchResult& Search::iterate(const SearchLimits& limits, SearchReporter* reporter,
                                    const tablebase::RootRanking* rootTables) {
  prepare(limits, reporter, rootTables);
  Position& root = *current_;
  int alpha = -infinity, beta = infinity;
  while (!stopRequested.load(std::memory_order_relaxed)) {
    if (iterationDepth >= maxIterations * onePly) break;
    iterationDepth += onePly;
    if (sharesWork()) followMainIteration();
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
    if (aborted || lastIteration(root, score) || budgetSpent()) break;
    aspirationBounds(score, alpha, beta);
  }
  if (budget_ != 0 && multiLine_) playChosenLine(root);
  if (!isHelper) takeResult(root);
  endCounts();
  return result_;
}

// While helpers run, the main search publishes the depth of each iteration
// it starts, and a helper whose next iteration would be no deeper takes up
// the depth a ply beyond it: the helpers' entries are then deep enough for
// the main search's next iteration before it gets there.
void Search::followMainIteration() {
  std::atomic<int32_t>& mainIteration = shared_->mainIteration;
  if (!isHelper) {
    mainIteration.store(iterationDepth, std::memory_order_relaxed);
    return;
  }
  const int ahead = std::min(mainIteration.load(std::memory_order_relaxed) + onePly, maxIterations * onePly);
  if (iterationDepth < ahead) iterationDepth = ahead;
}

// Whether the main search ends after an iteration that scored `score`: a
// single legal root move searched deep enough, the depth limit reached, or a
// mate found (in one, or within the "mate" limit).
bool Search::lastIteration(const Position& root, int score) const {
  if (isHelper) return false;
  // The moves the best one is chosen from: with the tables' ranking and one
  // line, those of its first tier (the others are searched for a mate only).
  const int choices = tableMoveCount_ != 0 && !multiLine_ ? firstTierCount_ : root.moveCount;
  if (choices == 1 && iterationDepth > singleMoveDepth * onePly) return true;
  if (limits_.has(goDepth) && iterationDepth >= onePly * depthLimit()) return true;
  if (score == mateIn(1)) return true;  // no iteration finds better
  return score >= mateScore_;
}

// The result of the search: the root line (the root's pvLength records of
// row 0) and its first move; without a line, the tables' best move or the
// first legal root move, as any legal move beats none when the search
// stopped before the first was searched.
void Search::takeResult(const Position& root) {
  result_.nodes = totalNodes();
  result_.length = root.pvLength;
  std::memcpy(result_.line, pvLines[0], sizeof(PvRecord) * size_t(result_.length));
  if (result_.length > 0)
    result_.best = result_.line[0].move;
  else if (tableFallback_ != 0)
    result_.best = tableFallback_;
  else
    result_.best = root.moveCount > 0 ? root.moves[0].move : 0;
}
