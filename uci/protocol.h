#pragma once
// The UCI protocol: the controller's interface, the input poll and the
// protocol that reads commands and prints the search's lines.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "board/position.h"
#include "board/types.h"
#include "platform/platform.h"
#include "search/limits.h"
#include "search/reporter.h"
#include "util/text.h"

class Logger;
class UciOptions;
struct Game;

// The operations through which the protocol and the console drive the engine.
class ProtocolListener {
 public:
  virtual void newGame() = 0;
  virtual int setPosition(const char* fen) = 0;
  // Runs a search within the limits and answers with "bestmove" through the
  // protocol.
  virtual void go(const SearchLimits& limits) = 0;
  virtual void ponderHit() = 0;
  // "go perft <depth>": the leaf counts below each legal move, printed
  // through the protocol; "stop" ends it early.
  virtual void perft(int depth) = 0;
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
  // The most tokens a line holds: one-character words between single spaces
  // (16383 characters give 8192 of them).
  static constexpr int tokenCapacity = lineCapacity / 2;

  InputPoller(platform::InputReader& reader, Logger& log);

  // Reads and logs one line (cut to 16383 characters); the process ends with
  // status 1 when the input ends.
  void readLine(char* buffer);
  // Never waits: takes and logs one line once all of it has arrived; a line
  // still arriving stays with the reader for a later poll.
  platform::InputReader::Poll pollLine(char* buffer);

 private:
  platform::InputReader& reader_;
  Logger& log_;
};

// The UCI protocol: reads the commands, and is the main search's reporter
// (it prints the search's lines and polls the input while it runs).
class Protocol final : public SearchReporter {
 public:
  // Once the kept lines reach this many bytes (a newline each), the poll
  // leaves further input unread until the search is over and the kept lines
  // are handled.
  static constexpr size_t defaultKeptLimit = size_t(4) << 20;

  // "uci" declares the options of `options`; the lines kept during a search
  // are bounded by `keptLimit` bytes.
  Protocol(ProtocolListener& listener, Game& game, InputPoller& input, Logger& log, const UciOptions& options,
           size_t keptLimit = defaultKeptLimit);

  // Handles one UCI line split into tokens by splitTokens: 1 after "quit" (or
  // a "go" during which "quit" arrived), -1 without tokens, 0 otherwise.  The
  // value of "setoption" is taken from the line as it was written (the tokens
  // after "value" are joined back).
  int handleCommand(char** tokens, int count);
  // Runs a search within `limits` through the listener (the "go" command and
  // the console's searches); an infinite or pondering search answers only
  // once "stop" or "ponderhit" has arrived.
  void go(const SearchLimits& limits);

  // The reporter's operations.  The poll reads the lines waiting during a
  // search until one that ends or changes it ("stop", "ponderhit", "quit").
  void pollInput() override;
  void bestMove(const char* best, const char* ponder) override;
  void currentMove(Move move, int number) override;
  void info(const SearchInfo& info) override;
  void infoPv(const SearchInfo& info, int line, int score, const char* pv) override;
  // An "info string" line: a note to the interface.
  void infoString(const char* text);
  // Prints a line and logs it with ">".
  void print(const char* text);

  // Lines the poll read during a search that are handled once it is over, in
  // order (already logged).
  bool takePendingLine(std::string& line);
  bool hasPendingLines() const { return pendingAt_ < pending_.size(); }
  // True once "quit" arrived during a search: the search ends, and the
  // program ends after its "bestmove" line and the lines kept before the
  // "quit"; no input after it is read, and a search started by a kept line
  // ends at once.
  bool quitRequested() const { return quitRequested_; }
  // A command loop starts with no "quit" read.
  void clearQuit() { quitRequested_ = false; }

 private:
  friend struct ProtocolProbe;  // the tests' view of the inner parts

  // The bytes of the lines kept and not yet taken.
  size_t keptBytes() const { return pending_.size() - pendingAt_; }

  void position(char** tokens, int count);
  void goCommand(char** tokens, int count);
  int goExtra(int flag, char** tokens, int count, int at);
  void setOption(char** tokens, int count);
  // The limits of the last "go"; its depth stays for a "depth" without a value.
  SearchLimits go_;
  // An infinite or pondering search runs (or has answered but not printed its
  // move) and waits for "stop" or "ponderhit".
  bool awaitingStop_ = false;

  ProtocolListener& listener_;
  InputPoller& input_;
  Logger& log_;
  Game& game_;
  const UciOptions& options_;
  std::string pending_;    // the kept lines, each ended by a newline
  size_t pendingAt_ = 0;   // where the first one not yet taken starts
  const size_t keptLimit_;  // the bytes of the kept lines at which the poll stops reading
  bool quitRequested_ = false;
};
