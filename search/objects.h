#pragma once
// The objects one search thread works with: its own game, exchange evaluator,
// evaluator and search, over the hash tables that every thread shares.  The
// controller, the helper threads, the command-line tools and the tests all
// make them here.
#include <memory>

class Eval;
class PawnStructureTable;
class Search;
class See;
class SharedSearchState;
class TranspositionTable;
struct Game;

struct SearchObjects {
  SearchObjects();
  ~SearchObjects();
  SearchObjects(const SearchObjects&) = delete;
  SearchObjects& operator=(const SearchObjects&) = delete;

  // Makes the game when there is none yet (its records take megabytes, so a
  // game is kept from one search to the next); false when it cannot be had.
  bool makeGame();
  // Makes the evaluation objects and the search afresh over the game (made
  // first), the search as the main search (helperIndex Search::mainSearch)
  // or as helper helperIndex of the helpers that share `shared`; false, with
  // the objects that could not be made missing, when memory cannot be had.
  bool makeSearch(TranspositionTable& table, PawnStructureTable& pawnTable, int helperIndex,
                  SharedSearchState* shared = nullptr);
  // Releases every object.
  void release();

  std::unique_ptr<Game> game;
  std::unique_ptr<See> see;
  std::unique_ptr<Eval> eval;
  std::unique_ptr<Search> search;
};
