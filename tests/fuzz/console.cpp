// Console lines through the real command loop, before any "uci" line: the
// input's lines are written to the engine's standard input followed by "x",
// and the loop must read every one of them and return.  The harness leaves
// out "uci" (the loop would turn to the protocol) and the commands whose work
// has no small bound: perft, divide, timetodepth/ttd, go and analyse/a; a
// "setoption name Hash" asks for at most 16 MB, one of Threads for 8 threads.
#include <string>

#include "fuzz_support.h"
#include "platform/platform.h"
#include "platform/testing/harness.h"

namespace {

bool unbounded(const fuzz::Tokens& t) {
  static const char* const words[] = {"uci", "perft", "divide", "timetodepth", "ttd", "go", "analyse", "a"};
  for (const char* w : words)
    if (t.is(0, w)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  App& app = fuzz::freshEngine();
  std::string session;
  for (const std::string& line : fuzz::splitLines(data, size)) {
    const fuzz::Tokens t(line);
    if (t.is(0, "x")) break;
    if (unbounded(t)) continue;
    fuzz::tablesTouched |= fuzz::mayTouchTables(t);
    session += t.is(0, "setoption") ? fuzz::boundedOption(t) : line;
    session += '\n';
  }
  session += "x\n";
  fuzz::check(platform::feedStandardInput(session.data(), session.size()), "the session fits the input pipe");
  fuzz::check(app.run() == 0, "the console ends with status 0 after x");
  fuzz::check(!platform::replacedStandardInput().lineWaiting(), "the console read every line");
  fuzz::checkGame(app);
  return 0;
}
