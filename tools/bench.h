#pragma once
// The fixed benchmark of "kestrel bench": the twenty time-to-depth positions,
// each after a new game, searched to one depth on one thread.  The total node
// count is the build's signature (the same in every build and on every run);
// the last line printed is "<nodes> nodes <nps> nps".
#include <cstdint>

#include "search/reporter.h"

class ProtocolListener;
namespace nnue {
struct Network;
}
class Search;

// A reporter that prints nothing and reads no input: the benchmark's searches
// neither report nor stop for anything but their depth.
class SilentReporter final : public SearchReporter {
 public:
  void pollInput() override {}
  void info(const SearchInfo&) override {}
  void infoPv(const SearchInfo&, int, int, const char*) override {}
  void currentMove(Move, int) override {}
  void bestMove(const char*, const char*) override {}
};

class Bench {
 public:
  static constexpr int defaultDepth = 12;
  static constexpr int maxDepth = 64;
  static constexpr unsigned hashMb = 16;

  // `search` searches the positions that `app` sets up.
  Bench(Search& search, ProtocolListener& app) : search_(search), app_(app) {}

  // Searches every position to `depth`, evaluated by `network` (null: by the
  // evaluation), and prints a line for each and the total; returns the
  // total node count.
  uint64_t run(int depth, const nnue::Network* network = nullptr);

 private:
  Search& search_;
  ProtocolListener& app_;
};
