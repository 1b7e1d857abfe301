#include "uci/protocol.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/logger.h"
#include "board/move.h"
#include "board/position.h"
#include "movegen/movegen.h"
#include "platform/platform.h"
#include "uci/options.h"
#include "util/version.h"

// ---- input ------------------------------------------------------------------------

InputPoller::InputPoller(platform::InputReader& reader, Logger& log) : reader_(reader), log_(log) {}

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

namespace {

// The keywords of "go".  Each sets its flag (none: 0) and takes the value
// after it (none: null); the go extras (nodes, mate, searchmoves) read their
// values themselves (Protocol::goExtra).
struct GoKeyword {
  const char* word;
  int flag;
  int32_t SearchLimits::*value;
};
constexpr int goExtras = goNodes | goMate | goSearchMoves;
constexpr GoKeyword goKeywords[] = {
    {"movetime", goMoveTime, &SearchLimits::movetime},
    {"depth", goDepth, &SearchLimits::depth},
    {"wtime", 0, &SearchLimits::wtime},
    {"movestogo", 0, &SearchLimits::movestogo},
    {"btime", 0, &SearchLimits::btime},
    {"winc", 0, &SearchLimits::winc},
    {"binc", 0, &SearchLimits::binc},
    {"infinite", goInfinite, nullptr},
    {"ponder", goPonder, nullptr},
    {"nodes", goNodes, nullptr},
    {"mate", goMate, nullptr},
    {"searchmoves", goSearchMoves, nullptr},
};

// The keyword a token is (compared without regard to case); null for none.
const GoKeyword* findGoKeyword(const char* word) {
  for (const GoKeyword& k : goKeywords)
    if (equalsNoCase(word, k.word)) return &k;
  return nullptr;
}

}  // namespace


Protocol::Protocol(ProtocolListener& listener, Game& game, InputPoller& input, Logger& log,
                   const UciOptions& options, size_t keptLimit)
    : listener_(listener), input_(input), log_(log), game_(game), options_(options), keptLimit_(keptLimit) {}

void Protocol::print(const char* text) {
  platform::printOut("%s\n", text);
  log_.writePrefixed('>', text);
}

int Protocol::handleCommand(char** tokens, int count) {
  if (count < 1) return -1;
  const char* command = tokens[0];
  if (equalsNoCase(command, "uci")) {
    std::string block = std::string("id name ") + engineName + "\nid author Tarnwick\n";
    block += options_.declarations();
    block += "uciok";
    print(block.c_str());
  } else if (equalsNoCase(command, "isready")) {
    print("readyok");
  } else if (equalsNoCase(command, "ucinewgame")) {
    listener_.newGame();
    print("readyok");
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
    // The FEN is the tokens up to "moves" or the end of the line.  Of six or
    // more the first six are read, and "moves" counts only right after them;
    // a FEN of four or five fields gets the missing clock fields as "0" and
    // "1" (EPD test suites and some tools leave them out; of five, the last
    // is the halfmove clock).
    int fields = 0;
    while (2 + fields < count && !equalsNoCase(tokens[2 + fields], "moves")) ++fields;
    if (fields >= 6) {
      if (!joinTokens(tokens + 2, 6, fen, sizeof fen)) return;
      movesAt = 8;
    } else {
      char zero[] = "0", one[] = "1";
      char* given[6] = {nullptr, nullptr, nullptr, nullptr, zero, one};
      for (int i = 0; i < fields; ++i) given[i] = tokens[2 + i];
      // Fewer than four fields make no FEN: the listener sets the start
      // position for it, as for any FEN it cannot read.
      const int joined = fields >= 4 ? 6 : fields;
      if (!joinTokens(given, joined, fen, sizeof fen)) return;
      movesAt = 2 + fields;
    }
  } else {
    return;
  }
  listener_.setPosition(fen);
  if (movesAt + 1 < count && equalsNoCase(tokens[movesAt], "moves")) {
    for (int i = movesAt + 1; i < count; ++i) {
      if (!game_.hasRoomForMove()) return;
      // The list ends at a text that names no move of the position and at a
      // move that leaves the mover's king attacked: the moves before it stay.
      MoveEntry* e = parseMove(*game_.cur, tokens[i]);
      if (e == nullptr || !makeMove(game_, e->move)) return;
    }
  }
}

void Protocol::goCommand(char** tokens, int count) {
  // "go perft <depth>" counts leaves instead of searching; without a depth
  // of at least 1 it does nothing.
  for (int i = 1; i < count; ++i)
    if (equalsNoCase(tokens[i], "perft")) {
      const int depth = i + 1 < count ? readNumber(tokens[i + 1]) : 0;
      if (depth >= 1) listener_.perft(depth);
      return;
    }
  // Only the depth outlives its "go": a "depth" without a value keeps it.
  const int32_t lastDepth = go_.depth;
  go_ = SearchLimits{};
  go_.depth = lastDepth;
  SearchLimits& limits = go_;
  for (int i = 1; i < count; ++i) {
    const GoKeyword* keyword = findGoKeyword(tokens[i]);
    if (keyword == nullptr) continue;  // skipped on its own
    if (keyword->flag & goExtras) {
      i += goExtra(keyword->flag, tokens, count, i) - 1;
      continue;
    }
    limits.flags |= keyword->flag;
    if (keyword->value) {
      // A value keyword as the last token ends the walk.
      if (i + 1 >= count) break;
      limits.*keyword->value = readNumber(tokens[++i]);
    }
  }
  go(limits);
}

void Protocol::go(const SearchLimits& limits) {
  awaitingStop_ = limits.has(goInfinite | goPonder);
  listener_.go(limits);
}

namespace {

// A count as strtoll reads it; below zero reads as zero.
uint64_t readCount(const char* text) {
  const long long value = std::strtoll(text, nullptr, 10);
  return value > 0 ? uint64_t(value) : 0;
}

}  // namespace

// The go extra `flag` at token `at`: "nodes" N, "mate" N or "searchmoves" m1
// m2 ...; returns the tokens taken, the keyword's included.  A count of 0 or
// less, or none, sets no limit.  The moves
// run up to the next go keyword; texts that name no move of the position are
// left out, and so are repeats.
int Protocol::goExtra(int flag, char** tokens, int count, int at) {
  SearchLimits& limits = go_;
  const bool hasValue = at + 1 < count;
  if (flag == goNodes) {
    if (!hasValue) return 1;
    limits.nodes = readCount(tokens[at + 1]);
    if (limits.nodes > 0) limits.flags |= goNodes;
    return 2;
  }
  if (flag == goMate) {
    if (!hasValue) return 1;
    limits.mate = readNumber(tokens[at + 1]);
    if (limits.mate > 0) limits.flags |= goMate;
    return 2;
  }
  if (!limits.has(goSearchMoves)) limits.searchMoveCount = 0;
  limits.flags |= goSearchMoves;
  int i = at + 1;
  for (; i < count && findGoKeyword(tokens[i]) == nullptr; ++i) {
    MoveEntry* e = parseMove(*game_.cur, tokens[i]);
    if (e == nullptr) continue;
    bool known = false;
    for (int k = 0; k < limits.searchMoveCount; ++k) known |= limits.searchMoves[k] == e->move;
    if (!known && limits.searchMoveCount < maxMoves) limits.searchMoves[limits.searchMoveCount++] = e->move;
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
  // "setoption name <words> [value <text>]": a name may hold spaces ("Clear
  // Hash", matched with its words joined by single spaces); the value is the
  // text after "value " as it stands, every space in it kept (a path), and
  // empty when nothing follows; a button has no value.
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
  const char* value = nullptr;
  if (valueAt + 1 < count)
    value = rejoinTokens(tokens, count, valueAt) + std::strlen("value") + 1;
  else if (valueAt < count)
    value = "";
  listener_.setOption(name.c_str(), value);
}

void Protocol::pollInput() {
  using Poll = platform::InputReader::Poll;
  if (quitRequested_) {
    // Nothing after "quit" is read or answered; a search that a kept line
    // started ends at once, and none waits for "stop".
    awaitingStop_ = false;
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
      if (awaitingStop_) std::_Exit(1);
      return;
    }
    const char* line = trimLine(buffer);
    if (equalsNoCase(line, "stop")) {
      awaitingStop_ = false;
      listener_.stop();
      return;
    } else if (equalsNoCase(line, "ponderhit")) {
      awaitingStop_ = false;
      listener_.ponderHit();
      return;
    } else if (equalsNoCase(line, "isready")) {
      // An interface may wait for this answer while the engine searches.
      print("readyok");
    } else if (equalsNoCase(line, "quit")) {
      quitRequested_ = true;
      awaitingStop_ = false;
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
  while (awaitingStop_) {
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

void Protocol::infoString(const char* text) {
  std::string line = "info string ";
  line += text;
  print(line.c_str());
}

namespace {

// " tbhits N" while tables are loaded, else nothing.
struct TbHitsField {
  explicit TbHitsField(const SearchInfo& info) {
    if (info.tablesLoaded) std::snprintf(text, sizeof text, " tbhits %llu", (unsigned long long)info.tbHits);
  }
  char text[32] = "";
};

}  // namespace

void Protocol::info(const SearchInfo& info) {
  char line[1024];
  std::snprintf(line, sizeof line, "info depth %d seldepth %d hashfull %d nodes %llu nps %llu%s time %llu",
                info.depth, info.selDepth, info.hashfull, (unsigned long long)info.nodes,
                (unsigned long long)info.nps, TbHitsField(info).text, (unsigned long long)info.time);
  print(line);
}

// `line` 0 leaves out the "multipv" field.
void Protocol::infoPv(const SearchInfo& info, int line, int score, const char* pv) {
  char multiPv[24] = "", wdl[40] = "";
  if (line > 0) std::snprintf(multiPv, sizeof multiPv, " multipv %d", line);
  if (info.hasWdl) std::snprintf(wdl, sizeof wdl, " wdl %d %d %d", info.wdl[0], info.wdl[1], info.wdl[2]);
  char text[1024];
  std::snprintf(text, sizeof text,
                "info depth %d seldepth %d%s score cp %d%s hashfull %d nodes %llu nps %llu%s time %llu pv %s",
                info.depth, info.selDepth, multiPv, score, wdl, info.hashfull, (unsigned long long)info.nodes,
                (unsigned long long)info.nps, TbHitsField(info).text, (unsigned long long)info.time, pv);
  print(text);
}
