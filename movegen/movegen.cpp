// The move generator and the move picker.
//
// Generation runs in passes of the class template Generator.  Its
// parameters are fixed for a pass, so that each variant compiles to only the
// branches it needs for every move it stores:
//   Legal   genLegal (bit 0 of the generation mode): drop the moves that leave
//           the own king attacked.  In check, the other pieces' targets are
//           cut to the evasions (take the single checker, step between it and
//           the king); king moves are tested with the king off its square;
//           a pinned piece keeps the moves along its line with the king; en
//           passant is played out on the board.  Without it every
//           pseudo-legal move is stored untested.
//   Scored  the position has a MoveScorer: each stored move is scored at once
//           (the search's ordering); otherwise its score is 0.
//   Hashed  the position has a hash move: stage 0 already returned it, so the
//           pass skips it wherever it turns up.
//   Us      the side to move: colour-dependent shifts, piece codes and home
//           squares become constants.
//   Both    the pass generates both stages (generateAll) rather than one.
//   Count   the pass only counts the legal moves (countLegalMoves): nothing
//           is stored, and the moves of a piece that is not pinned (the
//           king's aside) and of the pawns that are not are counted as sets.
//   Popcount  a Count pass compiled for the population-count instruction,
//           used when the processor has it.
//
// The reach_ cache serves Both only.  The tactical stage works out each
// piece's reach (its attack set, already cut to the evasions under the filter
// unless the piece is pinned) and keeps it in reach_, in generation order:
// queens, rooks, bishops, knights, king, each set from its lowest square.
// The quiet stage walks the same pieces in the same order on the same board,
// so its n-th piece reads the n-th entry instead of looking the slider
// attacks up again.  A side has at most 16 pieces, the size of the cache.  A
// staged generation (the picker's stage 1, later stage 2) cannot share it:
// the search plays moves between the stages and each pass is its own object.

#include "movegen/movegen.h"

#include <cctype>
#include <cstdlib>

#include "board/move.h"
#include "platform/platform.h"

void startGeneration(Position& pos, MoveScorer* scorer, Move hashMove, int genMode, int stageCount) {
  pos.nextIndex = 0;
  pos.moveCount = 0;
  pos.provisionalScores = 0;
  pos.stage = stageHashMove;
  pos.genPieces = pos.board->pieces;
  pos.genOccupied = pos.board->occupied;
  pos.genOccupiedAll = pos.board->occupiedAll;
  pos.scorer = scorer;
  pos.hashMove = hashMove;
  pos.genMode = genMode;
  pos.stageCount = stageCount;
}

namespace {

// Is `square` attacked by `them` when the board's pieces stand on `occ`?
inline bool attackedThrough(const Board& board, int square, int them, Bitboard occ) {
  const Bitboard* p = board.pieces + 8 * them;
  Bitboard queens = p[Queen];
  return (rookAttacks(square, occ) & (p[Rook] | queens)) || (bishopAttacks(square, occ) & (p[Bishop] | queens)) ||
         (knightAttacks[square] & p[Knight]) || (pawnAttacks[them ^ 1][square] & p[Pawn]) ||
         (kingAttacks[square] & p[King]);
}

// After a king move from `from` to `to`, would the king stand attacked?
// The same answer as playing the move and testing the square.
inline bool kingMoveExposes(const Board& board, int from, int to, int them) {
  return attackedThrough(board, to, them, (board.occupiedAll ^ (Bitboard(1) << from)) | (Bitboard(1) << to));
}

constexpr Bitboard backRanks = 0xFF000000000000FFULL;

// One generation pass (the parameters and the reach_ cache: see the top of
// this file).  The destructor records how many moves the list holds.
template <bool Legal, bool Scored, bool Hashed, int Us, bool Both, bool Count = false, bool Popcount = false>
class Generator {
  static_assert(!Count || (Legal && !Scored && !Hashed && !Both), "a count is of legal moves, in one pass");
  static_assert(!Popcount || Count, "only a count pass has the population-count variant");
  static constexpr int Them = Us ^ 1;

 public:
  explicit Generator(Position& pos)
      : pos_(pos), board_(*pos.board), out_(pos.moves + pos.moveCount), hashMove_(pos.hashMove) {
    if constexpr (Legal) {
      // In check, a move other than the king's (and other than a pinned piece's
      // or en passant, which are played out) is legal exactly when it
      // takes the single checker or steps between it and the king.
      if (pos.inCheck) {
        const int k = board_.kingSquare[Us];
        const Bitboard* p = board_.pieces + 8 * Them;
        const Bitboard occ = board_.occupiedAll;
        Bitboard checkers = (rookAttacks(k, occ) & (p[Rook] | p[Queen])) |
                            (bishopAttacks(k, occ) & (p[Bishop] | p[Queen])) | (knightAttacks[k] & p[Knight]) |
                            (pawnAttacks[Us][k] & p[Pawn]);
        legalTargets_ = 0;
        if (checkers && !(checkers & (checkers - 1))) legalTargets_ = checkers | between[lowestSquare(checkers)][k];
      }
    }
  }
  ~Generator() {
    if constexpr (!Count) pos_.moveCount = int(out_ - pos_.moves);
  }

  void tactical();
  void quiet();
  // The Count pass: every legal move, counted.
  [[gnu::always_inline]] int count();

 private:
  // Stores a move that is known to pass the legality filter (or needs none).
  [[gnu::always_inline]] void emit(Move m) {
    if constexpr (Count) {
      ++count_;
      return;
    }
    if constexpr (Hashed)
      if (m == hashMove_) return;
    MoveEntry* e = out_++;
    e->move = m;
    if constexpr (Scored) {
      pos_.moveCount = int(out_ - pos_.moves);
      pos_.scorer->scoreMove(*e);
    } else {
      e->score = 0;
    }
  }

  // Under the legality filter, plays the move out and keeps it only when the
  // own king is not left attacked.
  void emitTested(Move m) {
    if constexpr (Legal) {
      doMove(board_, m);
      const bool exposed = isAttacked(board_, board_.kingSquare[Us], Them);
      undoMove(board_, m);
      if (exposed) return;
    }
    emit(m);
  }

  // Castling by the game's squares (Chess960; it gives standard chess's moves
  // too): the squares both pieces cross and land on empty but for the two of
  // them, and the squares the king passes and lands on unattacked with the
  // rook gone from its square, since a rook that leaves the back rank's line
  // between an enemy slider and the king's path no longer shields it.  The
  // king's own square is covered by the in-check test.
  void chess960Castling(int rights) {
    const Castling& castling = board_.castling;
    const int targets[2] = {kingsideKingTarget[Us], queensideKingTarget[Us]};
    for (int wing = 0; wing < 2; ++wing) {
      const int index = 2 * Us + wing;
      if (!(rights & (1 << index)) || (castling.mustBeEmpty[index] & pos_.genOccupiedAll)) continue;
      const Bitboard occ = pos_.genOccupiedAll ^ (Bitboard(1) << castling.rookSquare[index]);
      bool safe = true;
      for (Bitboard path = castling.kingPath[index]; path && safe; path &= path - 1)
        safe = !attackedThrough(board_, lowestSquare(path), Them, occ);
      if (safe) emit(makeMoveWord(board_.kingSquare[Us], targets[wing], moveCastle, pieceCode(King, Us)));
    }
  }

  // Whether a pinned piece's move from `from` to `to` keeps it on its line
  // with the own king (towards the king or towards the pinner), the only
  // moves that leave the king covered.
  bool staysOnPinLine(int from, int to) const {
    const int k = board_.kingSquare[Us];
    return ((between[k][to] >> from) & 1) || ((between[k][from] >> to) & 1);
  }

  // A pawn move: a pinned pawn keeps only the moves along its pin line; the
  // destinations were already limited to the check evasions.
  [[gnu::always_inline]] void add(Move m) {
    if constexpr (Legal)
      if ((pos_.pinned & (Bitboard(1) << moveFrom(m))) && !staysOnPinLine(moveFrom(m), moveTo(m))) return;
    emit(m);
  }

  [[gnu::always_inline]] void addPromotions(int from, int to, Move flags, int captured) {
    constexpr int pawn = pieceCode(Pawn, Us);
    add(makeMoveWord(from, to, flags, pawn, captured, pieceCode(Queen, Us)));
    add(makeMoveWord(from, to, flags, pawn, captured, pieceCode(Rook, Us)));
    add(makeMoveWord(from, to, flags, pawn, captured, pieceCode(Bishop, Us)));
    add(makeMoveWord(from, to, flags, pawn, captured, pieceCode(Knight, Us)));
  }

  template <int Type>
  static Bitboard targetsOf(int square, Bitboard occ) {
    if constexpr (Type == Queen) return rookAttacks(square, occ) | bishopAttacks(square, occ);
    if constexpr (Type == Rook) return rookAttacks(square, occ);
    if constexpr (Type == Bishop) return bishopAttacks(square, occ);
    if constexpr (Type == Knight) return knightAttacks[square];
    return kingAttacks[square];
  }

  template <int Type, bool Captures>
  [[gnu::always_inline]] void pieceMoves(Bitboard targets) {
    constexpr int piece = pieceCode(Type, Us);
    const Bitboard occ = board_.occupiedAll;
    for (Bitboard origins = pos_.genPieces[piece]; origins; origins &= origins - 1) {
      const int from = lowestSquare(origins);
      const bool pinned = Legal && Type != King && (pos_.pinned & (Bitboard(1) << from)) != 0;
      // The squares the piece may go to, before the stage picks captures or
      // quiet moves; under the filter limited to check evasions.
      Bitboard reach;
      if constexpr (Both && !Captures) {
        reach = reach_[reachNext_++];
      } else {
        reach = targetsOf<Type>(from, occ);
        if constexpr (Legal && Type != King) reach &= legalTargets_;
        if constexpr (Both) reach_[reachCount_++] = reach;
      }
      if constexpr (Count && Type != King) {
        if (!pinned) {
          count_ += countSquaresBy<Popcount>(reach & targets);
          continue;
        }
      }
      const Move base = makeMoveWord(from, 0, Captures ? moveCapture : moveQuiet, piece);
      for (Bitboard destinations = reach & targets; destinations; destinations &= destinations - 1) {
        const int t = lowestSquare(destinations);
        const Move m = Captures ? base | Move(t) | (Move(board_.pieceOn[t]) << moveCapturedShift) : base | Move(t);
        if constexpr (Legal && Type == King) {
          if (!kingMoveExposes(board_, from, t, Them)) emit(m);
        } else if (pinned) {
          if (staysOnPinLine(from, t)) emit(m);
        } else {
          emit(m);
        }
      }
    }
  }

  // Every piece's moves but the pawns', in generation order (see reach_).
  template <bool Captures>
  [[gnu::always_inline]] void allPieceMoves(Bitboard targets) {
    pieceMoves<Queen, Captures>(targets);
    pieceMoves<Rook, Captures>(targets);
    pieceMoves<Bishop, Captures>(targets);
    pieceMoves<Knight, Captures>(targets);
    pieceMoves<King, Captures>(targets);
  }

  // Pawn destinations the filter may keep: every square when not in check,
  // else the evasions.
  Bitboard pawnTargets(Bitboard destinations) const {
    if constexpr (!Legal) return destinations;
    return destinations & legalTargets_;
  }

  void pawnPromotionsAndCaptures(Bitboard pawns);
  void pawnPushes(Bitboard pawns);
  void enPassantCaptures(Bitboard pawns);
  void castling();

  void pawnCaptures(Bitboard destinations, int delta) {
    constexpr int pawn = pieceCode(Pawn, Us);
    for (destinations = pawnTargets(destinations); destinations; destinations &= destinations - 1) {
      const int to = lowestSquare(destinations);
      const int from = to - delta;
      const int captured = board_.pieceOn[to];
      if ((Bitboard(1) << to) & backRanks)
        addPromotions(from, to, moveCapture | movePromotion, captured);
      else
        add(makeMoveWord(from, to, moveCapture, pawn, captured));
    }
  }

  Position& pos_;
  Board& board_;
  MoveEntry* out_;
  const Move hashMove_;
  Bitboard legalTargets_ = ~Bitboard(0);
  // Attack sets of the pieces, in generation order, kept for the quiet stage
  // of a pass that generates both (a side has at most 16 pieces).
  Bitboard reach_[16];
  int reachCount_ = 0;
  int reachNext_ = 0;
  int count_ = 0;  // the moves a Count pass found
};

#define OSPREY_GENERATOR template <bool Legal, bool Scored, bool Hashed, int Us, bool Both, bool Count, bool Popcount> \
  void Generator<Legal, Scored, Hashed, Us, Both, Count, Popcount>

OSPREY_GENERATOR::tactical() {
  const Bitboard enemy = pos_.genOccupied[Them];
  allPieceMoves<true>(enemy);
  const Bitboard pawns = pos_.genPieces[pieceCode(Pawn, Us)];
  pawnPromotionsAndCaptures(pawns);
  enPassantCaptures(pawns);
}

OSPREY_GENERATOR::quiet() {
  castling();
  pawnPushes(pos_.genPieces[pieceCode(Pawn, Us)]);
  const Bitboard empty = ~pos_.genOccupiedAll;
  allPieceMoves<false>(empty);
}

// Promotions by a push, then captures towards file h and towards file a.
OSPREY_GENERATOR::pawnPromotionsAndCaptures(Bitboard pawns) {
  const Bitboard enemy = pos_.genOccupied[Them];
  for (Bitboard to = pawnTargets(pawnPush(Us, pawns & seventhRank[Us]) & ~pos_.genOccupiedAll); to; to &= to - 1) {
    const int t = lowestSquare(to);
    addPromotions(t - pawnPushDelta[Us], t, moveQuiet | movePromotion, 0);
  }
  pawnCaptures(pawnEastCaptures(Us, pawns) & enemy, pawnEastCaptureDelta[Us]);
  pawnCaptures(pawnWestCaptures(Us, pawns) & enemy, pawnWestCaptureDelta[Us]);
}

OSPREY_GENERATOR::enPassantCaptures(Bitboard pawns) {
  if (!pos_.enPassant) return;
  constexpr int pawn = pieceCode(Pawn, Us), victim = pieceCode(Pawn, Them);
  const int t = lowestSquare(pos_.enPassant);
  if (pawnEastCaptures(Us, pawns) & pos_.enPassant)
    emitTested(makeMoveWord(t - pawnEastCaptureDelta[Us], t, moveEnPassant, pawn, victim));
  if (pawnWestCaptures(Us, pawns) & pos_.enPassant)
    emitTested(makeMoveWord(t - pawnWestCaptureDelta[Us], t, moveEnPassant, pawn, victim));
}

// Single pushes, then double pushes (neither promoting).
OSPREY_GENERATOR::pawnPushes(Bitboard pawns) {
  constexpr int pawn = pieceCode(Pawn, Us);
  const Bitboard empty = ~pos_.genOccupiedAll;
  const Bitboard singles = pawnPush(Us, pawns & ~seventhRank[Us]) & empty;
  for (Bitboard to = pawnTargets(singles); to; to &= to - 1) {
    const int t = lowestSquare(to);
    add(makeMoveWord(t - pawnPushDelta[Us], t, moveQuiet, pawn));
  }
  for (Bitboard to = pawnTargets(pawnPush(Us, singles & thirdRank[Us]) & empty); to; to &= to - 1) {
    const int t = lowestSquare(to);
    add(makeMoveWord(t - pawnDoublePushDelta[Us], t, moveDoublePush, pawn));
  }
}

OSPREY_GENERATOR::castling() {
  const int rights = pos_.castlingRights;
  if (pos_.inCheck || !(rights & (kingsideRight[Us] | queensideRight[Us]))) return;
  if (board_.castling.chess960) return chess960Castling(rights);
  // Standard castling needs no further test: with the king's square and the
  // squares it crosses unattacked, the king cannot stand attacked on arrival
  // (the rook shields the one line the king's departure opens).
  constexpr int home = kingHome[Us];
  constexpr int king = pieceCode(King, Us);
  if (rights & kingsideRight[Us]) {
    constexpr Bitboard path = (Bitboard(1) << (home + 1)) | (Bitboard(1) << (home + 2));
    if (!(path & pos_.genOccupiedAll) && !isAttacked(board_, home + 1, Them) && !isAttacked(board_, home + 2, Them))
      emit(makeMoveWord(home, kingsideKingTarget[Us], moveCastle, king));
  }
  if (rights & queensideRight[Us]) {
    constexpr Bitboard path = (Bitboard(1) << (home - 1)) | (Bitboard(1) << (home - 2)) | (Bitboard(1) << (home - 3));
    if (!(path & pos_.genOccupiedAll) && !isAttacked(board_, home - 1, Them) && !isAttacked(board_, home - 2, Them))
      emit(makeMoveWord(home, queensideKingTarget[Us], moveCastle, king));
  }
}

// The pieces' moves to every square not their own; the pawns that are not
// pinned counted by their destination sets (a promotion four times), the
// pinned ones move by move.
template <bool Legal, bool Scored, bool Hashed, int Us, bool Both, bool Count, bool Popcount>
inline int Generator<Legal, Scored, Hashed, Us, Both, Count, Popcount>::count() {
  const Bitboard targets = ~pos_.genOccupied[Us];
  allPieceMoves<true>(targets);
  const Bitboard pawns = pos_.genPieces[pieceCode(Pawn, Us)];
  const Bitboard free = pawns & ~pos_.pinned;
  const Bitboard empty = ~pos_.genOccupiedAll;
  const Bitboard enemy = pos_.genOccupied[Them];
  const Bitboard singles = pawnPush(Us, free) & empty;
  const Bitboard pushes = pawnTargets(singles);
  const Bitboard eastCaptures = pawnTargets(pawnEastCaptures(Us, free) & enemy);
  const Bitboard westCaptures = pawnTargets(pawnWestCaptures(Us, free) & enemy);
  constexpr auto squares = countSquaresBy<Popcount>;
  count_ += squares(pushes & ~backRanks) + 4 * squares(pushes & backRanks) + squares(eastCaptures & ~backRanks) +
            4 * squares(eastCaptures & backRanks) + squares(westCaptures & ~backRanks) +
            4 * squares(westCaptures & backRanks) + squares(pawnTargets(pawnPush(Us, singles & thirdRank[Us]) & empty));
  pawnPromotionsAndCaptures(pawns & pos_.pinned);
  pawnPushes(pawns & pos_.pinned);
  enPassantCaptures(pawns);
  castling();
  return count_;
}

#undef OSPREY_GENERATOR

// The stages one pass generates: a set of these bits.
constexpr int tacticalPass = 1, quietPass = 2, bothPasses = tacticalPass | quietPass;

// Generates the stages `Stages` names (a set of the pass bits) in one pass.
template <int Stages, bool Legal, bool Scored, bool Hashed, int Us>
void runPass(Position& pos) {
  Generator<Legal, Scored, Hashed, Us, Stages == bothPasses> g(pos);
  if constexpr ((Stages & tacticalPass) != 0) g.tactical();
  if constexpr ((Stages & quietPass) != 0) g.quiet();
}

// The variant for the side to move, then for whether there is a hash move.
template <int Stages, bool Legal, bool Scored, bool Hashed>
void runForSide(Position& pos) {
  if (pos.sideToMove == White)
    runPass<Stages, Legal, Scored, Hashed, White>(pos);
  else
    runPass<Stages, Legal, Scored, Hashed, Black>(pos);
}

template <int Stages, bool Legal, bool Scored>
void runWithHash(Position& pos) {
  if (pos.hashMove)
    runForSide<Stages, Legal, Scored, true>(pos);
  else
    runForSide<Stages, Legal, Scored, false>(pos);
}

// Runs one pass of the stages `Stages` names in the variant the position's
// mode, scorer, hash move and side pick, then advances pos.stage past them.
template <int Stages>
void runStages(Position& pos) {
  const bool legal = pos.genMode & genLegal;
  if (legal) {
    if (pos.scorer)
      runWithHash<Stages, true, true>(pos);
    else
      runWithHash<Stages, true, false>(pos);
  } else {
    if (pos.scorer)
      runWithHash<Stages, false, true>(pos);
    else
      runWithHash<Stages, false, false>(pos);
  }
  pos.stage += Stages == bothPasses ? 2 : 1;  // the stages the pass ran
}

}  // namespace

void generateTactical(Position& pos) { runStages<tacticalPass>(pos); }

void generateQuiet(Position& pos) { runStages<quietPass>(pos); }

void generateAll(Position& pos) {
  pos.stage = stageTactical;
  runStages<bothPasses>(pos);
}

namespace {

template <bool Popcount>
[[gnu::always_inline]] inline int countForSide(Position& pos) {
  if (pos.sideToMove == White) return Generator<true, false, false, White, false, true, Popcount>(pos).count();
  return Generator<true, false, false, Black, false, true, Popcount>(pos).count();
}

// The count compiled for the population-count instruction; called only when
// the processor has it.
POPCOUNT_TARGET
int countByPopcount(Position& pos) {
  return countForSide<true>(pos);
}

const bool processorHasPopcount = processorCountsBits();

// A fresh generation of legal moves, with the position's pins found.
void startLegal(Position& pos) {
  startGeneration(pos, nullptr, 0, genLegal, stagesAll);
  pos.pinned = computePinned(pos);
}

}  // namespace

void generateLegal(Position& pos) {
  startLegal(pos);
  generateAll(pos);
}

int countLegalMoves(Position& pos) {
  startLegal(pos);
  return processorHasPopcount ? countByPopcount(pos) : countForSide<false>(pos);
}

int countLegalMovesPortably(Position& pos) {
  startLegal(pos);
  return countForSide<false>(pos);
}

bool hashMoveFits(const Position& pos, Move m) {
  const int from = moveFrom(m), to = moveTo(m), piece = movePiece(m);
  if (!(squareMask[from] & pos.genPieces[piece])) return false;
  if (!(m & (moveCapture | moveEnPassant))) {
    if (squareMask[to] & pos.genOccupiedAll) return false;
  } else {
    const int victim = pos.board->pieceOn[to];
    if (victim == NoPiece || pieceColour(victim) == moveColour(m) || victim != moveCaptured(m)) return false;
  }
  const int type = pieceType(piece);
  if (type >= Bishop && type <= Queen && (between[from][to] & pos.genOccupiedAll)) return false;
  return true;
}

bool hashMoveIsPossible(const Position& pos, Move m) {
  const int us = pos.sideToMove;
  const int from = moveFrom(m), to = moveTo(m), piece = movePiece(m);
  if (moveColour(m) != us || piece == NoPiece || (piece & 7) > King) return false;
  if (m & (moveCastle | moveEnPassant)) return false;
  if ((m & moveCapture) && pieceType(moveCaptured(m)) == King) return false;
  const Bitboard target = squareMask[to];
  const Bitboard occ = pos.genOccupiedAll;
  switch (pieceType(piece)) {
    case Pawn: {
      const bool last = (target & 0xFF000000000000FFULL) != 0;
      if (bool(m & movePromotion) != last) return false;
      if (m & movePromotion) {
        const int promoted = movePromoted(m);
        if (pieceColour(promoted) != us || pieceType(promoted) < Knight || pieceType(promoted) > Queen) return false;
      }
      if (m & moveCapture) return (pawnAttacks[us][from] & target) != 0;
      if (m & moveDoublePush)
        return (squareMask[from] & seventhRank[us ^ 1]) && to == from + pawnDoublePushDelta[us] &&
               !(squareMask[from + pawnPushDelta[us]] & occ);
      return (m & moveQuiet) && to == from + pawnPushDelta[us];
    }
    case Knight: return (knightAttacks[from] & target) != 0;
    case Bishop: return (bishopAttacks(from, occ) & target) != 0;
    case Rook: return (rookAttacks(from, occ) & target) != 0;
    case Queen: return (queenAttacks(from, occ) & target) != 0;
    default: return (kingAttacks[from] & target) != 0;
  }
}

MoveEntry* nextMove(Position& pos) {
  while (pos.nextIndex == pos.moveCount) {
    if (pos.stage >= pos.stageCount) return nullptr;
    switch (pos.stage) {
      case stageHashMove:
        if (pos.hashMove && hashMoveFits(pos, pos.hashMove) && hashMoveIsPossible(pos, pos.hashMove)) {
          MoveEntry& e = pos.moves[pos.moveCount++];
          e.move = pos.hashMove;
          e.score = hashMoveScore;
        }
        pos.stage = stageTactical;
        break;
      case stageTactical: generateTactical(pos); break;
      case stageQuiet: generateQuiet(pos); break;
      default: return nullptr;
    }
  }
  for (;;) {
    int best = pos.nextIndex;
    int bestScore = pos.moves[best].score;
    for (int i = best + 1; i < pos.moveCount; ++i)
      if (pos.moves[i].score > bestScore) {
        best = i;
        bestScore = pos.moves[i].score;
      }
    // A provisional score settled may fall below others: select again.
    if (pos.provisionalScores != 0 && pos.scorer->settleScore(pos.moves[best])) {
      --pos.provisionalScores;
      continue;
    }
    // Losing captures wait until the quiet moves are in the list.
    if (pos.stageCount >= stagesAll && pos.stage == stageQuiet && bestScore < 0) {
      generateQuiet(pos);
      continue;
    }
    MoveEntry chosen = pos.moves[best];
    pos.moves[best] = pos.moves[pos.nextIndex];
    pos.moves[pos.nextIndex] = chosen;
    return &pos.moves[pos.nextIndex++];
  }
}

Bitboard computePinned(const Position& pos) {
  const Board& board = *pos.board;
  const int us = pos.sideToMove, them = us ^ 1;
  const int k = board.kingSquare[us];
  const Bitboard own = board.occupied[us];
  const Bitboard occ = board.occupiedAll;
  const Bitboard queens = board.pieces[pieceCode(Queen, them)];
  const Bitboard diagonal = board.pieces[pieceCode(Bishop, them)] | queens;
  const Bitboard straight = board.pieces[pieceCode(Rook, them)] | queens;
  Bitboard pinned = 0;
  // Sliders that do not even share a line with the king pin nothing.
  if (diagonal & bishopAttacks(k, 0)) {
    const Bitboard b1 = bishopAttacks(k, occ);
    const Bitboard b2 = bishopAttacks(k, occ ^ (own & b1));
    for (Bitboard p = (b1 ^ b2) & diagonal; p; p &= p - 1) pinned |= own & between[lowestSquare(p)][k];
  }
  if (straight & rookAttacks(k, 0)) {
    const Bitboard r1 = rookAttacks(k, occ);
    const Bitboard r2 = rookAttacks(k, occ ^ (own & r1));
    for (Bitboard p = (r1 ^ r2) & straight; p; p &= p - 1) pinned |= own & between[lowestSquare(p)][k];
  }
  return pinned;
}

void listMoves(Position& pos) {
  int n = 0;
  char text[8];
  while (MoveEntry* e = nextMove(pos))
    platform::printOut("%d. %s   %d\n", ++n, moveToText(e->move, text, *pos.board), e->score);
}

MoveEntry* parseMove(Position& pos, const char* text) {
  auto isFile = [](char c) { return c >= 'a' && c <= 'h'; };
  auto isRank = [](char c) { return c >= '1' && c <= '8'; };
  if (!isFile(text[0]) || !isRank(text[1]) || !isFile(text[2]) || !isRank(text[3])) return nullptr;
  const int from = makeSquare(text[0] - 'a', text[1] - '1');
  const int to = makeSquare(text[2] - 'a', text[3] - '1');
  startGeneration(pos, nullptr, 0, genPseudoLegal, stagesAll);
  generateAll(pos);
  size_t length = 4;
  while (text[length]) ++length;
  const char last = char(std::tolower(static_cast<unsigned char>(text[length - 1])));
  static const char promotionLetters[] = " nbrqk";
  const Castling& castling = pos.board->castling;
  while (MoveEntry* e = nextMove(pos)) {
    if (moveFrom(e->move) != from) continue;
    if ((e->move & moveCastle) && castling.chess960) {
      // The king onto its own rook; or onto its destination when that is two
      // files or more away, which no other king move can be.
      const int fileDistance = std::abs(fileOf(from) - fileOf(to));
      if (to == castlingRookSquare(*pos.board, e->move) || (to == moveTo(e->move) && fileDistance >= 2)) return e;
      continue;
    }
    if (moveTo(e->move) != to) continue;
    if (!(e->move & movePromotion)) return e;
    if (last == promotionLetters[pieceType(movePromoted(e->move))]) return e;
  }
  return nullptr;
}
