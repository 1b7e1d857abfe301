#include "movegen/movegen.h"

#include <cctype>

#include "board/move.h"
#include "platform/platform.h"

void startGeneration(Position& pos, MoveScorer* scorer, Move hashMove, int genMode, int stageCount) {
  pos.nextIndex = 0;
  pos.moveCount = 0;
  pos.stage = 0;
  pos.genPieces = pos.board->pieces;
  pos.genOccupied = pos.board->occupied;
  pos.genOccupiedAll = pos.board->occupiedAll;
  pos.scorer = scorer;
  pos.hashMove = hashMove;
  pos.genMode = genMode;
  pos.stageCount = stageCount;
}

namespace {

// After a king move from `from` to `to`, would the king stand attacked?
// The same answer as playing the move and testing the square.
inline bool kingMoveExposes(const Board& board, int from, int to, int them) {
  const Bitboard* p = board.pieces + 8 * them;
  Bitboard occ = (board.occupiedAll ^ (Bitboard(1) << from)) | (Bitboard(1) << to);
  Bitboard queens = p[Queen];
  return (rookAttacks(to, occ) & (p[Rook] | queens)) || (bishopAttacks(to, occ) & (p[Bishop] | queens)) ||
         (knightAttacks[to] & p[Knight]) || (pawnAttacks[them ^ 1][to] & p[Pawn]) || (kingAttacks[to] & p[King]);
}

constexpr Bitboard backRanks = 0xFF000000000000FFULL;

// One generation pass.  `Legal` is bit 0 of the generation mode and `Scored`
// whether the position has a scorer; both are fixed for a pass, so the
// per-move work compiles to the branches it needs.
template <bool Legal, bool Scored>
class Generator {
 public:
  explicit Generator(Position& pos)
      : pos_(pos), board_(*pos.board), us_(pos.sideToMove), them_(pos.sideToMove ^ 1), hashMove_(pos.hashMove) {
    if constexpr (Legal) {
      // In check, a move other than the king's (and other than a pinned piece's
      // or en passant, which are played out) is legal exactly when it takes the
      // single checker or steps between it and the king.
      if (pos.inCheck) {
        const int k = board_.kingSquare[us_];
        const Bitboard* p = board_.pieces + 8 * them_;
        const Bitboard occ = board_.occupiedAll;
        Bitboard checkers = (rookAttacks(k, occ) & (p[Rook] | p[Queen])) |
                            (bishopAttacks(k, occ) & (p[Bishop] | p[Queen])) | (knightAttacks[k] & p[Knight]) |
                            (pawnAttacks[us_][k] & p[Pawn]);
        if (checkers && !(checkers & (checkers - 1))) evasions_ = checkers | between[lowestSquare(checkers)][k];
      }
    }
  }

  void tactical();
  void quiet();

 private:
  void add(Move m) {
    if (m == hashMove_) return;
    if constexpr (Legal) {
      const int from = moveFrom(m);
      if (pieceType(movePiece(m)) == King && !(m & moveCastle)) {
        if (kingMoveExposes(board_, from, moveTo(m), them_)) return;
      } else if ((m & (moveCastle | moveEnPassant)) || (pos_.pinned & (Bitboard(1) << from))) {
        doMove(board_, m);
        const bool exposed = isAttacked(board_, board_.kingSquare[us_], them_);
        undoMove(board_, m);
        if (exposed) return;
      } else if (pos_.inCheck && !(evasions_ & (Bitboard(1) << moveTo(m)))) {
        return;
      }
    }
    MoveEntry& e = pos_.moves[pos_.moveCount++];
    e.move = m;
    if constexpr (Scored)
      pos_.scorer->scoreMove(e);
    else
      e.score = 0;
  }

  void addPromotions(int from, int to, Move flags, int piece, int captured) {
    const int colour = pieceColour(piece);
    add(makeMoveWord(from, to, flags, piece, captured, pieceCode(Queen, colour)));
    add(makeMoveWord(from, to, flags, piece, captured, pieceCode(Rook, colour)));
    add(makeMoveWord(from, to, flags, piece, captured, pieceCode(Bishop, colour)));
    add(makeMoveWord(from, to, flags, piece, captured, pieceCode(Knight, colour)));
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
  void pieceMoves(Bitboard targets) {
    const int piece = pieceCode(Type, us_);
    const Bitboard occ = board_.occupiedAll;
    for (Bitboard origins = pos_.genPieces[piece]; origins; origins &= origins - 1) {
      const int from = lowestSquare(origins);
      for (Bitboard to = targetsOf<Type>(from, occ) & targets; to; to &= to - 1) {
        const int t = lowestSquare(to);
        if constexpr (Captures)
          add(makeMoveWord(from, t, moveCapture, piece, board_.pieceOn[t]));
        else
          add(makeMoveWord(from, t, moveQuiet, piece));
      }
    }
  }

  void pawnCaptures(Bitboard destinations, int delta, int pawn) {
    for (; destinations; destinations &= destinations - 1) {
      const int to = lowestSquare(destinations);
      const int from = to - delta;
      const int captured = board_.pieceOn[to];
      if ((Bitboard(1) << to) & backRanks)
        addPromotions(from, to, moveCapture | movePromotion, pawn, captured);
      else
        add(makeMoveWord(from, to, moveCapture, pawn, captured));
    }
  }

  Position& pos_;
  Board& board_;
  const int us_, them_;
  const Move hashMove_;
  Bitboard evasions_ = 0;
};

template <bool Legal, bool Scored>
void Generator<Legal, Scored>::tactical() {
  const Bitboard enemy = pos_.genOccupied[them_];
  const Bitboard empty = ~pos_.genOccupiedAll;
  pieceMoves<Queen, true>(enemy);
  pieceMoves<Rook, true>(enemy);
  pieceMoves<Bishop, true>(enemy);
  pieceMoves<Knight, true>(enemy);
  pieceMoves<King, true>(enemy);

  const int pawn = pieceCode(Pawn, us_);
  const Bitboard pawns = pos_.genPieces[pawn];
  for (Bitboard to = pawnPush(us_, pawns & seventhRank[us_]) & empty; to; to &= to - 1) {
    const int t = lowestSquare(to);
    addPromotions(t - pawnPushDelta[us_], t, moveQuiet | movePromotion, pawn, 0);
  }
  pawnCaptures(pawnEastCaptures(us_, pawns) & enemy, pawnEastCaptureDelta[us_], pawn);
  pawnCaptures(pawnWestCaptures(us_, pawns) & enemy, pawnWestCaptureDelta[us_], pawn);
  if (pos_.enPassant) {
    const int victim = pieceCode(Pawn, them_);
    const int t = lowestSquare(pos_.enPassant);
    if (pawnEastCaptures(us_, pawns) & pos_.enPassant)
      add(makeMoveWord(t - pawnEastCaptureDelta[us_], t, moveEnPassant, pawn, victim));
    if (pawnWestCaptures(us_, pawns) & pos_.enPassant)
      add(makeMoveWord(t - pawnWestCaptureDelta[us_], t, moveEnPassant, pawn, victim));
  }
}

template <bool Legal, bool Scored>
void Generator<Legal, Scored>::quiet() {
  const Bitboard empty = ~pos_.genOccupiedAll;
  const int rights = pos_.castlingRights;
  if (!pos_.inCheck && (rights & (kingsideRight[us_] | queensideRight[us_]))) {
    const int home = kingHome[us_];
    const int king = pieceCode(King, us_);
    if (rights & kingsideRight[us_]) {
      const Bitboard path = (Bitboard(1) << (home + 1)) | (Bitboard(1) << (home + 2));
      if (!(path & pos_.genOccupiedAll) && !isAttacked(board_, home + 1, them_) &&
          !isAttacked(board_, home + 2, them_))
        add(makeMoveWord(home, kingsideKingTarget[us_], moveCastle, king));
    }
    if (rights & queensideRight[us_]) {
      const Bitboard path = (Bitboard(1) << (home - 1)) | (Bitboard(1) << (home - 2)) | (Bitboard(1) << (home - 3));
      if (!(path & pos_.genOccupiedAll) && !isAttacked(board_, home - 1, them_) &&
          !isAttacked(board_, home - 2, them_))
        add(makeMoveWord(home, queensideKingTarget[us_], moveCastle, king));
    }
  }

  const int pawn = pieceCode(Pawn, us_);
  const Bitboard pawns = pos_.genPieces[pawn];
  const Bitboard singles = pawnPush(us_, pawns & ~seventhRank[us_]) & empty;
  for (Bitboard to = singles; to; to &= to - 1) {
    const int t = lowestSquare(to);
    add(makeMoveWord(t - pawnPushDelta[us_], t, moveQuiet, pawn));
  }
  for (Bitboard to = pawnPush(us_, singles & thirdRank[us_]) & empty; to; to &= to - 1) {
    const int t = lowestSquare(to);
    add(makeMoveWord(t - pawnDoublePushDelta[us_], t, moveDoublePush, pawn));
  }

  pieceMoves<Queen, false>(empty);
  pieceMoves<Rook, false>(empty);
  pieceMoves<Bishop, false>(empty);
  pieceMoves<Knight, false>(empty);
  pieceMoves<King, false>(empty);
}

template <bool Tactical>
void runStage(Position& pos) {
  const bool legal = pos.genMode & genLegal;
  if (legal) {
    if (pos.scorer) {
      Generator<true, true> g(pos);
      Tactical ? g.tactical() : g.quiet();
    } else {
      Generator<true, false> g(pos);
      Tactical ? g.tactical() : g.quiet();
    }
  } else {
    if (pos.scorer) {
      Generator<false, true> g(pos);
      Tactical ? g.tactical() : g.quiet();
    } else {
      Generator<false, false> g(pos);
      Tactical ? g.tactical() : g.quiet();
    }
  }
  pos.stage += 1;
}

}  // namespace

void generateTactical(Position& pos) { runStage<true>(pos); }

void generateQuiet(Position& pos) { runStage<false>(pos); }

void generateAll(Position& pos) {
  pos.stage = 1;
  generateTactical(pos);
  generateQuiet(pos);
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
      case 0:
        if (pos.hashMove && hashMoveFits(pos, pos.hashMove) && hashMoveIsPossible(pos, pos.hashMove)) {
          MoveEntry& e = pos.moves[pos.moveCount++];
          e.move = pos.hashMove;
          e.score = hashMoveScore;
        }
        pos.stage = 1;
        break;
      case 1: generateTactical(pos); break;
      case 2: generateQuiet(pos); break;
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
    if (pos.stageCount >= 3 && pos.stage == 2 && bestScore < 0) {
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
  Bitboard pinned = 0;
  const Bitboard b1 = bishopAttacks(k, occ);
  const Bitboard b2 = bishopAttacks(k, occ ^ (own & b1));
  for (Bitboard p = (b1 ^ b2) & (board.pieces[pieceCode(Bishop, them)] | board.pieces[pieceCode(Queen, them)]); p;
       p &= p - 1)
    pinned |= own & between[lowestSquare(p)][k];
  const Bitboard r1 = rookAttacks(k, occ);
  const Bitboard r2 = rookAttacks(k, occ ^ (own & r1));
  for (Bitboard p = (r1 ^ r2) & (board.pieces[pieceCode(Rook, them)] | board.pieces[pieceCode(Queen, them)]); p;
       p &= p - 1)
    pinned |= own & between[lowestSquare(p)][k];
  return pinned;
}

void listMoves(Position& pos) {
  int n = 0;
  char text[8];
  while (MoveEntry* e = nextMove(pos)) platform::printOut("%d. %s   %d\n", ++n, moveToText(e->move, text), e->score);
}

MoveEntry* parseMove(Position& pos, const char* text) {
  auto isFile = [](char c) { return c >= 'a' && c <= 'h'; };
  auto isRank = [](char c) { return c >= '1' && c <= '8'; };
  if (!isFile(text[0]) || !isRank(text[1]) || !isFile(text[2]) || !isRank(text[3])) return nullptr;
  const int from = makeSquare(text[0] - 'a', text[1] - '1');
  const int to = makeSquare(text[2] - 'a', text[3] - '1');
  startGeneration(pos, nullptr, 0, 0, 3);
  generateAll(pos);
  size_t length = 4;
  while (text[length]) ++length;
  const char last = char(std::tolower(static_cast<unsigned char>(text[length - 1])));
  static const char promotionLetters[] = " nbrqk";
  while (MoveEntry* e = nextMove(pos)) {
    if (moveFrom(e->move) != from || moveTo(e->move) != to) continue;
    if (!(e->move & movePromotion)) return e;
    if (last == promotionLetters[pieceType(movePromoted(e->move))]) return e;
  }
  return nullptr;
}
