#pragma once
// The tests' view of an App's inner parts: the objects it owns, for the fuzz
// targets that drive a whole controller, give it their input and check what
// it left.  A probe is a view of one controller; it holds nothing of its own.
#include <cstddef>
#include <memory>

#include "app/app.h"
#include "platform/platform.h"
#include "search/objects.h"
#include "uci/protocol.h"

struct AppProbe {
  explicit AppProbe(App& a) : app(a) {}

  Game& game() { return *app.main_.game; }
  Protocol& protocol() { return *app.protocol_; }
  Book& book() { return *app.book_; }
  TranspositionTable& table() { return *app.table_; }
  PawnStructureTable& pawnTable() { return *app.pawnTable_; }
  int threads() const { return app.threads_; }
  const UciOptions& options() const { return app.options_; }

  // Before the command loop first runs: the loop reads `reader` in place of
  // standard input's reader, and its protocol keeps at most `keptLimit`
  // bytes of lines during a search.
  void readFrom(platform::InputReader& reader, size_t keptLimit) {
    app.protocol_.reset();
    app.input_ = std::make_unique<InputPoller>(reader, app.logger_);
    app.protocol_ = std::make_unique<Protocol>(app, *app.main_.game, *app.input_, app.logger_, app.options_, keptLimit);
  }

  App& app;
};
