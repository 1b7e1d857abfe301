// Reading and writing positions as FEN text.
//
// Of FEN's six fields the reader takes the first four (placement, side to
// move, castling rights, en-passant target); the halfmove clock and the move
// number are not read: a position set up from text starts its game with the
// clock at 0.  Each field's reader advances the text pointer past its field.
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

// Field 3, with the space before it: the castling rights ("-", or letters of
// "KQkq" in that order), -1 when it does not read.
int readCastling(const char*& c) {
  if (*c != ' ') return -1;
  ++c;
  if (*c == '-') {
    ++c;
    return 0;
  }
  static const char letters[] = "KQkq";
  int rights = 0, next = 0;
  bool any = false;
  while (next < 4) {
    const char* found = std::strchr(letters + next, *c);
    if (*c == 0 || found == nullptr) break;
    const int index = int(found - letters);
    rights |= 1 << index;
    next = index + 1;
    any = true;
    ++c;
  }
  return any ? rights : -1;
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

// The castling rights kept of `rights`: those whose king and rook still stand
// on their home squares.
int rightsTheBoardAllows(const Board& board, int rights) {
  auto holds = [&](int square, int code) { return board.pieceOn[square] == code; };
  if (!(holds(E1, pieceCode(King, White)) && holds(H1, pieceCode(Rook, White)))) rights &= ~WhiteKingside;
  if (!(holds(E1, pieceCode(King, White)) && holds(A1, pieceCode(Rook, White)))) rights &= ~WhiteQueenside;
  if (!(holds(E8, pieceCode(King, Black)) && holds(H8, pieceCode(Rook, Black)))) rights &= ~BlackKingside;
  if (!(holds(E8, pieceCode(King, Black)) && holds(A8, pieceCode(Rook, Black)))) rights &= ~BlackQueenside;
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
int Game::readFen(const char* text) {
  startEmpty();
  Position& pos = *cur;
  const char* c = text;
  if (const int fault = readPlacement(*this, c)) return fault;
  const int us = readSideToMove(c);
  if (us < 0) return fenBadSide;
  pos.sideToMove = us;
  const int written = readCastling(c);
  if (written < 0) return fenBadCastling;
  int epSquare;
  if (!readEnPassant(c, epSquare)) return fenBadEnPassant;

  const int them = us ^ 1;
  if (!countsPlayable(board, White) || !countsPlayable(board, Black)) return fenUnsupported;
  if (isAttacked(board, board.kingSquare[them], us)) return fenUnsupported;
  const int rights = rightsTheBoardAllows(board, written);
  epSquare = enPassantTheBoardAllows(board, us, epSquare);

  pos.castlingRights = rights;
  pos.enPassant = epSquare >= 0 ? Bitboard(1) << epSquare : 0;
  pos.rule50 = 0;
  if (us == Black) {
    pos.boardKey ^= sideKey;
    pos.pawnKey ^= sideKey;
  }
  pos.boardKey ^= castleKey[rights];
  if (epSquare >= 0) pos.boardKey ^= epKey[epSquare & 7];
  pos.inCheck = isAttacked(board, board.kingSquare[us], them);
  return 0;
}

// Writes all six fields; the move number comes from the record's index.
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
  if (pos.castlingRights == 0) {
    *out++ = '-';
  } else {
    if (pos.castlingRights & WhiteKingside) *out++ = 'K';
    if (pos.castlingRights & WhiteQueenside) *out++ = 'Q';
    if (pos.castlingRights & BlackKingside) *out++ = 'k';
    if (pos.castlingRights & BlackQueenside) *out++ = 'q';
  }
  *out++ = ' ';
  if (pos.enPassant) {
    int s = lowestSquare(pos.enPassant);
    out += std::sprintf(out, "%c%d ", 'a' + fileOf(s), rankOf(s) + 1);
  } else {
    *out++ = '-';
    *out++ = ' ';
  }
  std::sprintf(out, "%d %d", pos.rule50, curIndex() / 2 + 1);
}
