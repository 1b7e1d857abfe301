#include "board/move.h"

char* moveToText(Move m, char* buffer) {
  static const char promotionLetters[] = " nbrqk";
  int from = moveFrom(m), to = moveTo(m);
  char* out = buffer;
  *out++ = char('a' + fileOf(from));
  *out++ = char('1' + rankOf(from));
  *out++ = char('a' + fileOf(to));
  *out++ = char('1' + rankOf(to));
  if (m & movePromotion) *out++ = promotionLetters[pieceType(movePromoted(m))];
  *out = 0;
  return buffer;
}
