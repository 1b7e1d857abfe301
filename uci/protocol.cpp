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

// ---- input ------------------------------------------------------------------------

InputPoller::InputPoller(platform::InputReader& reader, bool isPipe, Logger& log)
    : reader_(reader), isPipe_(isPipe), log_(log) {}

void InputPoller::readLine(char* buffer) {
  if (!reader_.readLine(buffer, lineCapacity)) std::_Exit(1);
  if (log_.hasFile()) log_.writePrefixed('<', buffer);
}

platform::InputReader::Poll InputPoller::pollLine(char* buffer) {
  const platform::InputReader::Poll got = reader_.pollLine(buffer, lineCapacity);
  if (got == platform::InputReader::Poll::line && log_.hasFile()) log_.writePrefixed('<', buffer);
  return got;
}

// ---- protocol ----------------------------------------------------------------------

Protocol::Protocol(ProtocolListener& listener, Game& game, InputPoller& input, Logger& log)
    : listener_(listener), input_(input), log_(log), game_(game) {
  setBookDefaults(false, "");
}

void Protocol::print(const char* text) {
  platform::printOut("%s\n", text);
  log_.writePrefixed('>', text);
}

int Protocol::handleCommand(char** tokens, int count) {
  if (count < 1) return -1;
  const char* command = tokens[0];
  if (equalsNoCase(command, "uci")) {
    std::string block =
        "id name Osprey 3.25\nid author Tarnwick\n"
        "option name Hash type spin default 256 min 8 max 1024\n"
        "option name Ponder type check default true\n"
        "option name Threads type spin default 1 min 1 max 4\n"
        "option name MultiPV type spin default 1 min 1 max 8\n"
        "option name Clear Hash type button\n"
        "option name Move Overhead type spin default 0 min 0 max 5000\n";
    block += bookOptions_;
    block += "option name UCI_Chess960 type check default false\n";
    block += "uciok";
    print(block.c_str());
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
    } else if (const int used = goExtra(tokens, count, i)) {
      i += used - 1;
    }
    if (value) {
      if (i + 1 >= count) break;
      *value = readNumber(tokens[++i]);
    }
  }
  listener_.go(wtime, btime, movestogo, winc, binc, movetime);
}

namespace {

bool isGoKeyword(const char* word) {
  static const char* const keywords[] = {"movetime", "depth",  "wtime", "movestogo", "btime", "winc",
                                         "binc",     "infinite", "ponder", "nodes", "mate",  "searchmoves"};
  for (const char* k : keywords)
    if (equalsNoCase(word, k)) return true;
  return false;
}

// A count as strtoll reads it; below zero reads as zero.
uint64_t readCount(const char* text) {
  const long long value = std::strtoll(text, nullptr, 10);
  return value > 0 ? uint64_t(value) : 0;
}

}  // namespace

// The go keywords "nodes" N, "mate" N and "searchmoves" m1 m2 ... at token
// `at`: returns the tokens taken, the keyword's included (0 when the word is
// none of them).  A count of 0 or less, or none, sets no limit.  The moves
// run up to the next go keyword; texts that name no move of the position are
// left out, and so are repeats.
int Protocol::goExtra(char** tokens, int count, int at) {
  const char* word = tokens[at];
  const bool hasValue = at + 1 < count;
  if (equalsNoCase(word, "nodes")) {
    if (!hasValue) return 1;
    nodeLimit = readCount(tokens[at + 1]);
    if (nodeLimit > 0) goFlags |= goNodes;
    return 2;
  }
  if (equalsNoCase(word, "mate")) {
    if (!hasValue) return 1;
    mateLimit = readNumber(tokens[at + 1]);
    if (mateLimit > 0) goFlags |= goMate;
    return 2;
  }
  if (!equalsNoCase(word, "searchmoves")) return 0;
  if (!(goFlags & goSearchMoves)) searchMoveCount = 0;
  goFlags |= goSearchMoves;
  int i = at + 1;
  for (; i < count && !isGoKeyword(tokens[i]); ++i) {
    MoveEntry* e = parseMove(*game_.cur, tokens[i]);
    if (e == nullptr) continue;
    bool known = false;
    for (int k = 0; k < searchMoveCount; ++k) known |= searchMoves[k] == e->move;
    if (!known && searchMoveCount < maxMoves) searchMoves[searchMoveCount++] = e->move;
  }
  return i - at;
}

// The words from `begin` up to (not including) `end`, joined by single spaces.
static std::string joinWords(char** tokens, int begin, int end) {
  std::string text;
  for (int i = begin; i < end; ++i) {
    if (i > begin) text += ' ';
    text += tokens[i];
  }
  return text;
}

void Protocol::setOption(char** tokens, int count) {
  // "setoption name <words> [value <words>]": a name or a value may hold
  // spaces ("Clear Hash", a path); a button has no value.
  int nameAt = -1;
  for (int i = 1; i < count; ++i)
    if (equalsNoCase(tokens[i], "name")) {
      nameAt = i;
      break;
    }
  if (nameAt < 0 || nameAt + 1 >= count) return;
  int valueAt = count;
  for (int i = nameAt + 2; i < count; ++i)
    if (equalsNoCase(tokens[i], "value")) {
      valueAt = i;
      break;
    }
  const std::string name = joinWords(tokens, nameAt + 1, valueAt);
  const std::string value = joinWords(tokens, valueAt + 1, count);
  listener_.setOption(name.c_str(), valueAt + 1 < count ? value.c_str() : nullptr);
}

void Protocol::setBookDefaults(bool ownBook, const std::string& bookFile) {
  bookOptions_ = std::string("option name OwnBook type check default ") + (ownBook ? "true" : "false") +
                 "\noption name BookFile type string default " + (bookFile.empty() ? "<empty>" : bookFile) + "\n";
}

void Protocol::pollInput() {
  using Poll = platform::InputReader::Poll;
  if (quitRequested_) {
    // Nothing after "quit" is read or answered; a search that a kept line
    // started ends at once, and none waits for "stop".
    goFlags &= ~(goInfinite | goPonder);
    listener_.stop();
    return;
  }
  // Every line already waiting, so that a "stop" behind a queue of other
  // lines is not kept waiting.  A line that ends or changes the search ends
  // the poll: what follows it (the end of input too) is read after the
  // search has answered, or at the next check.  Once the kept lines reach
  // their limit, the rest waits unread (its writer waits too) until the
  // search is over.
  while (keptBytes() < keptLimit_) {
    char buffer[InputPoller::lineCapacity];
    const Poll got = input_.pollLine(buffer);
    if (got == Poll::nothing) return;
    if (got == Poll::end) {
      // The end of input: a search that waits for "stop" would never end, so
      // the process ends now (status 1); one that ends by itself answers
      // first, and the command loop then meets the end.  The reader keeps
      // the end, so a later search (a queued "go infinite") meets it too.
      if (goFlags & (goInfinite | goPonder)) std::_Exit(1);
      return;
    }
    const char* line = trimLine(buffer);
    if (equalsNoCase(line, "stop")) {
      goFlags &= ~(goInfinite | goPonder);
      listener_.stop();
      return;
    } else if (equalsNoCase(line, "ponderhit")) {
      goFlags &= ~(goInfinite | goPonder);
      listener_.ponderHit();
      return;
    } else if (equalsNoCase(line, "isready")) {
      // An interface may wait for this answer while the engine searches.
      platform::printOut("readyok\n");
    } else if (equalsNoCase(line, "quit")) {
      quitRequested_ = true;
      goFlags &= ~(goInfinite | goPonder);
      listener_.stop();
      return;
    } else if (*line) {
      pending_.append(line).push_back('\n');
    }
  }
}

bool Protocol::takePendingLine(std::string& line) {
  if (!hasPendingLines()) return false;
  const size_t newline = pending_.find('\n', pendingAt_);
  line.assign(pending_, pendingAt_, newline - pendingAt_);
  pendingAt_ = newline + 1;
  if (pendingAt_ == pending_.size()) {
    // All handled: their memory goes back.
    pending_.clear();
    pending_.shrink_to_fit();
    pendingAt_ = 0;
  } else if (pendingAt_ > pending_.size() / 2) {
    // A search started by a kept line may keep more: the handled ones go
    // first, so that what is kept stays within twice the limit.
    pending_.erase(0, pendingAt_);
    pendingAt_ = 0;
  }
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
  std::snprintf(line, sizeof line, "info currmove %s currmovenumber %d ", moveToText(move, text, game_.board), number);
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
  infoPvLine(depth, seldepth, 0, nodes, nps, time, hashfull, score, pv);
}

// `line` 0 leaves out the "multipv" field.
void Protocol::infoPvLine(int depth, int seldepth, int line, uint64_t nodes, uint64_t nps, uint64_t time,
                          int hashfull, int score, const char* pv) {
  char multiPv[24] = "";
  if (line > 0) std::snprintf(multiPv, sizeof multiPv, " multipv %d", line);
  char text[1024];
  std::snprintf(text, sizeof text,
                "info depth %d seldepth %d%s score cp %d hashfull %d nodes %llu nps %llu time %llu pv %s", depth,
                seldepth, multiPv, score, hashfull, (unsigned long long)nodes, (unsigned long long)nps,
                (unsigned long long)time, pv);
  print(text);
}
