#pragma once
// The UCI protocol: the controller's interface, the input poll and the
// protocol that reads commands and prints the search's lines.
#include <cstdint>
#include <string>

#include "board/position.h"
#include "board/types.h"
#include "uci/text.h"

#include "platform/platform.h"

class Logger;
struct Game;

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

  // Reads and logs one line (cut to 16383 characters); the process ends with
  // status 1 when the input ends.
  void readLine(char* buffer);
  // Never waits: takes and logs one line once all of it has arrived; a line
  // still arriving stays with the reader for a later poll.
  platform::InputReader::Poll pollLine(char* buffer);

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
// The limits a "go" may add to the clock and the depth; the values they
// carry are the protocol's go extras below.
constexpr int goNodes = 16;        // "nodes": a node count
constexpr int goMate = 32;         // "mate": a mate in so many moves
constexpr int goSearchMoves = 64;  // "searchmoves": the root moves to consider

class Protocol {
 public:
  Protocol(ProtocolListener& listener, Game& game, InputPoller& input, Logger& log);
  virtual ~Protocol() = default;

  // Handles one UCI line split into tokens: 1 after "quit" (or a "go" during
  // which "quit" arrived), -1 without tokens, 0 otherwise.
  virtual int handleCommand(char** tokens, int count);
  // Reads every line waiting during a search and acts on each.
  virtual void pollInput();
  virtual void bestMove(const char* best, const char* ponder);
  virtual void currentMove(Move move, int number);
  virtual void info(int depth, int seldepth, uint64_t nodes, uint64_t nps, uint64_t time, int hashfull);
  virtual void infoPv(int depth, int seldepth, uint64_t nodes, uint64_t nps, uint64_t time, int hashfull, int score,
                      const char* pv);
  // The same for line `line` (from 1) of a search that reports several lines;
  // line 0 is infoPv's line.
  virtual void infoPvLine(int depth, int seldepth, int line, uint64_t nodes, uint64_t nps, uint64_t time,
                          int hashfull, int score, const char* pv);

  // Lines the poll read during a search that are handled once it is over, in
  // order (already logged).
  bool takePendingLine(std::string& line);
  bool hasPendingLines() const { return pendingAt_ < pending_.size(); }
  // The bytes of the lines kept (a newline each).  Once they reach the
  // limit, the poll leaves further input unread until the search is over
  // and the kept lines are handled.
  size_t keptBytes() const { return pending_.size() - pendingAt_; }
  static constexpr size_t defaultKeptLimit = size_t(4) << 20;
  void setKeptLimit(size_t bytes) { keptLimit_ = bytes; }
  // True once "quit" arrived during a search: the search ends, and the
  // program ends after its "bestmove" line and the lines kept before the
  // "quit"; no input after it is read, and a search started by a kept line
  // ends at once.
  bool quitRequested() const { return quitRequested_; }
  // A command loop starts with no "quit" read.
  void clearQuit() { quitRequested_ = false; }

  // The defaults that "uci" declares for the options "OwnBook" and
  // "BookFile", which come from the configuration file.
  void setBookDefaults(bool ownBook, const std::string& bookFile);

  int goFlags = 0;
  int depthLimit = 0;

  // The go extras of the last "go", each in force while its goFlags bit is set.
  uint64_t nodeLimit = 0;  // goNodes: nodes, at least 1
  int mateLimit = 0;       // goMate: moves, at least 1
  int searchMoveCount = 0;  // goSearchMoves: the moves named that the position has (pseudo-legal)
  Move searchMoves[maxMoves];

 private:
  void print(const char* text);  // prints a line and logs it with ">"
  void position(char** tokens, int count);
  void goCommand(char** tokens, int count);
  int goExtra(char** tokens, int count, int at);
  void setOption(char** tokens, int count);

  ProtocolListener& listener_;
  InputPoller& input_;
  Logger& log_;
  Game& game_;
  std::string pending_;    // the kept lines, each ended by a newline
  size_t pendingAt_ = 0;   // where the first one not yet taken starts
  size_t keptLimit_ = defaultKeptLimit;
  std::string bookOptions_;  // set by setBookDefaults
  bool quitRequested_ = false;
};
