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
#include "uci/protocol.h"

class RecordingListener : public ProtocolListener {
 public:
  void newGame() override { ++newGames; }
  int setPosition(const char*) override { return 0; }
  void go(const SearchLimits& limits) override {
    ++goes;
    lastGo = limits;
  }
  void ponderHit() override { ++ponderHits; }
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
  int newGames = 0, goes = 0, ponderHits = 0, stops = 0;
  SearchLimits lastGo;                                        // the limits of the last "go"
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
    protocol = std::make_unique<Protocol>(listener, *game, *poller, log, keptLimit);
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
