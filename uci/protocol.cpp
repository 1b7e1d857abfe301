#include "uci/protocol.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/logger.h"
#include "board/move.h"
#include "board/position.h"
#include "movegen/movegen.h"
#include "platform/platform.h"

// ---- text helpers -------------------------------------------------------------

bool equalsNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

static bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char* trimLine(char* line) {
  size_t n = std::strlen(line);
  while (n > 0 && isTrimmed(line[n - 1])) line[--n] = 0;
  while (*line && isTrimmed(*line)) ++line;
  return line;
}

int splitTokens(char* line, char** tokens, int maxTokens) {
  int count = 0;
  char* p = line;
  while (*p && count < maxTokens) {
    while (*p == ' ') ++p;
    if (!*p) break;
    tokens[count++] = p;
    while (*p && *p != ' ') ++p;
    if (*p) *p++ = 0;
  }
  return count;
}

int32_t readNumber(const char* text) {
  errno = 0;
  long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32_t(value);
}

// ---- input ------------------------------------------------------------------------

InputPoller::InputPoller(platform::InputReader& reader, bool isPipe, Logger& log)
    : reader_(reader), isPipe_(isPipe), log_(log) {}

bool InputPoller::lineWaiting() { return reader_.lineWaiting(); }

void InputPoller::readLine(char* buffer) {
  if (!reader_.readLine(buffer, lineCapacity)) std::_Exit(1);
  if (log_.hasFile()) log_.writePrefixed('<', buffer);
}

// ---- protocol ----------------------------------------------------------------------

Protocol::Protocol(ProtocolListener& listener, Game& game, InputPoller& input, Logger& log)
    : listener_(listener), input_(input), log_(log), game_(game) {}

void Protocol::print(const char* text) {
  platform::printOut("%s\n", text);
  log_.writePrefixed('>', text);
}

int Protocol::handleCommand(char** tokens, int count) {
  if (count < 1) return -1;
  const char* command = tokens[0];
  if (equalsNoCase(command, "uci")) {
    print("id name Osprey 3.25\nid author Tarnwick\n"
          "option name Hash type spin default 256 min 8 max 1024\n"
          "option name Ponder type check default true\n"
          "option name Threads type spin default 1 min 1 max 4\nuciok");
  } else if (equalsNoCase(command, "isready")) {
    platform::printOut("readyok\n");
  } else if (equalsNoCase(command, "ucinewgame")) {
    listener_.newGame();
    platform::printOut("readyok\n");
  } else if (equalsNoCase(command, "position")) {
    position(tokens, count);
  } else if (equalsNoCase(command, "go")) {
    goCommand(tokens, count);
    if (quitRequested_) return 1;
  } else if (equalsNoCase(command, "setoption")) {
    setOption(tokens, count);
  } else if (equalsNoCase(command, "quit")) {
    return 1;
  }
  return 0;
}

void Protocol::position(char** tokens, int count) {
  if (count < 2) return;
  char fen[128];
  int movesAt;
  if (equalsNoCase(tokens[1], "startpos")) {
    std::snprintf(fen, sizeof fen, "%s", startFen);
    movesAt = 2;
  } else if (equalsNoCase(tokens[1], "fen")) {
    if (count < 8) return;
    size_t length = 0;
    for (int i = 2; i < 8; ++i) length += std::strlen(tokens[i]) + 1;
    if (length + 1 > sizeof fen) return;
    fen[0] = 0;
    for (int i = 2; i < 8; ++i) {
      std::strcat(fen, tokens[i]);
      std::strcat(fen, " ");
    }
    movesAt = 8;
  } else {
    return;
  }
  listener_.setPosition(fen);
  if (movesAt + 1 < count && equalsNoCase(tokens[movesAt], "moves")) {
    for (int i = movesAt + 1; i < count; ++i) {
      if (!game_.hasRoomForMove()) return;
      MoveEntry* e = parseMove(*game_.cur, tokens[i]);
      if (e == nullptr) return;
      makeMove(game_, e->move);
    }
  }
}

void Protocol::goCommand(char** tokens, int count) {
  goFlags = 0;
  int wtime = 0, btime = 0, movestogo = 0, winc = 0, binc = 0, movetime = 0;
  for (int i = 1; i < count; ++i) {
    const char* word = tokens[i];
    int* value = nullptr;
    if (equalsNoCase(word, "movetime")) {
      goFlags |= goMoveTime;
      value = &movetime;
    } else if (equalsNoCase(word, "depth")) {
      goFlags |= goDepth;
      value = &depthLimit;
    } else if (equalsNoCase(word, "wtime")) {
      value = &wtime;
    } else if (equalsNoCase(word, "movestogo")) {
      value = &movestogo;
    } else if (equalsNoCase(word, "btime")) {
      value = &btime;
    } else if (equalsNoCase(word, "winc")) {
      value = &winc;
    } else if (equalsNoCase(word, "binc")) {
      value = &binc;
    } else if (equalsNoCase(word, "infinite")) {
      goFlags |= goInfinite;
    } else if (equalsNoCase(word, "ponder")) {
      goFlags |= goPonder;
    }
    if (value) {
      if (i + 1 >= count) break;
      *value = readNumber(tokens[++i]);
    }
  }
  listener_.go(wtime, btime, movestogo, winc, binc, movetime);
}

void Protocol::setOption(char** tokens, int count) {
  int nameAt = -1;
  for (int i = 1; i < count; ++i)
    if (equalsNoCase(tokens[i], "name")) {
      nameAt = i;
      break;
    }
  if (nameAt < 0 || nameAt + 1 >= count) return;
  const char* name = tokens[nameAt + 1];
  const char* value = nullptr;
  for (int i = nameAt + 2; i < count; ++i)
    if (equalsNoCase(tokens[i], "value")) {
      if (i + 1 < count) value = tokens[i + 1];
      break;
    }
  listener_.setOption(name, value);
}

void Protocol::pollInput() {
  if (!input_.lineWaiting()) return;
  char buffer[InputPoller::lineCapacity];
  input_.readLine(buffer);
  std::string raw = buffer;
  char* line = trimLine(buffer);
  if (equalsNoCase(line, "stop")) {
    goFlags &= ~(goInfinite | goPonder);
    listener_.stop();
  } else if (equalsNoCase(line, "ponderhit")) {
    goFlags &= ~(goInfinite | goPonder);
    listener_.ponderHit();
  } else if (equalsNoCase(line, "isready")) {
    // An interface may wait for this answer while the engine searches.
    platform::printOut("readyok\n");
  } else if (equalsNoCase(line, "quit")) {
    quitRequested_ = true;
    goFlags &= ~(goInfinite | goPonder);
    listener_.stop();
  } else if (*line) {
    pending_.push_back(std::move(raw));
  }
}

bool Protocol::takePendingLine(std::string& line) {
  if (pending_.empty()) return false;
  line = std::move(pending_.front());
  pending_.pop_front();
  return true;
}

void Protocol::bestMove(const char* best, const char* ponder) {
  while (goFlags & (goInfinite | goPonder)) {
    platform::sleepMs(10);
    pollInput();
  }
  char line[128];
  if (ponder)
    std::snprintf(line, sizeof line, "bestmove %s ponder %s", best, ponder);
  else
    std::snprintf(line, sizeof line, "bestmove %s", best);
  print(line);
}

void Protocol::currentMove(Move move, int number) {
  char text[8], line[1024];
  std::snprintf(line, sizeof line, "info currmove %s currmovenumber %d ", moveToText(move, text), number);
  print(line);
}

void Protocol::info(int depth, int seldepth, uint64_t nodes, uint64_t nps, uint64_t time, int hashfull) {
  char line[1024];
  std::snprintf(line, sizeof line, "info depth %d seldepth %d hashfull %d nodes %llu nps %llu time %llu", depth,
                seldepth, hashfull, (unsigned long long)nodes, (unsigned long long)nps, (unsigned long long)time);
  print(line);
}

void Protocol::infoPv(int depth, int seldepth, uint64_t nodes, uint64_t nps, uint64_t time, int hashfull, int score,
                      const char* pv) {
  char line[1024];
  std::snprintf(line, sizeof line, "info depth %d seldepth %d score cp %d hashfull %d nodes %llu nps %llu time %llu pv %s",
                depth, seldepth, score, hashfull, (unsigned long long)nodes, (unsigned long long)nps,
                (unsigned long long)time, pv);
  print(line);
}
