#pragma once
// The engine controller: owns every engine object and answers the protocol's
// and the console's requests.
#include <memory>

#include "app/config.h"
#include "app/logger.h"
#include "uci/protocol.h"

struct Game;
class Book;

class App : public ProtocolListener {
 public:
  // Builds the engine objects in start-up order; the configuration file is
  // read from `configPath`.
  explicit App(const char* configPath);
  ~App() override;

  void newGame() override;
  int setPosition(const char* fen) override;
  void go(int wtime, int btime, int movestogo, int winc, int binc, int movetime) override;
  void ponderHit() override;
  void stop() override;
  int setOption(const char* name, const char* value) override;
  bool playMove(const char* text) override;

  // The command loop: console lines until the first "uci" line, then UCI.
  // Returns the exit status (0 after "x" or "quit").
  int run();

  Game& game() { return *game_; }
  Protocol& protocol() { return *protocol_; }
  Logger& logger() { return logger_; }
  Book& book() { return *book_; }
  int threads() const { return threads_; }

 private:
  void prepareConsoleList();
  void consoleCommand(char** tokens, int count);

  Logger logger_;
  Config config_;
  std::unique_ptr<Game> game_;
  std::unique_ptr<InputPoller> input_;
  std::unique_ptr<Protocol> protocol_;
  std::unique_ptr<Book> book_;
  int threads_ = 1;
};
