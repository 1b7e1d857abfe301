#pragma once
// A complete set of search objects around one game, with a protocol whose
// input is a pipe the test controls and whose output goes to standard output.
#include <string>
#include <utility>
#include <vector>

#include "util/logger.h"
#include "eval/eval.h"
#include "eval/pawntable.h"
#include "eval/see.h"
#include "platform/platform.h"
#include "platform/testing/harness.h"
#include "search/objects.h"
#include "search/search.h"
#include "search/tt.h"
#include "search_probe.h"
#include "support.h"
#include "uci/options.h"
#include "uci/protocol.h"

class RecordingListener : public ProtocolListener {
 public:
  void newGame() override { ++newGames; }
  // Records the FEN; with a game to set, reads it there as the engine does
  // (a FEN it cannot read gives the start position).
  int setPosition(const char* fen) override {
    positions.emplace_back(fen);
    if (game == nullptr) return 0;
    const int result = game->readFen(fen);
    if (result != 0) game->readFen(startFen);
    return result;
  }
  void go(const SearchLimits& limits) override {
    ++goes;
    lastGo = limits;
  }
  void ponderHit() override { ++ponderHits; }
  void perft(int depth) override { perftDepths.push_back(depth); }
  void stop() override {
    ++stops;
    if (search) search->stop();
  }
  int setOption(const char* name, const char* value) override {
    options.emplace_back(name, value ? value : "(none)");
    return 0;
  }
  bool playMove(const char*) override { return false; }
  Search* search = nullptr;
  Game* game = nullptr;  // the game "position" sets up, if any
  std::vector<std::string> positions;  // the FENs handed over by "position", in order
  int newGames = 0, goes = 0, ponderHits = 0, stops = 0;
  SearchLimits lastGo;                                        // the limits of the last "go"
  std::vector<int> perftDepths;                               // the depths of "go perft"
  std::vector<std::pair<std::string, std::string>> options;  // (name, value) as set
};

// The limits of "go depth <depth>" (with movetime, a "movetime" too).
inline SearchLimits depthLimits(int depth, int flags = goDepth, int movetime = 0) {
  SearchLimits limits;
  limits.flags = flags;
  limits.depth = depth;
  limits.movetime = movetime;
  return limits;
}

struct Engine {
  // The protocol keeps at most `keptLimit` bytes of lines during a search.
  explicit Engine(const char* fen = startFen, size_t keptLimit = Protocol::defaultKeptLimit) {
    ensureTables();
    if (!platform::makePipe(fds)) fds[0] = fds[1] = -1;
    source = std::make_unique<platform::DescriptorSource>(fds[0]);
    reader = std::make_unique<platform::InputReader>(*source);
    poller = std::make_unique<InputPoller>(*reader, log);
    table.resize(8);
    pawnTable.resize(1);
    EXPECT_TRUE(objects.makeGame());
    game = objects.game.get();
    EXPECT_EQ(game->readFen(fen), 0) << fen;
    protocol = std::make_unique<Protocol>(listener, *game, *poller, log, options, keptLimit);
    EXPECT_TRUE(objects.makeSearch(table, pawnTable, Search::mainSearch));
    search = objects.search.get();
    listener.search = search;
  }
  ~Engine() {
    platform::closeDescriptor(fds[0]);
    platform::closeDescriptor(fds[1]);
  }
  void send(const std::string& text) { platform::writeDescriptor(fds[1], text.data(), text.size()); }
  // A whole search of the game's position, reporting through the protocol.
  const SearchResult& iterate(const SearchLimits& limits) { return search->iterate(limits, protocol.get()); }
  // The inner parts of the search, for the tests of them.
  SearchProbe probe() { return SearchProbe(*search, protocol.get()); }

  int fds[2];
  Logger log;
  RecordingListener listener;
  UciOptions options;  // none: the listener records what is set
  std::unique_ptr<platform::DescriptorSource> source;
  std::unique_ptr<platform::InputReader> reader;
  std::unique_ptr<InputPoller> poller;
  TranspositionTable table;
  PawnStructureTable pawnTable;
  SearchObjects objects;
  Game* game = nullptr;
  std::unique_ptr<Protocol> protocol;
  Search* search = nullptr;
};
