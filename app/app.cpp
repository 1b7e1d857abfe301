#include "app/app.h"

#include <cstring>
#include <string>

#include "board/geometry.h"
#include "board/move.h"
#include "board/position.h"
#include "book/book.h"
#include "movegen/movegen.h"
#include "platform/platform.h"

App::App(const char* configPath) : config_(configPath) {
  logger_.start(config_);
  initTables();
  game_ = std::make_unique<Game>();
  input_ = std::make_unique<InputPoller>(platform::InputReader::standardInput(), !platform::stdinIsTerminal(),
                                         logger_);
  protocol_ = std::make_unique<Protocol>(*this, *game_, *input_, logger_);
  book_ = std::make_unique<Book>();
  book_->openBook(config_, logger_);
}

App::~App() = default;

void App::newGame() { game_->readFen(startFen); }

int App::setPosition(const char* fen) {
  int result = game_->readFen(fen);
  if (result != 0) game_->readFen(startFen);
  return result;
}

void App::go(int, int, int, int, int, int) {}

void App::ponderHit() {}

void App::stop() {}

int App::setOption(const char*, const char*) { return 0; }

bool App::playMove(const char* text) {
  if (!game_->hasRoomForMove()) return false;
  MoveEntry* e = parseMove(*game_->cur, text);
  if (e == nullptr) return false;
  return makeMove(*game_, e->move);
}
