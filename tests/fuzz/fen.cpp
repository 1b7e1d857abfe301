// The FEN reader on arbitrary text, then legal moves chosen by the input's
// bytes made and taken back: every record and the board come back bit for bit,
// and every incremental field equals the one computed from the board.  Every
// position reached is evaluated and the exchanges of its moves weighed.  The
// FEN's castling is read in the mode its line's length selects (modulo 3:
// standard chess, X-FEN, Chess960), so Chess960 games are played as well;
// their castling moves are checked against the rules worked out afresh.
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

// The castling moves the rules allow in the current position, worked out
// from the pieces: for each right its king and rook on their squares, every
// square either crosses or lands on empty but for the two of them, the king
// not in check and no square it passes or lands on attacked, and the king
// not attacked once both have moved.
int castlingByTheRules(Game& game, Move* out) {
  Board& b = game.board;
  const Position& pos = *game.cur;
  const int us = pos.sideToMove;
  const int king = b.kingSquare[us];
  int count = 0;
  for (int wing = 0; wing < 2; ++wing) {
    const int index = 2 * us + wing;
    if (!(pos.castlingRights & (1 << index))) continue;
    const int rook = b.castling.rookSquare[index];
    check(b.pieceOn[king] == pieceCode(King, us) && b.pieceOn[rook] == pieceCode(Rook, us),
          "a right's king and rook stand on their squares");
    check(rankOf(king) == rankOf(rook) && rankOf(king) == 7 * us && (wing == 0) == (rook > king),
          "a right's rook is on the king's side of the back rank");
    const int kingTo = wing == 0 ? makeSquare(6, 7 * us) : makeSquare(2, 7 * us);
    const int rookTo = wing == 0 ? kingTo - 1 : kingTo + 1;
    bool allowed = !pos.inCheck;
    auto span = [](int a, int c, auto&& visit) {
      for (int s = a < c ? a : c; s <= (a < c ? c : a); ++s) visit(s);
    };
    span(king, kingTo, [&](int s) { allowed &= s == king || s == rook || b.pieceOn[s] == NoPiece; });
    span(rook, rookTo, [&](int s) { allowed &= s == king || s == rook || b.pieceOn[s] == NoPiece; });
    span(king, kingTo, [&](int s) { allowed &= s == king || !isAttacked(b, s, us ^ 1); });
    if (!allowed) continue;
    const Move m = makeMoveWord(king, kingTo, moveCastle, pieceCode(King, us));
    doMove(b, m);
    allowed = !isAttacked(b, kingTo, us ^ 1) && b.pieceOn[rookTo] == pieceCode(Rook, us);
    undoMove(b, m);
    if (allowed) out[count++] = m;
  }
  return count;
}

// The legal list, and the same moves found by filtering the pseudo-legal list
// through makeMove; its castling moves are those of the rules.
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

  generateLegal(pos);
  const int count = pos.moveCount;
  check(count == pseudoLegal, "legal list equals the pseudo-legal moves makeMove accepts");
  Move castling[2];
  const int castlingCount = castlingByTheRules(game, castling);
  int castlingSeen = 0;
  for (int i = 0; i < count; ++i) {
    out[i] = pos.moves[i].move;
    bool found = false;
    for (int j = 0; j < pseudoLegal && !found; ++j) found = accepted[j] == out[i];
    check(found, "every legal move is an accepted pseudo-legal move");
    if (!(out[i] & moveCastle)) continue;
    check(castlingSeen < castlingCount && out[i] == castling[castlingSeen], "castling as the rules allow it");
    ++castlingSeen;
  }
  check(castlingSeen == castlingCount, "every castling move the rules allow");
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

// The castling two boards allow with the rights `rights`: the same for each
// right (the squares of rights already lost may differ).
bool sameCastling(const Castling& a, const Castling& b, int rights) {
  if (a.chess960 != b.chess960) return false;
  for (int s = 0; s < 64; ++s)
    if ((a.keptRights[s] & rights) != (b.keptRights[s] & rights)) return false;
  for (int i = 0; i < 4; ++i)
    if ((rights & (1 << i)) && (a.rookSquare[i] != b.rookSquare[i] || a.mustBeEmpty[i] != b.mustBeEmpty[i] ||
                                a.kingPath[i] != b.kingPath[i]))
      return false;
  return true;
}

// The FEN the game writes reads back into the same board and keys (castling
// letters read as X-FEN, which is what is written; a Chess960 game's as
// Chess960).
void checkFenRoundTrip(const Game& game) {
  char fen[128];
  game.writeFen(fen);
  Game& copy = copyGame();
  check(copy.readFen(fen, game.board.castling.chess960 ? castlingChess960 : castlingXfen) == 0,
        "a written FEN reads back");
  check(std::memcmp(&copy.board, &game.board, offsetof(Board, castling)) == 0, "a written FEN gives the same board");
  check(sameCastling(copy.board.castling, game.board.castling, game.cur->castlingRights),
        "a written FEN gives the same castling");
  const Position &a = *copy.cur, &b = *game.cur;
  check(a.sideToMove == b.sideToMove && a.castlingRights == b.castlingRights && a.enPassant == b.enPassant,
        "a written FEN gives the same side, rights and en-passant square");
  check(a.boardKey == b.boardKey && a.pawnKey == b.pawnKey, "a written FEN gives the same keys");
  // The clocks, while they stay below the largest number the reader takes.
  if (b.rule50 < fenNumberLimit && game.moveNumber() < fenNumberLimit)
    check(a.rule50 == b.rule50 && copy.moveNumber() == game.moveNumber(), "a written FEN gives the same clocks");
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
  static constexpr int modes[3] = {castlingStandard, castlingXfen, castlingChess960};
  if (game.readFen(fen, modes[fenLength % 3]) != 0) return 0;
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
