// The Syzygy tables in the engine: loaded from the configuration at start-up,
// and the console's "tb".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "board/move.h"
#include "board/position.h"
#include "platform/platform.h"
#include "search/search.h"
#include "search/tt.h"
#include "tablebase/tablebase.h"

void App::loadTablebases(const std::string& paths, bool tell) {
  // The tables leave the hash table room to grow to the largest size the
  // Hash option takes in this program: the largest power of two of
  // megabytes whose array the address space can index (1024 MB in a 32-bit
  // program).  At start-up the hash table is made after the tables.
  const uint64_t indexable = std::min<uint64_t>(TranspositionTable::maxMegabytes, uint64_t(PTRDIFF_MAX) >> 20);
  tablebase::MapRoom room;
  room.hashBytes = uint64_t(std::max(table_->sizeMb(), 0)) << 20;
  room.largestHashBytes = uint64_t(TranspositionTable::sizeFor(uint32_t(indexable))) << 20;
  const tablebase::LoadResult result = tablebase::load(paths, room);
  for (const std::string& note : result.notes) {
    logger_.writeLine(note.c_str());
    if (tell) protocol_->infoString(note.c_str());
  }
  logger_.writeLine(result.summary.c_str());
  if (tell) protocol_->infoString(result.summary.c_str());
}

bool App::useTablebases(SearchLimits& limits, tablebase::RootRanking& ranking) {
  const int pieces = std::min(tableLimit_, tablebase::largest());
  if (pieces == 0) return false;
  limits.tables = TableProbing{pieces, tableDepth_ * Search::onePly, tableRule50_};
  Game& game = *main_.game;
  const tablebase::FiftyMoveRule rule = tableRule50_ ? tablebase::FiftyMoveRule::counts : tablebase::FiftyMoveRule::ignored;
  // A root without a legal move is left to the search, which answers it.
  return countSquares(game.board.occupiedAll) <= pieces && tablebase::rankRoot(*game.cur, rule, ranking) &&
         ranking.count > 0;
}

void App::printTablebase() {
  Position& pos = *main_.game->cur;
  const Board& board = main_.game->board;
  tablebase::RootRanking ranking;
  if (!tablebase::rankRoot(pos, tablebase::FiftyMoveRule::counts, ranking)) {
    using tablebase::NotRanked;
    switch (ranking.notRanked) {
      case NotRanked::noSupport: platform::printOut("tb: this program has no tablebase support\n"); break;
      case NotRanked::noTables: platform::printOut("tb: no tables loaded\n"); break;
      case NotRanked::castling: platform::printOut("tb: not in the tables (castling rights)\n"); break;
      case NotRanked::tooManyPieces:
        platform::printOut("tb: not in the tables (%d pieces, the tables have up to %d)\n",
                           countSquares(board.occupiedAll), tablebase::largest());
        break;
      case NotRanked::missingTable:
      case NotRanked::no:
        platform::printOut("tb: not in the tables (a table it needs is missing or was refused)\n");
        break;
    }
    return;
  }
  if (ranking.count == 0) {
    platform::printOut("tb: %s, %s\n", tablebase::wdlName(ranking.wdl), pos.inCheck ? "checkmate" : "stalemate");
    return;
  }
  char dtz[16] = "unknown";
  if (ranking.dtz >= 0) std::snprintf(dtz, sizeof dtz, "%d", ranking.dtz);
  // The best moves in the order of their text.
  std::string texts[maxMoves];
  for (int i = 0; i < ranking.keep; ++i) {
    char text[8];
    texts[i] = moveToText(ranking.moves[i].move, text, board);
  }
  std::sort(texts, texts + ranking.keep);
  std::string line;
  for (int i = 0; i < ranking.keep; ++i) line += " " + texts[i];
  platform::printOut("tb: %s, dtz %s, best moves (%d):%s\n", tablebase::wdlName(ranking.wdl), dtz, ranking.keep,
                     line.c_str());
}
