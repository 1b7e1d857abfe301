#pragma once
// The UCI protocol: the controller's interface, the input poll and the
// protocol that reads commands and prints the search's lines.
#include <cstdint>
#include <deque>
#include <string>

#include "board/types.h"

class Logger;
struct Game;
namespace platform {
class InputReader;
}

// The operations through which the protocol and the console drive the engine.
class ProtocolListener {
 public:
  virtual void newGame() = 0;
  virtual int setPosition(const char* fen) = 0;
  virtual void go(int wtime, int btime, int movestogo, int winc, int binc, int movetime) = 0;
  virtual void ponderHit() = 0;
  virtual void stop() = 0;
  virtual int setOption(const char* name, const char* value) = 0;
  virtual ~ProtocolListener() = default;
  virtual bool playMove(const char* text) = 0;
};

// Reads standard input lines for the command loop and, without blocking, for
// a running search.
class InputPoller {
 public:
  static constexpr int lineCapacity = 16384;  // a line keeps at most 16383 characters

  InputPoller(platform::InputReader& reader, bool isPipe, Logger& log);

  // True when a line can be read without waiting for the user to type it.
  bool lineWaiting();
  // Reads and logs one line (cut to 16383 characters); the process ends with
  // status 1 when the input ends.
  void readLine(char* buffer);

  bool isPipe() const { return isPipe_; }

 private:
  platform::InputReader& reader_;
  bool isPipe_;
  Logger& log_;
};

// "go" flags.
constexpr int goMoveTime = 1;
constexpr int goDepth = 2;
constexpr int goInfinite = 4;
constexpr int goPonder = 8;

class Protocol {
 public:
  Protocol(ProtocolListener& listener, Game& game, InputPoller& input, Logger& log);
  virtual ~Protocol() = default;

  // Handles one UCI line split into tokens: 1 after "quit" (or a "go" during
  // which "quit" arrived), -1 without tokens, 0 otherwise.
  virtual int handleCommand(char** tokens, int count);
  // Reads at most one waiting line during a search and acts on it.
  virtual void pollInput();
  virtual void bestMove(const char* best, const char* ponder);
  virtual void currentMove(Move move, int number);
  virtual void info(int depth, int seldepth, uint64_t nodes, uint64_t nps, uint64_t time, int hashfull);
  virtual void infoPv(int depth, int seldepth, uint64_t nodes, uint64_t nps, uint64_t time, int hashfull, int score,
                      const char* pv);

  // Lines the poll read during a search that are handled once it is over, in
  // order (already logged).
  bool takePendingLine(std::string& line);
  // True once "quit" arrived during a search: the program ends after its
  // "bestmove" line.
  bool quitRequested() const { return quitRequested_; }

  int goFlags = 0;
  int depthLimit = 0;

 private:
  void print(const char* text);  // prints a line and logs it with ">"
  void position(char** tokens, int count);
  void goCommand(char** tokens, int count);
  void setOption(char** tokens, int count);

  ProtocolListener& listener_;
  InputPoller& input_;
  Logger& log_;
  Game& game_;
  std::deque<std::string> pending_;
  bool quitRequested_ = false;
};

// Reads a decimal number as strtol does (optional sign and digits, 0 when
// there are none), held within the 32-bit range.
int32_t readNumber(const char* text);

// Text helpers shared by the command loop and the protocol.
bool equalsNoCase(const char* a, const char* b);
// Removes trailing, then leading space, tab, carriage return and newline.
char* trimLine(char* line);
// Splits at single spaces into at most maxTokens tokens (pointers into line,
// which is modified); runs of spaces give no empty tokens.
int splitTokens(char* line, char** tokens, int maxTokens);
