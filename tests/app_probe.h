#pragma once
// The tests' view of an App's inner parts: the objects it owns, for the fuzz
// targets that drive a whole controller and check what it left.  A probe is a
// view of one controller; it holds nothing of its own.
#include "app/app.h"
#include "search/objects.h"

struct AppProbe {
  explicit AppProbe(App& a) : app(a) {}

  Game& game() { return *app.main_.game; }
  Protocol& protocol() { return *app.protocol_; }
  Book& book() { return *app.book_; }
  TranspositionTable& table() { return *app.table_; }
  PawnStructureTable& pawnTable() { return *app.pawnTable_; }
  int threads() const { return app.threads_; }
  const UciOptions& options() const { return app.options_; }

  App& app;
};
