// Reading and writing positions as FEN text.
//
// FEN's six fields: placement, side to move, castling rights, en-passant
// target, the halfmove clock (the fifty-move counter) and the move number.
// The two clocks may be missing, or be something other than a number (as in
// EPD records): they then read as 0 and 1.  Each field's reader advances the
// text pointer past its field.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board/geometry.h"
#include "board/keys.h"
#include "board/magic.h"
#include "board/position.h"

namespace {

// The piece type a FEN letter names (either case), -1 for any other character.
int pieceTypeOfLetter(char c) {
  switch (c | 0x20) {
    case 'p': return Pawn;
    case 'n': return Knight;
    case 'b': return Bishop;
    case 'r': return Rook;
    case 'q': return Queen;
    case 'k': return King;
    default: return -1;
  }
}

// Field 1: puts the pieces of the placement on the game's empty board; returns
// 0, fenRankTooLong, fenRankShort, fenBadLetter or fenPieceBeyondRank.  Stops
// after the eighth file of the first rank or at the end of the text.
int readPlacement(Game& game, const char*& c) {
  int rank = 7, file = 1;
  while (*c && !(rank == 0 && file == 9)) {
    const char ch = *c;
    if (ch >= '0' && ch <= '9') {
      file += ch - '0';
      if (file > 9) return fenRankTooLong;
    } else if (ch == '/') {
      if (file != 9) return fenRankShort;
      --rank;
      file = 1;
    } else {
      const int type = pieceTypeOfLetter(ch);
      if (type < 0) return fenBadLetter;
      if (file > 8) return fenPieceBeyondRank;
      game.putPiece(type, (ch >= 'a') ? Black : White, makeSquare(file - 1, rank));
      ++file;
    }
    ++c;
  }
  return 0;
}

// Field 2, with the space before it: White or Black, -1 when the text does not
// read " w" or " b".
int readSideToMove(const char*& c) {
  if (*c != ' ') return -1;
  ++c;
  const int side = *c == 'w' ? White : *c == 'b' ? Black : -1;
  if (side >= 0) ++c;
  return side;
}

// The castling field as read: its letters in order, each once, before the
// board says which rights they give.  A colour has at most ten letters (K, Q
// and the eight files).
struct CastlingField {
  char letters[20];
  int count = 0;
};

// True for a letter of the castling field: K, Q and the file letters A-H for
// White, k, q and a-h for Black.
bool isCastlingLetter(char c) {
  const char lower = char(c | 0x20);
  return (lower >= 'a' && lower <= 'h') || lower == 'k' || lower == 'q';
}

// Field 3, with the space before it: "-", or castling letters in any order.
// A letter given again is read once; which letters give rights is for the
// board to say.  Reading stops at the first character that is no castling
// letter.  False when no field reads.
bool readCastling(const char*& c, CastlingField& field) {
  if (*c != ' ') return false;
  ++c;
  if (*c == '-') {
    ++c;
    return true;
  }
  const char* first = c;
  for (; isCastlingLetter(*c); ++c)
    if (std::memchr(field.letters, *c, size_t(field.count)) == nullptr) field.letters[field.count++] = *c;
  return c != first;
}

// Field 4, with the space before it: sets `square` to the en-passant target
// on the third or sixth rank, or -1 for "-"; false when it does not read.
bool readEnPassant(const char*& c, int& square) {
  if (*c != ' ') return false;
  ++c;
  square = -1;
  if (*c == '-') {
    ++c;
    return true;
  }
  if (*c >= 'a' && *c <= 'h' && (c[1] == '3' || c[1] == '6')) {
    square = makeSquare(*c - 'a', c[1] - '1');
    c += 2;
    return true;
  }
  return false;
}

// Field 5 or 6, with the space before it: a whole number (held at
// fenNumberLimit), or -1 when the field is missing or no number (anything but
// digits up to the next space or the end).  The pointer moves past a number
// only.
int readClockField(const char*& c) {
  if (*c != ' ') return -1;
  const char* digit = c + 1;
  if (*digit < '0' || *digit > '9') return -1;
  int value = 0;
  for (; *digit >= '0' && *digit <= '9'; ++digit) value = std::min(value * 10 + (*digit - '0'), fenNumberLimit);
  if (*digit != ' ' && *digit != 0) return -1;
  c = digit;
  return value;
}

// True when a colour has piece counts a game can have: one king, at most 8
// pawns, at most 16 pieces, and no more promoted pieces than missing pawns.
// This keeps the 4-bit counts and the move lists within their bounds.
bool countsPlayable(const Board& board, int colour) {
  const Bitboard* p = board.pieces + 8 * colour;
  if (countSquares(p[King]) != 1) return false;
  const int pawns = countSquares(p[Pawn]);
  if (pawns > 8 || countSquares(board.occupied[colour]) > 16) return false;
  auto extra = [](int count, int normal) { return count > normal ? count - normal : 0; };
  const int promoted = extra(countSquares(p[Knight]), 2) + extra(countSquares(p[Bishop]), 2) +
                       extra(countSquares(p[Rook]), 2) + extra(countSquares(p[Queen]), 1);
  return promoted <= 8 - pawns;
}

// The rook square a castling letter names for `colour`, whose king stands on
// its back rank on `king`; -1 when the placement contradicts the letter (no
// such rook, or the king not where standard chess needs it).
int rookTheLetterNames(const Board& board, char letter, int colour, int king, int mode) {
  const int rank = 7 * colour, rook = pieceCode(Rook, colour);
  auto rookOn = [&](int file) { return board.pieceOn[makeSquare(file, rank)] == rook; };
  const char lower = char(letter | 0x20);
  if (lower == 'k' || lower == 'q') {
    const bool kingside = lower == 'k';
    if (mode == castlingStandard) {
      const int corner = kingside ? 7 : 0;
      return king == kingHome[colour] && rookOn(corner) ? makeSquare(corner, rank) : -1;
    }
    // The outermost rook on that side of the king.
    const int step = kingside ? -1 : 1;
    for (int file = kingside ? 7 : 0; file != fileOf(king); file += step)
      if (rookOn(file)) return makeSquare(file, rank);
    return -1;
  }
  const int file = lower - 'a';
  return file != fileOf(king) && rookOn(file) ? makeSquare(file, rank) : -1;
}

// Sets up the board's castling from the letters read and returns the rights
// they give.  A letter whose king or rook is not where it says gives nothing;
// of two letters for the same right the first counts (so that a colour's
// letters beyond its two rights give nothing either).
int castlingTheBoardAllows(Board& board, const CastlingField& field, int mode) {
  int kings[4], rooks[4];
  for (int i = 0; i < 4; ++i) {
    kings[i] = standardCastlingKing[i];
    rooks[i] = standardCastlingRook[i];
  }
  int rights = 0;
  bool chess960 = mode == castlingChess960;
  for (int i = 0; i < field.count; ++i) {
    const char letter = field.letters[i];
    const int colour = letter >= 'a' ? Black : White;
    const int king = board.kingSquare[colour];
    if (rankOf(king) != 7 * colour) continue;
    const int rook = rookTheLetterNames(board, letter, colour, king, mode);
    if (rook < 0) continue;
    const int index = 2 * colour + (rook < king);
    if (rights & (1 << index)) continue;
    rights |= 1 << index;
    kings[index] = king;
    rooks[index] = rook;
    const bool byFile = (letter | 0x20) != 'k' && (letter | 0x20) != 'q';
    chess960 |= byFile || king != standardCastlingKing[index] || rook != standardCastlingRook[index];
  }
  board.castling = castlingOf(kings, rooks, chess960);
  return rights;
}

// The en-passant target kept of `square` (-1 for none) with `us` to move: it
// must lie on our sixth rank, with the square behind it (where the pawn
// started) empty and the pushed pawn in front; -1 otherwise.
int enPassantTheBoardAllows(const Board& board, int us, int square) {
  if (square < 0) return -1;
  auto holds = [&](int s, int code) { return board.pieceOn[s] == code; };
  const int front = square - pawnPushDelta[us];
  const int behind = square + pawnPushDelta[us];
  const bool rightRank = rankOf(square) == (us == White ? 5 : 2);
  if (!rightRank || !holds(square, NoPiece) || !holds(behind, NoPiece) || !holds(front, pieceCode(Pawn, us ^ 1)))
    return -1;
  return square;
}

}  // namespace

// Reads the fields, then refuses what the engine's fixed bounds cannot hold and
// drops castling rights and en-passant targets the pieces contradict.
int Game::readFen(const char* text, int castlingMode) {
  startEmpty();
  Position& pos = *cur;
  const char* c = text;
  if (const int fault = readPlacement(*this, c)) return fault;
  const int us = readSideToMove(c);
  if (us < 0) return fenBadSide;
  pos.sideToMove = us;
  CastlingField written;
  if (!readCastling(c, written)) return fenBadCastling;
  int epSquare;
  if (!readEnPassant(c, epSquare)) return fenBadEnPassant;
  // The move number counts only after a halfmove clock; 0 (as some programs
  // write it) reads as 1.
  const int clock = readClockField(c);
  const int moveNumber = clock >= 0 ? readClockField(c) : -1;

  const int them = us ^ 1;
  if (!countsPlayable(board, White) || !countsPlayable(board, Black)) return fenUnsupported;
  if (isAttacked(board, board.kingSquare[them], us)) return fenUnsupported;
  const int rights = castlingTheBoardAllows(board, written, castlingMode);
  epSquare = enPassantTheBoardAllows(board, us, epSquare);

  pos.castlingRights = rights;
  pos.enPassant = epSquare >= 0 ? Bitboard(1) << epSquare : 0;
  pos.rule50 = clock >= 0 ? clock : 0;
  startPly = 2 * (moveNumber >= 1 ? moveNumber - 1 : 0) + us;
  if (us == Black) {
    pos.boardKey ^= sideKey;
    pos.pawnKey ^= sideKey;
  }
  pos.boardKey ^= castleKey[rights];
  if (epSquare >= 0) pos.boardKey ^= epKey[epSquare & 7];
  pos.inCheck = isAttacked(board, board.kingSquare[us], them);
  return 0;
}

namespace {

// The letter of castling right `index`: K, Q, k or q when its rook is the
// outermost one on that side of the king (which every reader takes the letter
// to mean), otherwise the rook's file (Shredder-FEN).
char castlingLetter(const Board& board, int index) {
  const int colour = index >> 1, rook = board.castling.rookSquare[index];
  const bool kingside = (index & 1) == 0;
  const Bitboard backRank = Bitboard(0xFF) << (56 * colour);
  const Bitboard beyond = kingside ? ~((Bitboard(2) << rook) - 1) : (Bitboard(1) << rook) - 1;
  const bool outermost = !(board.pieces[pieceCode(Rook, colour)] & backRank & beyond);
  const char letter = outermost ? (kingside ? 'K' : 'Q') : char('A' + fileOf(rook));
  return colour == White ? letter : char(letter | 0x20);
}

}  // namespace

// Writes all six fields; the move number counts on from the one read.
void Game::writeFen(char* buffer) const {
  static const char letters[] = "PNBRQK  pnbrqk";
  char* out = buffer;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      int code = board.pieceOn[makeSquare(file, rank)];
      if (code == NoPiece) {
        ++empty;
        continue;
      }
      if (empty) *out++ = char('0' + empty);
      empty = 0;
      *out++ = letters[code];
    }
    if (empty) *out++ = char('0' + empty);
    if (rank) *out++ = '/';
  }
  const Position& pos = *cur;
  out += std::sprintf(out, " %c ", pos.sideToMove == White ? 'w' : 'b');
  if (pos.castlingRights == 0) *out++ = '-';
  for (int index = 0; index < 4; ++index)
    if (pos.castlingRights & (1 << index)) *out++ = castlingLetter(board, index);
  *out++ = ' ';
  if (pos.enPassant) {
    int s = lowestSquare(pos.enPassant);
    out += std::sprintf(out, "%c%d ", 'a' + fileOf(s), rankOf(s) + 1);
  } else {
    *out++ = '-';
    *out++ = ' ';
  }
  std::sprintf(out, "%d %d", pos.rule50, moveNumber());
}
