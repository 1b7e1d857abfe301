#pragma once
// A complete set of search objects around one game, with a protocol whose
// input is a pipe the test controls and whose output goes to standard output.
#include <string>
#include <utility>
#include <vector>

#include "app/logger.h"
#include "eval/eval.h"
#include "eval/pawntable.h"
#include "eval/see.h"
#include "platform/platform.h"
#include "search/search.h"
#include "search/tt.h"
#include "search_probe.h"
#include "support.h"
#include "uci/protocol.h"

class RecordingListener : public ProtocolListener {
 public:
  void newGame() override { ++newGames; }
  int setPosition(const char*) override { return 0; }
  void go(int, int, int, int, int, int) override {}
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
  int newGames = 0, ponderHits = 0, stops = 0;
  std::vector<std::pair<std::string, std::string>> options;  // (name, value) as set
};

struct Engine {
  explicit Engine(const char* fen = startFen) {
    ensureTables();
    if (!platform::makePipe(fds)) fds[0] = fds[1] = -1;
    reader = std::make_unique<platform::InputReader>(fds[0]);
    poller = std::make_unique<InputPoller>(*reader, true, log);
    game = std::make_unique<Game>();
    EXPECT_EQ(game->readFen(fen), 0) << fen;
    protocol = std::make_unique<Protocol>(listener, *game, *poller, log);
    table.resize(8);
    pawnTable.resize(1);
    see = std::make_unique<See>(game->board);
    eval = std::make_unique<Eval>(*game, game->board, pawnTable, *see);
    search = std::make_unique<Search>(protocol.get(), *game, *eval, *see, table, false);
    listener.search = search.get();
  }
  ~Engine() {
    platform::closeDescriptor(fds[0]);
    platform::closeDescriptor(fds[1]);
  }
  void send(const std::string& text) { platform::writeDescriptor(fds[1], text.data(), text.size()); }
  // The inner parts of the search, for the tests of them.
  SearchProbe probe() { return SearchProbe(*search); }

  int fds[2];
  Logger log;
  RecordingListener listener;
  std::unique_ptr<platform::InputReader> reader;
  std::unique_ptr<InputPoller> poller;
  std::unique_ptr<Game> game;
  std::unique_ptr<Protocol> protocol;
  TranspositionTable table;
  PawnStructureTable pawnTable;
  std::unique_ptr<See> see;
  std::unique_ptr<Eval> eval;
  std::unique_ptr<Search> search;
};
