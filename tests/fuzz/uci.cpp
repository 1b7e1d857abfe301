// UCI sessions through the real command loop: "uci", the input's lines up to
// the first "quit" line and a "quit" of its own, arriving on standard input in
// pieces cut anywhere (the cuts follow from the input's bytes), so that the
// loop and the searches' input polls meet lines still arriving.  The loop must
// end with status 0 after the "quit" having read every line up to it and
// nothing after it, with no line left kept; the lines kept during a search are
// held to a small bound here (fuzz::keptLimit), so that reaching it is common.
// The harness bounds the work of a line: "go" always carries a depth of 1 to 3
// and neither "infinite" nor "ponder" (which would wait for "stop"), a "go
// perft" counts to a depth of at most 3 (once the kept lines reach their
// limit, a "quit" behind them waits unread until the count is over), its clock
// values stay within 1000 seconds, "setoption name Hash" asks for at most
// 16 MB and "setoption name Threads" for at most 8 threads.
#include <cstdio>
#include <string>
#include <vector>

#include "board/position.h"
#include "fuzz_support.h"

namespace {

using fuzz::Tokens;

bool takesValue(const char* word) {
  static const char* const words[] = {"movetime", "depth", "perft", "wtime", "btime", "movestogo", "winc", "binc"};
  for (const char* w : words)
    if (equalsNoCase(word, w)) return true;
  return false;
}

int32_t clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

// The "go" line the protocol reads the same way, with its limits bounded.
std::string boundedGo(const Tokens& t) {
  std::string line = t.tokens[0];
  bool depthGiven = false;
  for (int i = 1; i < t.count; ++i) {
    const char* word = t.tokens[i];
    if (equalsNoCase(word, "infinite") || equalsNoCase(word, "ponder")) continue;
    if (!takesValue(word)) {
      line += ' ';
      line += word;
      continue;
    }
    if (i + 1 >= t.count) break;  // a last word without its value does nothing
    const int32_t value = readNumber(t.tokens[++i]);
    const bool depth = equalsNoCase(word, "depth");
    depthGiven |= depth;
    const int32_t bounded = depth ? clamp(value, 1, 3)
                            : equalsNoCase(word, "perft") ? clamp(value, 0, 3)
                            : equalsNoCase(word, "movestogo") ? value
                                                              : clamp(value, -1000000, 1000000);
    line += ' ';
    line += word;
    line += ' ';
    line += bounded == value ? std::string(t.tokens[i]) : std::to_string(bounded);
  }
  if (!depthGiven) line += " depth 1";
  return line;
}

// Pieces of 1 to 16 bytes, now and then up to 512, from a generator seeded
// with a hash of the input.
std::vector<std::string> cutIntoPieces(const std::string& session, const uint8_t* data, size_t size) {
  uint64_t state = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 0x100000001b3ULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<std::string> pieces;
  for (size_t at = 0; at < session.size();) {
    const uint64_t r = next();
    const size_t length = 1 + (r % 4 == 0 ? (r >> 8) % 512 : (r >> 8) % 16);
    pieces.push_back(session.substr(at, length));
    at += length;
  }
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  App& app = fuzz::freshEngine();
  std::string session = "uci\n";
  bool quit = false;
  for (const std::string& raw : fuzz::splitLines(data, size)) {
    Tokens t(raw);
    fuzz::tablesTouched |= fuzz::mayTouchTables(t);
    std::string line = raw;
    if (t.is(0, "go"))
      line = boundedGo(t);
    else if (t.is(0, "setoption"))
      line = fuzz::boundedOption(t);
    session += line;
    session += '\n';
    quit = t.is(0, "quit");
    if (quit) break;  // nothing after it is read
  }
  if (!quit) session += "quit\n";
  platform::queueStandardInputPieces(cutIntoPieces(session, data, size));
  fuzz::check(app.run() == 0, "the session ends with status 0 after quit");
  fuzz::check(!AppProbe(app).protocol().hasPendingLines(), "every kept line is handled before the end");
  fuzz::check(!platform::replacedStandardInput().lineWaiting(),
              "the loop reads every line up to quit, and nothing is left of them");
  fuzz::checkGame(app);
  return 0;
}
