/*
 * Sets up, copies and prints the game state. Each history record points into its own game's board,
 * and the constructor and the copy both establish that link. Setting up a position starts by
 * emptying the board and the first record, then adds pieces one at a time, which builds up keys,
 * counts and material along the way.
 */
#include "board/position.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "board/keys.h"
#include "platform/platform.h"

const char* const startFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

void Board::clear() {
  for (auto& b : pieces) b = 0;
  occupied[White] = occupied[Black] = 0;
  occupiedAll = 0;
  for (auto& p : pieceOn) p = NoPiece;
  kingSquare[White] = kingSquare[Black] = 64;
  static constexpr Castling standard = castlingOf(standardCastlingKing, standardCastlingRook, false);
  castling = standard;
}

namespace {

// Both sides together: 2 * 1200 + 4 * (400 + 400 + 600) = 8000.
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
  // Slot 0 is a valid index, so the zero fill cannot stand for "no entry".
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
  startPly = source.startPly;
  // The position is carried over as an index, since the source's pointer refers to its own history
  // array.
  cur = history + source.curIndex();
  // The records up to the current one hold the game; the later ones are
  // working records that a search rewrites before it reads them, and the
  // current record's list is generated afresh by the search.
  for (int i = 0; i <= source.curIndex(); ++i) {
    std::memcpy(static_cast<void*>(&history[i]), &source.history[i], recordStateSize);
    // The raw copy brought over pointers into the source's board; they must be redirected to this
    // one.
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
  // A pawn goes into both keys, so boardKey ^ pawnKey leaves the non-pawn part that pushMoveRecord
  // relies on.
  if (type == Pawn) cur->pawnKey ^= pieceSquareKey[code][square];
  // A king would set bit 20, above the queens' field in bits 16-19.
  if (type != King) cur->pieceCounts[colour] += onePiece(type);
  cur->material[colour] += pieceValue[type];
}

void Game::startEmpty() {
  cur = history;
  startPly = 0;
  resetRecord(*cur);
  board.clear();
}

void printBoard(const Board& board) {
  // Indexed by piece code: 9, a black knight, gives 'n', and 6, an empty square, gives '.'.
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
