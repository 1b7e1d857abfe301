// The move-text parser on arbitrary text in a fixed set of positions: a text
// it accepts names a generated move whose own text it is, and playing the
// move through the controller's path leaves a consistent game.
#include <cstdlib>
#include <cstring>

#include "board/geometry.h"
#include "board/move.h"
#include "board/position.h"
#include "fuzz_support.h"
#include "movegen/movegen.h"

namespace {

using fuzz::check;

// Castling both ways, en passant, promotions with and without capture, check.
const char* const positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq a3 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "r3k3/1P6/8/8/8/8/6p1/4K2R w Kq - 0 1",
    "4k3/8/8/8/8/8/8/4K2R w K - 0 1",
    "8/8/8/2k5/8/8/3q4/K7 w - - 0 1",
    // Chess960: castling king onto rook, with the king one file or two and
    // more from its destination, or already on it.
    "4k3/8/8/8/8/8/8/RK5R w HA - 0 1",
    "r5kr/8/8/8/8/8/8/R5KR b HAha - 0 1",
    "2rk3r/8/8/8/8/8/8/2RK3R w HChc - 0 1",
    "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1",
};
constexpr int positionCount = int(sizeof positions / sizeof positions[0]);

Game& game() {
  static auto* g = [] {
    initTables();
    return new Game();
  }();
  return *g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 64) return 0;
  char text[64];
  std::memcpy(text, data + 1, size - 1);
  text[size - 1] = 0;

  Game& g = game();
  check(g.readFen(positions[data[0] % positionCount]) == 0, "the fixed position reads");
  Position& pos = *g.cur;
  const Board boardBefore = g.board;
  const uint64_t keyBefore = pos.boardKey;

  MoveEntry* e = parseMove(pos, text);
  check(std::memcmp(&boardBefore, &g.board, sizeof boardBefore) == 0, "parsing leaves the board alone");
  if (e == nullptr) return 0;
  check(e >= pos.moves && e < pos.moves + pos.moveCount, "the entry lies in the position's list");
  const Move m = e->move;

  // The accepted text starts with the move's own text; a promotion's letter
  // is the text's last character (in either case).  Chess960 castling is
  // also read as the king's move to its destination two files or more away.
  char own[8];
  moveToText(m, own, g.board);
  const bool toDestination = (m & moveCastle) && g.board.castling.chess960 && text[2] == 'a' + fileOf(moveTo(m)) &&
                             text[3] == '1' + rankOf(moveTo(m)) && std::abs(text[2] - text[0]) >= 2;
  check(std::strncmp(own, text, 4) == 0 || (std::strncmp(own, text, 2) == 0 && toDestination),
        "the move's squares are the text's");
  const size_t length = std::strlen(text);
  if (m & movePromotion) check((text[length - 1] | 0x20) == own[4], "the promotion letter is the text's last");

  // Its own text names the same move.
  MoveEntry* again = parseMove(pos, own);
  check(again != nullptr && again->move == m, "a move's own text names it");

  // Played and taken back as the controller does.
  if (makeMove(g, m)) {
    check(g.cur->boardKey == computeKey(g), "the key after the move equals the computed key");
    unmakeMove(g);
  }
  check(std::memcmp(&boardBefore, &g.board, sizeof boardBefore) == 0, "take-back restores the board");
  check(g.cur->boardKey == keyBefore, "take-back restores the key");
  return 0;
}
