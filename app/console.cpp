// The console commands a person types before "uci".
#include <cstring>
#include <string>

#include "app/app.h"
#include "board/keys.h"
#include "board/move.h"
#include "board/position.h"
#include "book/book.h"
#include "eval/eval.h"
#include "eval/see.h"
#include "movegen/movegen.h"
#include "platform/platform.h"
#include "tools/perft.h"
#include "tools/ttd.h"
#include "util/text.h"

// Carries out what a person types before the first "uci". App::run() calls prepareConsoleList()
// before it takes each line, so the current position holds its pseudo-legal moves when
// consoleCommand() handles the words. The first word is compared with the command names without
// regard to case, and a word that matches none is tried as a move on the game that the searches
// also use.
void App::prepareConsoleList() {
  Position& pos = *main_.game->cur;
  startGeneration(pos, nullptr, 0, genPseudoLegal, stagesAll);
  generateAll(pos);
}

void App::consoleCommand(char** tokens, int count) {
  const char* command = tokens[0];
  auto is = [command](const char* name) { return equalsNoCase(command, name); };
  Game& game = *main_.game;
  if (is("d")) {
    printBoard(game.board);
    platform::printOut("\n");
    // The first key is computed from the game at this moment, the second is the one the position
    // carries, so a difference shows that the carried key has drifted.
    platform::printOut("board key calculated  : %llu\n", (unsigned long long)computeKey(game));
    platform::printOut("board key incremental : %llu\n", (unsigned long long)game.cur->boardKey);
    platform::printOut("pawn structure key    : %llu\n", (unsigned long long)game.cur->pawnKey);
  } else if (is("m")) {
    listMoves(*game.cur);
  } else if (is("perft")) {
    Perft(game).perftTable();
  } else if (is("timetodepth") || is("ttd")) {
    TimeToDepth(*main_.search, *protocol_, *this).run();
  } else if (is("divide")) {
    Perft(game).divide();
  } else if (is("t")) {
    // At index 0 there is no earlier position to go back to.
    if (game.curIndex() > 0) unmakeMove(game);
  } else if (is("go") || is("analyse") || is("a")) {
    // Five seconds, or until "stop".
    SearchLimits limits;
    // App::go() lets the book answer a fixed time per move but not an infinite search, so "go" may
    // reply at once with a book move while "analyse" searches.
    limits.flags = is("go") ? goMoveTime : goInfinite;
    limits.movetime = 5000;
    protocol_->go(limits);
    // The console's game follows the engine's moves, so that a person can
    // answer by typing a move.
    if (lastBest_ && game.hasRoomForMove()) makeMove(game, lastBest_);
  } else if (is("eval") || is("e")) {
    platform::printOut("eval->evaluate() returns %d cp\n", main_.eval->evaluate(-100000, 100000));
    printNetworkEval();
  } else if (is("new")) {
    newGame();
  } else if (is("fen")) {
    if (count == 1) {
      char fen[128];
      game.writeFen(fen);
      platform::printOut("%s\n", fen);
    } else if (count >= 7) {
      // The command word and the six FEN fields make seven tokens; later tokens are ignored, and
      // with two to six tokens the position stays as it is.
      char fen[128];
      // A FEN whose castling is Chess960's makes a Chess960 game.
      if (joinTokens(tokens + 1, 6, fen, sizeof fen)) readPosition(fen, chess960_ ? castlingChess960 : castlingXfen);
    }
  } else if (is("book")) {
    char text[8];
    const Move m = legalBookMove();
    if (m != 0)
      platform::printOut("%s\n", moveToText(m, text));
    else
      platform::printOut("no book move\n");
  } else if (is("tb")) {
    printTablebase();
  } else if (is("setoption")) {
    // As in UCI: "setoption name Use NNUE value true".
    protocol_->handleCommand(tokens, count);
  } else if (is("see")) {
    if (count < 2) return;
    MoveEntry* e = parseMove(*game.cur, tokens[1]);
    if (e != nullptr) platform::printOut("SEE score for %s is %d\n", tokens[1], main_.see->see(e->move));
  } else if (!playMove(command)) {
    // Also reached when the text names a move that leaves the king attacked, or when the game has
    // no room for another move.
    platform::printOut("Input is not a move or a command\n");
  }
}
