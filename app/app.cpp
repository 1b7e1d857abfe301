#include "app/app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "board/geometry.h"
#include "board/move.h"
#include "board/position.h"
#include "book/book.h"
#include "eval/eval.h"
#include "eval/pawntable.h"
#include "eval/see.h"
#include "movegen/movegen.h"
#include "nnue/network.h"
#include "platform/platform.h"
#include "search/helpers.h"
#include "search/search.h"
#include "search/tt.h"
#include "tablebase/tablebase.h"
#include "tools/perft.h"
#include "uci/options.h"
#include "util/text.h"

App::App(const char* configPath, unsigned hashMb) : config_(configPath) {
  logger_.start(config_);
  // Without a configuration there is no log either: the note goes where a
  // person starting the program sees it.
  if (!config_.note().empty()) std::fprintf(stderr, "kestrel: %s\n", config_.note().c_str());
  initTables();
  table_ = std::make_unique<TranspositionTable>();
  pawnTable_ = std::make_unique<PawnStructureTable>();
  if (!main_.makeGame()) throw std::bad_alloc();
  Game& game = *main_.game;
  input_ = std::make_unique<InputPoller>(platform::InputReader::standardInput(), logger_);
  protocol_ = std::make_unique<Protocol>(*this, game, *input_, logger_, options_);
  book_ = std::make_unique<Book>();
  book_->openBook(config_, logger_);
  ownBook_ = Book::enabledIn(config_);
  bookPath_ = Book::pathIn(config_);
  syzygyPath_ = config_.getString("Osprey", "syzygy-path", "");
  if (!syzygyPath_.empty()) loadTablebases(syzygyPath_);
  // A machine that cannot give the table its size gets a smaller one.  The
  // Threads option is not set yet: the pages are touched by as many threads
  // as the processor runs at once, up to eight.
  const int touching = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  unsigned mb = hashMb;
  while (!table_->resize(mb, touching)) {
    if (mb <= 1) {
      std::fprintf(stderr, "kestrel: cannot allocate the %u MB transposition table\n", hashMb);
      std::exit(allocationFailure);
    }
    mb /= 2;
  }
  if (mb != hashMb) {
    char line[96];
    std::snprintf(line, sizeof line, "Hash table size set to %d Mb: the system cannot give %u.", table_->sizeMb(),
                  hashMb);
    logger_.writeLine(line);
  }
  if (!pawnTable_->resize(8)) {
    std::fprintf(stderr, "kestrel: cannot allocate the 8 MB pawn structure table\n");
    std::exit(allocationFailure);
  }
  if (!main_.makeSearch(*table_, *pawnTable_, Search::mainSearch)) throw std::bad_alloc();
  useBuiltInNetwork();
  helpers_ = std::make_unique<HelperThreads>(*table_, *pawnTable_);
  makeOptions();
  // Every run plays its own games, and two engines started at once apart.
  strengthRandom_.seed(platform::tickCount() ^ uint64_t(reinterpret_cast<uintptr_t>(this)));
}

App::~App() = default;

int App::run() {
  static char buffer[InputPoller::lineCapacity];
  static char* tokens[InputPoller::tokenCapacity];  // every token the line can hold
  std::string kept;
  bool consoleMode = true;
  bool quit = false;
  protocol_->clearQuit();
  // Lines kept during a search came before any "quit" that ended it: they
  // are handled before the program ends, and no line after them is read.
  while (!quit || protocol_->hasPendingLines()) {
    prepareConsoleList();
    if (protocol_->takePendingLine(kept)) {
      // A line the search's input poll read (and logged) while it ran.
      std::snprintf(buffer, sizeof buffer, "%s", kept.c_str());
    } else {
      input_->readLine(buffer);
    }
    char* line = trimLine(buffer);
    const int count = splitTokens(line, tokens, InputPoller::tokenCapacity);
    if (count > 0) {
      if (!consoleMode || equalsNoCase(tokens[0], "uci")) {
        consoleMode = false;
        if (protocol_->handleCommand(tokens, count) != 0) quit = true;
      } else if (equalsNoCase(tokens[0], "x")) {
        quit = true;
      } else {
        consoleCommand(tokens, count);
      }
    }
    // A "quit" that a search read ends the program, whatever line is
    // handled after it.
    if (protocol_->quitRequested()) quit = true;
  }
  return 0;
}

void App::newGame() {
  main_.game->readFen(startFen, uciCastling());
  pawnTable_->clear();
  table_->clear(threads_);
}

int App::setPosition(const char* fen) { return readPosition(fen, uciCastling()); }

int App::readPosition(const char* fen, int castlingMode) {
  Game& game = *main_.game;
  const int result = game.readFen(fen, castlingMode);
  if (result != 0) game.readFen(startFen, castlingMode);
  return result;
}

int App::uciCastling() const { return chess960_ ? castlingChess960 : castlingStandard; }

Move App::legalBookMove() {
  Game& game = *main_.game;
  // The book holds standard chess only.
  if (chess960_ || game.board.castling.chess960) return 0;
  if (!book_->isOpen() || !game.hasRoomForMove()) return 0;
  char fen[128], text[8];
  game.writeFen(fen);
  if (book_->findMove(Book::polyglotKey(fen), text) != 0) return 0;
  MoveEntry* e = parseMove(*game.cur, text);
  if (e == nullptr) return 0;
  // A book entry that leaves the own king attacked is not a move.
  const Move m = e->move;
  if (!makeMove(game, m)) return 0;
  unmakeMove(game);
  return m;
}

void App::go(const SearchLimits& given) {
  Game& game = *main_.game;
  // The book answers a search with a clock or a fixed time per move alone.
  constexpr int bookless = goDepth | goInfinite | goPonder | goNodes | goMate | goSearchMoves;
  Move best = given.has(bookless) ? 0 : legalBookMove();
  Move ponder = 0;
  if (best == 0) {
    SearchLimits limits = given;
    limits.wtime = lessOverhead(limits.wtime);
    limits.btime = lessOverhead(limits.btime);
    limits.movetime = lessOverhead(limits.movetime);
    limits.multiPv = multiPv_;
    limits.showWdl = showWdl_;
    limits.network = searchNetwork();
    tablebase::RootRanking ranking;
    const bool ranked = useTablebases(limits, ranking);
    limits.strength = strength::levelFor(playingElo());
    limits.strengthSeed = strengthRandom_.next();
    limits.startTime = platform::tickCount();
    helpers_->start(threads_, game, *main_.search, limits);
    const SearchResult& result = main_.search->iterate(limits, protocol_.get(), ranked ? &ranking : nullptr);
    helpers_->stop();
    best = result.best;
    ponder = result.ponder();
  }
  char bestText[8] = "0000", ponderText[8];
  if (best) moveToText(best, bestText, game.board);
  if (ponder) moveToText(ponder, ponderText, game.board);
  protocol_->bestMove(bestText, ponder ? ponderText : nullptr);
  // The game stays as the interface set it: a "go" again, or a "go perft",
  // without a "position" before it is about the same position.
  lastBest_ = best;
}

void App::ponderHit() { main_.search->ponderHit(); }

void App::stop() {
  stopped_ = true;
  main_.search->stop();
}

void App::perft(int depth) {
  // The records a count needs are those a search keeps free.
  if (depth > Game::searchReserve) depth = Game::searchReserve;
  stopped_ = false;
  char line[64];
  const uint64_t total = Perft(*main_.game).divideEach(
      depth,
      [&](const char* move, uint64_t leaves) {
        std::snprintf(line, sizeof line, "%s: %llu", move, (unsigned long long)leaves);
        protocol_->print(line);
      },
      [this] {
        protocol_->pollInput();
        return !stopped_;
      });
  protocol_->print("");
  std::snprintf(line, sizeof line, "Nodes searched: %llu", (unsigned long long)total);
  protocol_->print(line);
}

bool App::playMove(const char* text) {
  Game& game = *main_.game;
  if (!game.hasRoomForMove()) return false;
  MoveEntry* e = parseMove(*game.cur, text);
  if (e == nullptr) return false;
  return makeMove(game, e->move);
}
