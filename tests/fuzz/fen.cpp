// The FEN reader on arbitrary text, then legal moves chosen by the input's
// bytes made and taken back: every record and the board come back bit for bit,
// and every incremental field equals the one computed from the board.  Every
// position reached is evaluated and the exchanges of its moves weighed.
#include <cstddef>
#include <cstring>
#include <memory>

#include "board/geometry.h"
#include "board/move.h"
#include "board/position.h"
#include "eval/eval.h"
#include "eval/pawntable.h"
#include "eval/see.h"
#include "fuzz_support.h"
#include "movegen/movegen.h"

namespace {

using fuzz::check;

// The part of a record that make and unmake keep (the search's scratch and
// the move list follow it).
constexpr size_t stateSize = offsetof(Position, ttCutoffOk);

struct Snapshot {
  Board board;
  unsigned char record[stateSize];

  void take(const Game& game) {
    board = game.board;
    std::memcpy(record, game.cur, stateSize);
  }
  bool matches(const Game& game) const {
    return std::memcmp(&board, &game.board, sizeof board) == 0 && std::memcmp(record, game.cur, stateSize) == 0;
  }
};

uint64_t pawnKeyOf(const Game& game) {
  uint64_t key = game.cur->sideToMove == Black ? sideKey : 0;
  for (int colour = White; colour <= Black; ++colour)
    for (Bitboard b = game.board.pieces[pieceCode(Pawn, colour)]; b; b &= b - 1)
      key ^= pieceSquareKey[pieceCode(Pawn, colour)][lowestSquare(b)];
  return key;
}

// Every incremental field of the board and the current record against the
// pieces on the board.
void checkConsistent(const Game& game) {
  const Board& b = game.board;
  const Position& pos = *game.cur;
  Bitboard byColour[2] = {0, 0};
  for (int code = 0; code < 16; ++code) {
    if (pieceType(code) > King) {
      check(b.pieces[code] == 0, "no pieces under unused codes");
      continue;
    }
    check((byColour[pieceColour(code)] & b.pieces[code]) == 0, "one piece a square");
    byColour[pieceColour(code)] |= b.pieces[code];
    for (Bitboard s = b.pieces[code]; s; s &= s - 1) check(b.pieceOn[lowestSquare(s)] == code, "square list");
  }
  check(b.occupied[White] == byColour[White] && b.occupied[Black] == byColour[Black], "colour sets");
  check(b.occupiedAll == (byColour[White] | byColour[Black]), "occupied set");
  for (int s = 0; s < 64; ++s)
    check((b.pieceOn[s] == NoPiece) == !((b.occupiedAll >> s) & 1), "empty squares");
  for (int colour = White; colour <= Black; ++colour) {
    const Bitboard king = b.pieces[pieceCode(King, colour)];
    check(countSquares(king) == 1 && b.kingSquare[colour] == lowestSquare(king), "king square");
    uint32_t counts = 0;
    int material = 0;
    for (int type = Pawn; type < King; ++type) {
      const int n = countSquares(b.pieces[pieceCode(type, colour)]);
      counts += uint32_t(n) << (4 * type);
      material += n * pieceValue[type];
    }
    check(pos.pieceCounts[colour] == counts, "piece counts");
    check(pos.material[colour] == material, "material");
  }
  check(pos.boardKey == computeKey(game), "incremental key equals the computed key");
  check(pos.pawnKey == pawnKeyOf(game), "incremental pawn key equals the computed one");
  const int us = pos.sideToMove;
  check(pos.inCheck == isAttacked(b, b.kingSquare[us], us ^ 1), "check flag");
  check(!isAttacked(b, b.kingSquare[us ^ 1], us), "the side that moved is not in check");
}

// The legal list, and the same moves found by filtering the pseudo-legal list
// through makeMove.
int legalMoves(Game& game, Move* out) {
  Position& pos = *game.cur;
  startGeneration(pos, nullptr, 0, genPseudoLegal, stagesAll);
  generateAll(pos);
  Move pseudo[maxMoves];
  int pseudoLegal = 0;
  const int pseudoCount = pos.moveCount;
  check(pseudoCount <= maxMoves, "pseudo-legal list within bounds");
  for (int i = 0; i < pseudoCount; ++i) pseudo[i] = pos.moves[i].move;
  Move accepted[maxMoves];
  for (int i = 0; i < pseudoCount; ++i) {
    if (makeMove(game, pseudo[i])) {
      unmakeMove(game);
      accepted[pseudoLegal++] = pseudo[i];
    }
  }

  startGeneration(pos, nullptr, 0, genLegal, stagesAll);
  pos.pinned = computePinned(pos);
  generateAll(pos);
  const int count = pos.moveCount;
  check(count == pseudoLegal, "legal list equals the pseudo-legal moves makeMove accepts");
  for (int i = 0; i < count; ++i) {
    out[i] = pos.moves[i].move;
    bool found = false;
    for (int j = 0; j < pseudoLegal && !found; ++j) found = accepted[j] == out[i];
    check(found, "every legal move is an accepted pseudo-legal move");
  }
  return count;
}

Game& mainGame() {
  static auto* game = [] {
    initTables();
    return new Game();
  }();
  return *game;
}

// The evaluation and the exchange evaluation of the game's positions.
struct Scoring {
  PawnStructureTable pawnTable{1};
  See see{mainGame().board};
  Eval eval{mainGame(), mainGame().board, pawnTable, see};
};

Scoring& scoring() {
  static auto* s = new Scoring();
  return *s;
}

// Evaluates the current position and the exchanges of its legal moves: no
// finding, and the board comes back unchanged.
void score(Game& game, const Move* moves, int count) {
  Scoring& s = scoring();
  const Board before = game.board;
  const int value = s.eval.evaluate(-100000, 100000);
  check(value > -100000 && value < 100000, "an evaluation within the window");
  for (int i = 0; i < count; ++i) {
    const int exchange = s.see.see(moves[i]);
    check(exchange != See::illegalMove, "a legal move is no illegal exchange");
  }
  check(std::memcmp(&before, &game.board, sizeof before) == 0, "scoring leaves the board alone");
}

Game& copyGame() {
  static auto* game = new Game();
  return *game;
}

// The FEN the game writes reads back into the same board and keys.
void checkFenRoundTrip(const Game& game) {
  char fen[128];
  game.writeFen(fen);
  Game& copy = copyGame();
  check(copy.readFen(fen) == 0, "a written FEN reads back");
  check(std::memcmp(&copy.board, &game.board, sizeof copy.board) == 0, "a written FEN gives the same board");
  const Position &a = *copy.cur, &b = *game.cur;
  check(a.sideToMove == b.sideToMove && a.castlingRights == b.castlingRights && a.enPassant == b.enPassant,
        "a written FEN gives the same side, rights and en-passant square");
  check(a.boardKey == b.boardKey && a.pawnKey == b.pawnKey, "a written FEN gives the same keys");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The FEN is the text up to the first newline; the bytes after it choose moves.
  size_t fenLength = 0;
  while (fenLength < size && data[fenLength] != '\n') ++fenLength;
  if (fenLength > 200) return 0;
  char fen[201];
  std::memcpy(fen, data, fenLength);
  fen[fenLength] = 0;

  Game& game = mainGame();
  if (game.readFen(fen) != 0) return 0;
  checkConsistent(game);
  checkFenRoundTrip(game);

  constexpr int maxPlies = 200;
  static Snapshot before[maxPlies];
  int plies = 0;
  for (size_t i = fenLength + 1; i < size && plies < maxPlies; ++i) {
    const uint8_t choice = data[i];
    if (choice == 0xff && plies > 0) {
      // Take one back.
      unmakeMove(game);
      --plies;
      check(before[plies].matches(game), "take-back restores the board and the record");
      continue;
    }
    Move moves[maxMoves];
    const int count = legalMoves(game, moves);
    if (count == 0) break;
    score(game, moves, count);
    before[plies].take(game);
    if (!game.hasRoomForMove()) break;
    check(makeMove(game, moves[choice % count]), "a legal move is accepted");
    ++plies;
    checkConsistent(game);
    if (choice & 0x80) checkFenRoundTrip(game);
  }
  checkFenRoundTrip(game);
  while (plies > 0) {
    unmakeMove(game);
    --plies;
    check(before[plies].matches(game), "take-back restores the board and the record");
  }
  return 0;
}
