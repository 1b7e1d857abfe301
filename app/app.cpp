#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/geometry.h"
#include "board/move.h"
#include "board/position.h"
#include "book/book.h"
#include "eval/eval.h"
#include "eval/pawntable.h"
#include "eval/see.h"
#include "movegen/movegen.h"
#include "platform/platform.h"
#include "search/helpers.h"
#include "search/search.h"
#include "search/tt.h"

App::App(const char* configPath, unsigned hashMb) : config_(configPath) {
  logger_.start(config_);
  // Without a configuration there is no log either: the note goes where a
  // person starting the program sees it.
  if (!config_.note().empty()) std::fprintf(stderr, "kestrel: %s\n", config_.note().c_str());
  initTables();
  game_ = std::make_unique<Game>();
  input_ = std::make_unique<InputPoller>(platform::InputReader::standardInput(), !platform::stdinIsTerminal(),
                                         logger_);
  protocol_ = std::make_unique<Protocol>(*this, *game_, *input_, logger_);
  book_ = std::make_unique<Book>();
  book_->openBook(config_, logger_);
  ownBook_ = Book::enabledIn(config_);
  bookPath_ = Book::pathIn(config_);
  protocol_->setBookDefaults(ownBook_, bookPath_);
  table_ = std::make_unique<TranspositionTable>();
  if (!table_->resize(hashMb)) {
    std::fprintf(stderr, "kestrel: cannot allocate the %u MB transposition table\n", hashMb);
    std::exit(allocationFailure);
  }
  pawnTable_ = std::make_unique<PawnStructureTable>();
  if (!pawnTable_->resize(8)) {
    std::fprintf(stderr, "kestrel: cannot allocate the 8 MB pawn structure table\n");
    std::exit(allocationFailure);
  }
  see_ = std::make_unique<See>(game_->board);
  eval_ = std::make_unique<Eval>(*game_, game_->board, *pawnTable_, *see_);
  search_ = std::make_unique<Search>(protocol_.get(), *game_, *eval_, *see_, *table_, false);
  helpers_ = std::make_unique<HelperThreads>(*table_, *pawnTable_);
}

App::~App() = default;

void App::newGame() {
  game_->readFen(startFen, uciCastling());
  search_->newGame();
  eval_->newGame();
  pawnTable_->clear();
  table_->clear();
}

int App::setPosition(const char* fen) { return readPosition(fen, uciCastling()); }

int App::readPosition(const char* fen, int castlingMode) {
  const int result = game_->readFen(fen, castlingMode);
  if (result != 0) game_->readFen(startFen, castlingMode);
  return result;
}

int App::uciCastling() const { return chess960_ ? castlingChess960 : castlingStandard; }

Move App::legalBookMove() {
  // The book holds standard chess only.
  if (chess960_ || game_->board.castling.chess960) return 0;
  if (!book_->isOpen() || !game_->hasRoomForMove()) return 0;
  char fen[128], text[8];
  game_->writeFen(fen);
  if (book_->findMove(Book::polyglotKey(fen), text) != 0) return 0;
  MoveEntry* e = parseMove(*game_->cur, text);
  if (e == nullptr) return 0;
  // A book entry that leaves the own king attacked is not a move.
  const Move m = e->move;
  if (!makeMove(*game_, m)) return 0;
  unmakeMove(*game_);
  return m;
}

bool App::probeBook() {
  const Move m = legalBookMove();
  if (m == 0) return false;
  game_->cur->pvLength = 1;
  search_->pvLines[0][0].move = m;
  return true;
}

void App::go(int wtime, int btime, int movestogo, int winc, int binc, int movetime) {
  Position& root = *game_->cur;
  root.pvLength = 0;
  if (!(protocol_->goFlags & (goDepth | goInfinite | goPonder | goNodes | goMate | goSearchMoves))) probeBook();
  if (root.pvLength == 0) {
    search_->clockStart = platform::tickCount();
    helpers_->start(threads_, *game_);
    search_->iterate(lessOverhead(wtime), lessOverhead(btime), movestogo, winc, binc, lessOverhead(movetime));
    helpers_->stop();
  }
  char best[8] = "0000", ponder[8];
  Move bestMove = 0;
  if (root.pvLength > 0) {
    bestMove = search_->pvLines[0][0].move;
  } else if (root.moveCount > 0) {
    // Stopped before the first move was searched: any legal move beats none.
    bestMove = root.moves[0].move;
  }
  if (bestMove) moveToText(bestMove, best, game_->board);
  const bool hasPonder = root.pvLength >= 2;
  if (hasPonder) moveToText(search_->pvLines[0][1].move, ponder, game_->board);
  protocol_->bestMove(best, hasPonder ? ponder : nullptr);
  if (bestMove && game_->hasRoomForMove()) makeMove(*game_, bestMove);
}

void App::ponderHit() {
  Search& s = *search_;
  if (protocol_->goFlags & goMoveTime) {
    s.startTime = platform::tickCount();
  } else if (s.remainingTime > 30000 || s.increment != 0) {
    const uint64_t spent = platform::tickCount() - s.startTime;
    const uint64_t longer = s.allottedTime + spent;
    const uint64_t cap = uint64_t(double(s.allottedTime) * 1.5);
    s.allottedTime = longer < cap ? longer : cap;
  }
}

void App::stop() { search_->stop(); }

int App::setOption(const char* name, const char* value) {
  if (setExtraOption(name, value)) return 0;
  if (value == nullptr) return 0;
  char line[64];
  if (equalsNoCase(name, "Hash")) {
    int32_t mb = readNumber(value);
    mb = mb < 8 ? 8 : mb > 1024 ? 1024 : mb;
    table_->resize(uint32_t(mb));  // on failure the previous table stays
    std::snprintf(line, sizeof line, "Hash table size set to %d Mb.", table_->sizeMb());
    logger_.writeLine(line);
  } else if (equalsNoCase(name, "Threads")) {
    int32_t n = readNumber(value);
    threads_ = n < 1 ? 1 : n > 4 ? 4 : n;
    helpers_->reserve(threads_);
    std::snprintf(line, sizeof line, "Number of threads is set to %d.", threads_);
    logger_.writeLine(line);
  } else if (equalsNoCase(name, "MultiPV")) {
    const int32_t k = readNumber(value);
    search_->multiPv = k < 1 ? 1 : k > Search::maxLines ? Search::maxLines : k;
  }
  return 0;
}

bool App::playMove(const char* text) {
  if (!game_->hasRoomForMove()) return false;
  MoveEntry* e = parseMove(*game_->cur, text);
  if (e == nullptr) return false;
  return makeMove(*game_, e->move);
}
