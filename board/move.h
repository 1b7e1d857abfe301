#pragma once
// Playing and taking back moves on the board and the game, and move text.
#include "board/geometry.h"
#include "board/keys.h"
#include "board/magic.h"
#include "board/position.h"

namespace detail {
inline void removePiece(Board& b, int code, int square) {
  Bitboard m = Bitboard(1) << square;
  b.pieces[code] ^= m;
  b.occupied[code >> 3] ^= m;
  b.occupiedAll ^= m;
  b.pieceOn[square] = NoPiece;
}
inline void addPiece(Board& b, int code, int square) {
  Bitboard m = Bitboard(1) << square;
  b.pieces[code] |= m;
  b.occupied[code >> 3] |= m;
  b.occupiedAll |= m;
  b.pieceOn[square] = code;
}
}  // namespace detail

// The square of the pawn an en-passant capture removes.
inline int enPassantVictimSquare(Move m) { return moveTo(m) + (moveColour(m) == White ? -8 : 8); }

// The square the castling rook starts from: the move's `to` is the king's
// destination.
inline int castlingRookSquare(const Board& board, Move m) {
  return board.castling.rookSquare[castlingIndex(moveTo(m))];
}

namespace detail {
// Castling moves the king from `from` to `to` and the rook from its square to
// the f- or d-file.  Both come off the board before either is put back: in
// Chess960 the king may start on the rook's destination or the rook on the
// king's, and either may already stand on its own destination.
inline void castle(Board& b, Move m, int kingFrom, int kingTo, int rookFrom, int rookTo) {
  const int colour = moveColour(m);
  removePiece(b, pieceCode(King, colour), kingFrom);
  removePiece(b, pieceCode(Rook, colour), rookFrom);
  addPiece(b, pieceCode(King, colour), kingTo);
  addPiece(b, pieceCode(Rook, colour), rookTo);
  b.kingSquare[colour] = kingTo;
}
}  // namespace detail

inline void doMove(Board& board, Move m) {
  int from = moveFrom(m), to = moveTo(m), piece = movePiece(m);
  if (m & moveCastle) return detail::castle(board, m, from, to, castlingRookSquare(board, m), castleRookTo[to]);
  detail::removePiece(board, piece, from);
  if (m & moveEnPassant)
    detail::removePiece(board, moveCaptured(m), enPassantVictimSquare(m));
  else if (m & moveCapture)
    detail::removePiece(board, moveCaptured(m), to);
  detail::addPiece(board, (m & movePromotion) ? movePromoted(m) : piece, to);
  if (pieceType(piece) == King) board.kingSquare[moveColour(m)] = to;
}

inline void undoMove(Board& board, Move m) {
  int from = moveFrom(m), to = moveTo(m), piece = movePiece(m);
  if (m & moveCastle) return detail::castle(board, m, to, from, castleRookTo[to], castlingRookSquare(board, m));
  detail::removePiece(board, (m & movePromotion) ? movePromoted(m) : piece, to);
  if (m & moveEnPassant)
    detail::addPiece(board, moveCaptured(m), enPassantVictimSquare(m));
  else if (m & moveCapture)
    detail::addPiece(board, moveCaptured(m), to);
  detail::addPiece(board, piece, from);
  if (pieceType(piece) == King) board.kingSquare[moveColour(m)] = from;
}

namespace detail {
// Copies into the record after `old` the fields every move (the null move
// included) starts from: the evaluation's marks, piece counts, material and
// the lazy-exit permission; the caller updates them for its move.
[[gnu::always_inline]] inline void carryRecordFields(const Position& old, Position& next) {
  next.evalScale = old.evalScale;
  next.evalFlags = old.evalFlags;
  next.pieceCounts[0] = old.pieceCounts[0];
  next.pieceCounts[1] = old.pieceCounts[1];
  next.material[0] = old.material[0];
  next.material[1] = old.material[1];
  next.startNonPawnMaterial = old.startNonPawnMaterial;
  next.lazyEvalOk = old.lazyEvalOk;
}
}  // namespace detail

// Pushes the record that follows a move already played on the board with
// doMove, updating every incremental field.  `m` must not be 0.
inline void pushMoveRecord(Game& game, Move m) {
  Board& board = game.board;
  Position& old = *game.cur;
  const int us = old.sideToMove, them = us ^ 1;
  const int from = moveFrom(m), to = moveTo(m), piece = movePiece(m);
  Position& next = *++game.cur;

  next.sideToMove = them;
  detail::carryRecordFields(old, next);
  next.nullOnPath = old.nullOnPath;
  next.lastMove = m;
  next.nullCount = 0;
  next.inCheck = isAttacked(board, board.kingSquare[them], us);
  const uint8_t* kept = board.castling.keptRights;
  const int rights = old.castlingRights & kept[from] & kept[to];
  next.castlingRights = rights;
  next.rule50 = (isCaptureMove(m) || isPawnMove(m)) ? 0 : old.rule50 + 1;
  next.enPassant = (m & moveDoublePush) ? Bitboard(1) << (to + pawnPushDelta[them]) : 0;

  uint64_t pawnKey = old.pawnKey ^ sideKey;
  uint64_t key = old.boardKey ^ old.pawnKey;  // the non-pawn part
  if (old.enPassant) key ^= epKey[lowestSquare(old.enPassant) & 7];
  if (next.enPassant) key ^= epKey[to & 7];
  if (isPawnMove(m)) {
    pawnKey ^= pieceSquareKey[piece][from];
    if (m & movePromotion) {
      key ^= pieceSquareKey[movePromoted(m)][to];
      int promotedType = pieceType(movePromoted(m));
      next.pieceCounts[us] += onePiece(promotedType) - onePiece(Pawn);
      next.material[us] += pieceValue[promotedType] - pieceValue[Pawn];
    } else {
      pawnKey ^= pieceSquareKey[piece][to];
    }
  } else {
    key ^= pieceSquareKey[piece][from] ^ pieceSquareKey[piece][to];
  }
  if (m & (moveCapture | moveEnPassant)) {
    int captured = moveCaptured(m);
    int capturedType = pieceType(captured);
    if (capturedType == Pawn)
      pawnKey ^= pieceSquareKey[captured][(m & moveEnPassant) ? enPassantVictimSquare(m) : to];
    else
      key ^= pieceSquareKey[captured][to];
    if (capturedType != King) next.pieceCounts[them] -= onePiece(capturedType);
    next.material[them] -= pieceValue[capturedType];
  }
  if (rights != old.castlingRights) key ^= castleKey[old.castlingRights] ^ castleKey[rights];
  if (m & moveCastle) {
    int rook = pieceCode(Rook, us);
    key ^= pieceSquareKey[rook][castlingRookSquare(board, m)] ^ pieceSquareKey[rook][castleRookTo[to]];
  }
  next.pawnKey = pawnKey;
  next.boardKey = key ^ pawnKey;
}

// Plays a pseudo-legal move (0 = the null move) and returns true; a move that
// leaves the mover's king attacked is taken back and gives false.
inline bool makeMove(Game& game, Move m) {
  Position& old = *game.cur;
  if (m == 0) {
    Position& next = *++game.cur;
    next.sideToMove = old.sideToMove ^ 1;
    detail::carryRecordFields(old, next);
    next.nullOnPath = true;
    next.nullCount = old.nullCount + 1;
    next.lastMove = 0;
    next.inCheck = false;
    next.castlingRights = old.castlingRights;
    next.rule50 = 0;
    next.enPassant = 0;
    next.pawnKey = old.pawnKey ^ sideKey;
    next.boardKey = old.boardKey ^ sideKey;
    if (old.enPassant) next.boardKey ^= epKey[lowestSquare(old.enPassant) & 7];
    return true;
  }
  Board& board = game.board;
  doMove(board, m);
  if (!(m & moveCastle) && isAttacked(board, board.kingSquare[old.sideToMove], old.sideToMove ^ 1)) {
    undoMove(board, m);
    return false;
  }
  pushMoveRecord(game, m);
  return true;
}

// Plays a move known to be legal (generated with the legality filter), without
// testing the mover's king.
inline void makeLegalMove(Game& game, Move m) {
  doMove(game.board, m);
  pushMoveRecord(game, m);
}

inline void unmakeMove(Game& game) {
  if (game.cur->lastMove) undoMove(game.board, game.cur->lastMove);
  --game.cur;
}

// Coordinate notation (e2e4, e7e8q, castling as the king's move e1g1); the
// buffer holds at least 6 bytes.
char* moveToText(Move m, char* buffer);
// The same as the board's game writes it: in a Chess960 game castling is the
// king moving onto its own rook (e1h1, b1a1).
char* moveToText(Move m, char* buffer, const Board& board);
