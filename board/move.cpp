/*
 * Spells a move word as coordinate text; the board-aware overload reuses the plain one, then
 * patches the destination.
 */
#include "board/move.h"

char* moveToText(Move m, char* buffer) {
  static const char promotionLetters[] = " nbrqk";
  int from = moveFrom(m), to = moveTo(m);
  char* out = buffer;
  *out++ = char('a' + fileOf(from));
  *out++ = char('1' + rankOf(from));
  *out++ = char('a' + fileOf(to));
  *out++ = char('1' + rankOf(to));
  // Indexed by piece type: queen, 4, gives 'q'.
  if (m & movePromotion) *out++ = promotionLetters[pieceType(movePromoted(m))];
  *out = 0;
  return buffer;
}

char* moveToText(Move m, char* buffer, const Board& board) {
  moveToText(m, buffer);
  if ((m & moveCastle) && board.castling.chess960) {
    const int rook = castlingRookSquare(board, m);
    // Castling text has no promotion letter, so overwriting these two characters leaves the
    // terminator at buffer[4] valid.
    buffer[2] = char('a' + fileOf(rook));
    buffer[3] = char('1' + rankOf(rook));
  }
  return buffer;
}
