/*
 * Builds one thread's search objects in dependency order, game, see, eval, then search, each
 * constructed over the earlier ones, and releases them in reverse; makeGame must have succeeded
 * before makeSearch, which dereferences the game.
 */
#include "search/objects.h"

#include <new>

#include "board/position.h"
#include "eval/eval.h"
#include "eval/pawntable.h"
#include "eval/see.h"
#include "search/search.h"

SearchObjects::SearchObjects() = default;
// Defaulted here because unique_ptr can delete only complete types, and the header merely declares
// them.
SearchObjects::~SearchObjects() = default;

bool SearchObjects::makeGame() {
  if (!game) game.reset(new (std::nothrow) Game);
  return game != nullptr;
}

bool SearchObjects::makeSearch(TranspositionTable& table, PawnStructureTable& pawnTable, int helperIndex,
                               SharedSearchState* shared) {
  see.reset(new (std::nothrow) See(game->board));
  if (!see) return false;
  eval.reset(new (std::nothrow) Eval(*game, game->board, pawnTable, *see));
  if (!eval) return false;
  if (search) {
    // A fresh search in the storage of the last one.
    search->~Search();
    // The unique_ptr still owns this same address, so it needs no reset and no allocation of the
    // Search can fail.
    new (search.get()) Search(*game, *eval, *see, table, helperIndex, shared);
  } else {
    search.reset(new (std::nothrow) Search(*game, *eval, *see, table, helperIndex, shared));
    if (!search) return false;
  }
  return true;
}

void SearchObjects::release() {
  search.reset();
  eval.reset();
  see.reset();
  game.reset();
}
