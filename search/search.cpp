#include "search/search.h"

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

constexpr int futilityMargin[7] = {150, 150, 150, 150, 400, 400, 400};
constexpr int queenPromotionScore = 890000;
constexpr int historyLimit = 50000;

inline bool isQuietMove(Move m) { return !(m & (moveCapture | moveEnPassant | movePromotion)); }
inline bool isQueenPromotion(Move m) { return (m & movePromotion) && pieceType(movePromoted(m)) == Queen; }

}  // namespace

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

void Search::run() { iterate(0, 0, 0, 0, 0, 0); }

void Search::newGame() {}

uint64_t Search::elapsed() const {
  const uint64_t now = platform::tickCount();
  return now > startTime ? now - startTime : 1;
}

// ---- node mechanics -------------------------------------------------------------

bool Search::enterChild(Move move, int alpha, int beta) {
  if (!makeMove(game_, move)) return false;
  current_ = game_.cur;
  table_.prefetch(current_->boardKey);
  ++ply;
  ++nodes;
  uint64_t before = 0, after = 0;
  if (nodeBatch == 1) {
    before = nodeCount.fetch_add(1, std::memory_order_relaxed);
    after = before + 1;
  } else if (++pendingNodes_ == nodeBatch) {
    pendingNodes_ = 0;
    before = nodeCount.fetch_add(nodeBatch, std::memory_order_relaxed);
    after = before + nodeBatch;
  }
  pvLineLength[ply] = ply;
  current_->staticEval = eval_.evaluate(-beta, -alpha);
  if (ply > selDepth) selDepth = ply;
  // A helper heeds a stop at once; its node checks come only every so often.
  if (isHelper && stopRequested.load(std::memory_order_relaxed)) throw Aborted{};
  if (after != before) nodeCheck(before, after);
  return true;
}

void Search::leaveChild() {
  unmakeMove(game_);
  current_ = game_.cur;
  --ply;
}

void Search::recordLine(Move move, int score, int depth) {
  const int p = ply;
  pvLines[p][p] = PvRecord{current_->boardKey, depth, score, move};
  const int end = pvLineLength[p + 1];
  pvLineLength[p] = end;
  for (int i = p + 1; i < end; ++i) pvLines[p][i] = pvLines[p + 1][i];
}

// The periodic checks, due when the count passed from `before` to `after`
// reaches a multiple of 16384 (and of 4194304 for the progress line).
void Search::nodeCheck(uint64_t before, uint64_t after) {
  if ((before >> 14) != (after >> 14)) {
    if (protocol_) {
      if (protocol_->goFlags & (goDepth | goInfinite | goPonder))
        protocol_->pollInput();
      else
        stopRequested.store(iterationDepth > onePly && elapsed() > allottedTime, std::memory_order_relaxed);
    }
    if (stopRequested.load(std::memory_order_relaxed)) throw Aborted{};
  }
  if ((before >> 22) != (after >> 22) && !isHelper && protocol_) {
    const uint64_t time = elapsed();
    const uint64_t nodes = nodeCount.load(std::memory_order_relaxed);
    protocol_->info(iterationDepth / onePly, selDepth, nodes, nodes * 1000 / time, time, table_.hashfull());
  }
}

// ---- move ordering ------------------------------------------------------------------

void Search::scoreMove(MoveEntry& entry) {
  const Move m = entry.move;
  if (m == current_->ttMove) {
    entry.score = hashMoveScore;
  } else if (isQueenPromotion(m)) {
    entry.score = queenPromotionScore;
  } else if (m & (moveCapture | moveEnPassant)) {
    const int victim = pieceValue[pieceType(moveCaptured(m))];
    int attacker = pieceValue[pieceType(movePiece(m))];
    if (attacker == 0) attacker = 1800;
    if (attacker <= victim)
      entry.score = 20 * victim + 300000 - attacker;
    else if (see_.see(m) >= 0)
      entry.score = 20 * victim + 160000 - attacker;
    else
      entry.score = 20 * victim - 100000 - attacker;
  } else if (m & movePromotion) {
    entry.score = pieceValue[pieceType(movePromoted(m))] + 50000;
  } else if (m == killers[0][ply]) {
    entry.score = 124920;
  } else if (m == killers[1][ply]) {
    entry.score = 124919;
  } else if (m == killers[2][ply]) {
    entry.score = 124918;
  } else {
    entry.score = historyTable[movePiece(m)][moveTo(m)];
  }
}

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

void Search::recordHistory(Move move, int depth) {
  int32_t& counter = historyTable[movePiece(move)][moveTo(move)];
  counter += (depth / 2) * (depth / 2);
  if (counter > historyLimit)
    for (auto& row : historyTable)
      for (int32_t& c : row) c >>= 2;
}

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
  int exchange = 1;  // the exchange value of m, computed when first needed (1: not yet)
  auto exchangeValue = [&] {
    if (exchange == 1) exchange = see_.seeMade(m) >= 0 ? 0 : -1;
    return exchange;
  };
  bool reducible = true;
  if (current_->inCheck) {
    if (exchangeValue() == 0) return depth;
    reducible = false;
  }
  const Position& node = *(current_ - 1);
  if (node.inCheck && node.moveCount == 1) {
    if (singleReplyExtends) return depth;
    reducible = false;
  }
  if (isPawnMove(m)) {
    const int us = moveColour(m), to = moveTo(m);
    if (!(passedSpan[us][to] & board_.pieces[pieceCode(Pawn, us ^ 1)]) && exchangeValue() == 0) {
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
  if (current_->nodeFlags & 1) return 0;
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

void Search::setUpNode(Position& node, bool inCheck) {
  if (inCheck) {
    startGeneration(node, this, 0, genLegal, 3);
    node.pinned = computePinned(node);
    generateAll(node);
  } else {
    Move hash = node.ttMove;
    if (hash & (moveCastle | moveEnPassant)) hash = 0;
    startGeneration(node, this, hash, 2, 3);
  }
}

// ---- root search ------------------------------------------------------------------------

int Search::rootSearch(int depth, int alpha, int beta) {
  Position& root = *current_;
  for (;;) {
    pvLineLength[0] = 0;
    root.staticEval = eval_.evaluate(alpha, beta);
    table_.probe(root, depth, alpha, beta, 0);
    rescoreAll(root);
    int best = -infinity;
    Move bestMove = 0;
    int n = 0;
    while (MoveEntry* e = nextMove(root)) {
      const Move m = e->move;
      if (!enterChild(m, alpha, beta)) continue;
      ++n;
      const int d = childDepth(m, depth, n, true, 0);
      if (protocol_ && iterationDepth > 10 * onePly &&
          (allottedTime > 5000 || (protocol_->goFlags & (goInfinite | goPonder))))
        protocol_->currentMove(m, n);
      const int score = searchMove(n, d, depth, alpha, beta);
      leaveChild();
      if (score > best) {
        best = score;
        if (score > alpha) {
          bestMove = m;
          if (score >= beta) break;
          recordLine(m, score, depth);
          if (!isHelper && reportPv) reportLine(score);
          alpha = score;
        }
      }
    }
    root.nextIndex = 0;
    if (n == 0) return root.inCheck ? -infinity : 0;
    int bound;
    if (bestMove) {
      recordHistory(bestMove, depth);
      if (best < beta) return best;
      if (isQuietMove(bestMove)) recordKiller(bestMove, 0);
      bound = boundLower;
    } else {
      bound = boundUpper;
    }
    table_.store(root, depth, best, bound, bestMove, 0);
    if (alpha == -infinity && beta == infinity) return best;  // cannot happen: a full window ends above
    alpha = -infinity;
    beta = infinity;
  }
}

void Search::reportLine(int score) {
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
  const uint64_t nodes = nodeCount.load(std::memory_order_relaxed);
  protocol_->infoPv(iterationDepth / onePly, selDepth, nodes, nodes * 1000 / time, time, table_.hashfull(), score,
                    pv);
}

// ---- principal variation search --------------------------------------------------------

int Search::pvSearch(int depth, int alpha, int beta) {
  Position& node = *current_;

  // Repetitions of an earlier position within the fifty-move window, the
  // game before the root included.
  const int index = game_.curIndex();
  for (int k = 2; k <= node.rule50 && index - k >= 0; k += 2)
    if (game_.history[index - k].boardKey == node.boardKey) return 0;

  table_.probe(node, depth, alpha, beta, ply);
  const bool pv = beta - alpha > 1;
  if (!pv && node.ttCutoffOk && node.ttDepthOk) return node.ttScore;
  if (ply >= plyLimit - 1) return node.staticEval;

  const int us = node.sideToMove;
  if (!node.inCheck && depth > onePly && (node.pieceCounts[us] & ~0xFu) && node.staticEval >= beta) {
    enterChild(0, alpha, beta);
    const int r = nullMoveDepth(depth);
    int score;
    if (current_->nodeFlags & 1)
      score = 0;
    else if (r <= 0)
      score = -quiesce(-beta, 1 - beta, 0);
    else
      score = -pvSearch(r, -beta, 1 - beta);
    leaveChild();
    if (score >= beta) return score;
  }

  if (!pv && !node.inCheck && depth <= 3 * onePly && node.staticEval + 125 < alpha) {
    if (depth <= onePly) {
      const int v = quiesce(alpha, beta, 0);
      return v > node.staticEval + 125 ? v : node.staticEval + 125;
    }
    if (node.staticEval + 400 < alpha) {
      const int v = quiesce(alpha, beta, 0);
      if (v < alpha) return v > node.staticEval + 400 ? v : node.staticEval + 400;
    }
  }

  Move singular = 0;
  if (pv && (node.ttFlags & boundExact) && depth >= 4 * onePly && node.ttMove != 0 &&
      singularTest(depth / 2, node.staticEval - 75, node.ttMove))
    singular = node.ttMove;

  if (node.ttMove == 0 && node.staticEval >= beta - 100) {
    bool searched = false;
    if (pv && depth >= 4 * onePly) {
      pvSearch(depth - 2 * onePly, alpha, beta);
      searched = true;
    } else if (!pv && depth >= 8 * onePly) {
      pvSearch(depth / 2, alpha, beta);
      searched = true;
    }
    if (searched) table_.probe(node, depth, alpha, beta, ply);
  }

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
    if (d <= 3 * onePly && d < depth - onePly) {
      const int v = futilityMargin[d > 0 ? d : 0] - current_->staticEval;
      if (v < alpha) {
        if (v > best) best = v;
        leaveChild();
        continue;
      }
    }
    const int score = searchMove(n, d, depth, alpha, beta);
    leaveChild();
    if (score > best) {
      best = score;
      if (score > alpha) {
        bestMove = m;
        if (score >= beta) break;
        recordLine(m, score, depth);
        alpha = score;
      }
    }
  }

  if (n == 0) return inCheck ? ply - infinity : 0;
  if (node.rule50 >= 100) return 0;
  int bound;
  if (bestMove) {
    recordHistory(bestMove, depth);
    if (best >= beta && isQuietMove(bestMove)) recordKiller(bestMove, ply);
    bound = best >= beta ? boundLower : boundExact;
  } else {
    bound = boundUpper;
  }
  table_.store(node, depth, best, bound, bestMove, ply);
  return best;
}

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
    if (d <= 3 * onePly && d < depth - onePly && futilityMargin[d > 0 ? d : 0] - current_->staticEval < margin) {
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

int Search::quiesce(int alpha, int beta, int qdepth) {
  Position& node = *current_;
  table_.probe(node, -1, alpha, beta, ply);
  if (beta - alpha <= 1 && node.ttCutoffOk && node.ttDepthOk) return node.ttScore;
  const int standPat = node.staticEval;
  int best = standPat;
  const bool inCheck = node.inCheck;
  if ((standPat >= beta && !inCheck) || ply >= plyLimit - 1 || qdepth > 6) return standPat;

  startGeneration(node, this, 0, 0, 2);
  node.stage = 1;
  generateTactical(node);

  int a = alpha > standPat ? alpha : standPat;
  Move bestMove = 0;
  int searched = 0;
  while (MoveEntry* e = nextMove(node)) {
    const Move m = e->move;
    if (!inCheck && !(m & movePromotion)) {
      if (e->score < 0) continue;
      const int v = pieceValue[pieceType(moveCaptured(m))] + node.staticEval + 150;
      if (v < a) {
        if (v > best) best = v;
        continue;
      }
    }
    if (!enterChild(m, a, beta)) continue;
    ++searched;
    const int score = (current_->nodeFlags & 1) ? 0 : -quiesce(-beta, -a, qdepth + 1);
    leaveChild();
    if (score > best) {
      best = score;
      if (score > a) {
        bestMove = m;
        if (score >= beta) break;
        recordLine(m, score, 0);
        a = score;
      }
    }
  }
  if (searched > 0) {
    const int bound = bestMove == 0 ? boundUpper : best < beta ? boundExact : boundLower;
    table_.store(node, 0, best, bound, bestMove, ply);
  }
  return best;
}

// ---- iterative deepening -----------------------------------------------------------------

void Search::allotTime(int wtime, int btime, int movestogo, int winc, int binc, int movetime) {
  // Clock values below zero (an interface's way of saying the time has run
  // out) read as zero, so that no input leads to an unbounded timed search.
  auto clockValue = [](int v) { return int64_t(v > 0 ? v : 0); };
  if (protocol_ && (protocol_->goFlags & goMoveTime)) {
    allottedTime = uint64_t(int32_t(double(clockValue(movetime)) * 0.9));
    return;
  }
  const bool white = current_->sideToMove == White;
  remainingTime = clockValue(white ? wtime : btime);
  increment = clockValue(white ? winc : binc);
  const int64_t m = movestogo != 0 ? movestogo : 30;
  uint64_t allotted = uint64_t(remainingTime) / uint64_t(m) + uint64_t(increment);
  if (movestogo == 0 && allotted > uint64_t(remainingTime / 4))
    allotted = uint64_t(increment != 0 ? remainingTime / 10 : remainingTime / 30);
  if (movestogo == 1)
    allotted = uint64_t(int32_t(double(allotted) * 0.5));
  else if (movestogo > 1)
    allotted = uint64_t(int32_t(double(allotted) * 0.95));
  allottedTime = allotted;
}

void Search::prepare(int wtime, int btime, int movestogo, int winc, int binc, int movetime) {
  current_ = game_.cur;
  Position& root = *current_;
  if (!isHelper) {
    allotTime(wtime, btime, movestogo, winc, binc, movetime);
    startTime = platform::tickCount();
    table_.nextGeneration();
    // A helper's stop flag is cleared when it is created, so that a stop
    // that comes before it gets here still ends it.
    stopRequested.store(false, std::memory_order_relaxed);
  }
  ply = 0;
  iterationDepth = 0;
  root.pvLength = 0;
  selDepth = 0;
  nodes = 0;
  pendingNodes_ = 0;
  nodeCount.store(1, std::memory_order_relaxed);
  std::memset(pvLines, 0, sizeof pvLines);
  std::memset(historyTable, 0, sizeof historyTable);
  std::memset(killers, 0, sizeof killers);
  root.ttMove = 0;
  startGeneration(root, this, 0, genLegal, 3);
  root.pinned = computePinned(root);
  generateAll(root);
}

void Search::iterate(int wtime, int btime, int movestogo, int winc, int binc, int movetime) {
  prepare(wtime, btime, movestogo, winc, binc, movetime);
  Position& root = *current_;
  int alpha = -infinity, beta = infinity;
  while (!stopRequested.load(std::memory_order_relaxed)) {
    if (iterationDepth >= maxIterations * onePly) break;
    iterationDepth += onePly;
    plyLimit = iterationDepth / onePly + 16 > 32 ? iterationDepth / onePly + 16 : 32;
    int score = 0;
    bool aborted = false;
    try {
      score = rootSearch(iterationDepth, alpha, beta);
    } catch (const Aborted&) {
      while (ply > 0) {
        unmakeMove(game_);
        current_ = game_.cur;
        --ply;
      }
      aborted = true;
    }
    if (pvLineLength[0] != 0) {
      root.pvLength = pvLineLength[0];
      for (int i = 0; i < pvLineLength[0]; ++i) {
        const PvRecord& r = pvLines[0][i];
        table_.storeLine(r.key, r.depth, r.score, r.move, i);
      }
    }
    if (aborted) break;
    if (!isHelper) {
      if (root.moveCount == 1 && iterationDepth > 9 * onePly) break;
      if (protocol_ && (protocol_->goFlags & goDepth) && iterationDepth == onePly * protocol_->depthLimit) break;
      if (score == infinity - 1) break;
    }
    alpha = score - 50 > -infinity ? score - 50 : -infinity;
    beta = score + 50 < infinity ? score + 50 : infinity;
  }
  finished.store(true, std::memory_order_release);
}
