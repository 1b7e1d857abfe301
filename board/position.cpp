#include "board/position.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "board/geometry.h"
#include "board/keys.h"
#include "board/magic.h"
#include "platform/platform.h"

const char* const startFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

void Board::clear() {
  for (auto& b : pieces) b = 0;
  occupied[White] = occupied[Black] = 0;
  occupiedAll = 0;
  for (auto& p : pieceOn) p = NoPiece;
  kingSquare[White] = kingSquare[Black] = 64;
}

namespace {

constexpr int startNonPawn = 2 * pieceValue[Queen] + 4 * (pieceValue[Knight] + pieceValue[Bishop] + pieceValue[Rook]);

void resetRecord(Position& p) {
  p.inCheck = false;
  p.rule50 = 0;
  p.pawnKey = 0;
  p.boardKey = 0;
  p.pieceCounts[White] = p.pieceCounts[Black] = 0;
  p.material[White] = p.material[Black] = 0;
  p.nullOnPath = false;
  p.nullCount = 0;
  p.ttEntry = -1;
  p.lastMove = 0;
  p.lazyEvalOk = false;
}

}  // namespace

// A record's state up to its move list; the list itself is only read after
// the generator has filled it.
constexpr size_t recordStateSize = offsetof(Position, moves);

Game::Game() {
  board.clear();
  for (Position& p : history) {
    std::memset(static_cast<void*>(&p), 0, recordStateSize);
    resetRecord(p);
    p.startNonPawnMaterial = startNonPawn;
    p.board = &board;
    p.genPieces = board.pieces;
    p.genOccupied = board.occupied;
  }
  cur = history;
}

void Game::copyFrom(const Game& source) {
  board = source.board;
  cur = history + source.curIndex();
  // The records up to the current one hold the game; the later ones are
  // working records that a search rewrites before it reads them, and the
  // current record's list is generated afresh by the search.
  for (int i = 0; i <= source.curIndex(); ++i) {
    std::memcpy(static_cast<void*>(&history[i]), &source.history[i], recordStateSize);
    history[i].board = &board;
    history[i].genPieces = board.pieces;
    history[i].genOccupied = board.occupied;
  }
}

void Game::putPiece(int type, int colour, int square) {
  int code = pieceCode(type, colour);
  Bitboard m = Bitboard(1) << square;
  board.pieces[code] |= m;
  board.occupied[colour] |= m;
  board.occupiedAll |= m;
  board.pieceOn[square] = code;
  if (type == King) board.kingSquare[colour] = square;
  cur->boardKey ^= pieceSquareKey[code][square];
  if (type == Pawn) cur->pawnKey ^= pieceSquareKey[code][square];
  if (type != King) cur->pieceCounts[colour] += 1u << (4 * type);
  cur->material[colour] += pieceValue[type];
}

namespace {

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

// The piece counts a colour can have in a game: one king, at most 8 pawns, at
// most 16 pieces, and no more promoted pieces than missing pawns.  This keeps
// the 4-bit counts and the move lists within their bounds.
bool countsPlayable(const Board& board, int colour) {
  const Bitboard* p = board.pieces + 8 * colour;
  if (countSquares(p[King]) != 1) return false;
  int pawns = countSquares(p[Pawn]);
  if (pawns > 8 || countSquares(board.occupied[colour]) > 16) return false;
  auto extra = [](int count, int normal) { return count > normal ? count - normal : 0; };
  int promoted = extra(countSquares(p[Knight]), 2) + extra(countSquares(p[Bishop]), 2) +
                 extra(countSquares(p[Rook]), 2) + extra(countSquares(p[Queen]), 1);
  return promoted <= 8 - pawns;
}

}  // namespace

int Game::readFen(const char* text) {
  cur = history;
  Position& pos = *cur;
  resetRecord(pos);
  board.clear();

  const char* c = text;
  int rank = 7, file = 1;
  while (*c && !(rank == 0 && file == 9)) {
    char ch = *c;
    if (ch >= '0' && ch <= '9') {
      file += ch - '0';
      if (file > 9) return 1;
    } else if (ch == '/') {
      if (file != 9) return 2;
      --rank;
      file = 1;
    } else {
      int type = pieceTypeOfLetter(ch);
      if (type < 0) return 3;
      if (file > 8) return fenPieceBeyondRank;
      putPiece(type, (ch >= 'a') ? Black : White, makeSquare(file - 1, rank));
      ++file;
    }
    ++c;
  }

  if (*c != ' ') return 4;
  ++c;
  if (*c == 'w')
    pos.sideToMove = White;
  else if (*c == 'b')
    pos.sideToMove = Black;
  else
    return 4;
  ++c;
  if (*c != ' ') return 5;
  ++c;

  int rights = 0;
  if (*c == '-') {
    ++c;
  } else {
    static const char letters[] = "KQkq";
    int next = 0;
    bool any = false;
    while (next < 4) {
      const char* found = std::strchr(letters + next, *c);
      if (*c == 0 || found == nullptr) break;
      int index = int(found - letters);
      rights |= 1 << index;
      next = index + 1;
      any = true;
      ++c;
    }
    if (!any) return 5;
  }
  if (*c != ' ') return 6;
  ++c;

  int epSquare = -1;
  if (*c == '-') {
    ++c;
  } else if (*c >= 'a' && *c <= 'h' && (c[1] == '3' || c[1] == '6')) {
    epSquare = makeSquare(*c - 'a', c[1] - '1');
    c += 2;
  } else {
    return 6;
  }

  // Refuse what the engine's fixed bounds cannot hold, then drop castling rights
  // and en-passant squares that the pieces on the board contradict.
  if (!countsPlayable(board, White) || !countsPlayable(board, Black)) return fenUnsupported;
  int us = pos.sideToMove, them = us ^ 1;
  if (isAttacked(board, board.kingSquare[them], us)) return fenUnsupported;

  auto holds = [&](int square, int code) { return board.pieceOn[square] == code; };
  if (!(holds(E1, pieceCode(King, White)) && holds(H1, pieceCode(Rook, White)))) rights &= ~WhiteKingside;
  if (!(holds(E1, pieceCode(King, White)) && holds(A1, pieceCode(Rook, White)))) rights &= ~WhiteQueenside;
  if (!(holds(E8, pieceCode(King, Black)) && holds(H8, pieceCode(Rook, Black)))) rights &= ~BlackKingside;
  if (!(holds(E8, pieceCode(King, Black)) && holds(A8, pieceCode(Rook, Black)))) rights &= ~BlackQueenside;
  if (epSquare >= 0) {
    // The target must lie on the side to move's sixth rank, with the square
    // behind it (where the pawn started) empty and the pushed pawn in front.
    int front = epSquare - pawnPushDelta[us];
    int behind = epSquare + pawnPushDelta[us];
    bool rightRank = rankOf(epSquare) == (us == White ? 5 : 2);
    if (!rightRank || !holds(epSquare, NoPiece) || !holds(behind, NoPiece) || !holds(front, pieceCode(Pawn, them)))
      epSquare = -1;
  }

  pos.castlingRights = rights;
  pos.enPassant = epSquare >= 0 ? Bitboard(1) << epSquare : 0;
  pos.rule50 = 0;
  if (pos.sideToMove == Black) {
    pos.boardKey ^= sideKey;
    pos.pawnKey ^= sideKey;
  }
  pos.boardKey ^= castleKey[rights];
  if (epSquare >= 0) pos.boardKey ^= epKey[epSquare & 7];
  pos.inCheck = isAttacked(board, board.kingSquare[us], them);
  return 0;
}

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

void printBoard(const Board& board) {
  static const char letters[] = "PNBRQK. pnbrqk. ";
  platform::printOut("\n");
  for (int rank = 7; rank >= 0; --rank) {
    char line[64];
    char* out = line + std::sprintf(line, "%d  ", rank + 1);
    for (int file = 0; file < 8; ++file) {
      *out++ = letters[board.pieceOn[makeSquare(file, rank)]];
      *out++ = ' ';
    }
    *out++ = '\n';
    *out = 0;
    platform::printOut("%s", line);
  }
  platform::printOut("   a b c d e f g h\n");
}
