// UCI lines through the protocol and the controller, as the command loop
// hands them over after "uci".  The harness bounds the work of a line: "go"
// always carries a depth of 1 to 3 and neither "infinite" nor "ponder" (which
// would wait for "stop"), its clock values stay within 1000 seconds, and
// "setoption name Hash" asks for at most 16 MB.
#include <cstdio>
#include <string>

#include "board/position.h"
#include "fuzz_support.h"

namespace {

using fuzz::Tokens;

bool takesValue(const char* word) {
  static const char* const words[] = {"movetime", "depth", "wtime", "btime", "movestogo", "winc", "binc"};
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

// "setoption name Hash value N" with N held at 16 MB at most.
std::string boundedOption(const Tokens& t) {
  std::string line;
  int nameAt = -1;
  for (int i = 1; i < t.count && nameAt < 0; ++i)
    if (equalsNoCase(t.tokens[i], "name")) nameAt = i;
  const bool hash = nameAt > 0 && nameAt + 1 < t.count && equalsNoCase(t.tokens[nameAt + 1], "Hash");
  bool valueSeen = false;
  for (int i = 0; i < t.count; ++i) {
    if (i) line += ' ';
    line += t.tokens[i];
    if (hash && !valueSeen && i >= nameAt + 2 && equalsNoCase(t.tokens[i], "value") && i + 1 < t.count) {
      valueSeen = true;
      const int32_t mb = readNumber(t.tokens[++i]);
      line += ' ';
      line += mb > 16 ? std::string("16") : std::string(t.tokens[i]);
    }
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  App& app = fuzz::freshEngine();
  for (const std::string& raw : fuzz::splitLines(data, size)) {
    Tokens t(raw);
    if (t.count == 0) continue;
    fuzz::tablesTouched |= fuzz::mayTouchTables(t);
    std::string line = raw;
    if (t.is(0, "go"))
      line = boundedGo(t);
    else if (t.is(0, "setoption"))
      line = boundedOption(t);
    Tokens bounded(line);
    const bool quit = app.protocol().handleCommand(bounded.tokens, bounded.count) == 1;
    fuzz::checkGame(app);
    if (quit) break;
  }
  return 0;
}
