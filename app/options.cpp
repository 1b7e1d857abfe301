// The UCI options beyond "Hash", "Ponder" and "Threads": "Clear Hash",
// "Move Overhead", "OwnBook", "BookFile", "UCI_Chess960", and the playing
// level's "UCI_LimitStrength", "UCI_Elo", "Skill Level" and the hidden
// "Strength Seed".
#include <cstdio>

#include "app/app.h"
#include "book/book.h"
#include "eval/pawntable.h"
#include "search/tt.h"
#include "uci/options.h"

bool App::setExtraOption(const char* name, const char* value) {
  char line[64];
  if (equalsNoCase(name, "Clear Hash")) {
    // A button: any value is ignored.
    table_->clear(threads_);
    pawnTable_->clear();
    logger_.writeLine("Transposition and pawn structure tables cleared.");
    return true;
  }
  if (equalsNoCase(name, "Move Overhead")) {
    if (value == nullptr) return true;
    moveOverhead_ = spinValue(*findUciOption(name), value);
    std::snprintf(line, sizeof line, "Move overhead set to %d ms.", moveOverhead_);
    logger_.writeLine(line);
    return true;
  }
  if (equalsNoCase(name, "UCI_LimitStrength") || equalsNoCase(name, "UCI_Elo") ||
      equalsNoCase(name, "Skill Level")) {
    if (value == nullptr) return true;
    if (equalsNoCase(name, "UCI_LimitStrength")) {
      if (!(equalsNoCase(value, "true") || equalsNoCase(value, "false"))) return true;
      limitStrength_ = equalsNoCase(value, "true");
    } else if (equalsNoCase(name, "UCI_Elo")) {
      elo_ = spinValue(*findUciOption(name), value);
    } else {
      skill_ = spinValue(*findUciOption(name), value);
    }
    const int elo = playingElo();
    if (elo >= strength::maxElo)
      std::snprintf(line, sizeof line, "Playing strength set to full strength.");
    else
      std::snprintf(line, sizeof line, "Playing strength set to %d Elo.", elo);
    logger_.writeLine(line);
    return true;
  }
  if (equalsNoCase(name, "Strength Seed")) {
    // Not declared: for tests and matches that want the same choices again.
    if (value != nullptr) strengthRandom_.seed(uint64_t(uint32_t(readNumber(value))));
    return true;
  }
  if (equalsNoCase(name, "UCI_Chess960")) {
    // From the next "position" or "ucinewgame" on.
    if (value != nullptr && (equalsNoCase(value, "true") || equalsNoCase(value, "false")))
      chess960_ = equalsNoCase(value, "true");
    return true;
  }
  if (equalsNoCase(name, "OwnBook")) {
    if (value == nullptr || !(equalsNoCase(value, "true") || equalsNoCase(value, "false"))) return true;
    ownBook_ = equalsNoCase(value, "true");
  } else if (equalsNoCase(name, "BookFile")) {
    if (value == nullptr) return true;
    // Interfaces send "<empty>" for an empty string.
    bookPath_ = equalsNoCase(value, "<empty>") ? "" : value;
    if (!ownBook_) return true;
  } else {
    return false;
  }
  if (ownBook_) {
    logger_.writeLine("Book enabled.");
    book_->open(bookPath_, logger_);
  } else {
    logger_.writeLine("Book not enabled.");
    book_->close();
  }
  return true;
}

int App::playingElo() const {
  if (limitStrength_) return elo_;
  return skill_ < strength::fullSkill ? strength::eloForSkill(skill_) : strength::maxElo;
}

int App::lessOverhead(int clock) const {
  if (clock <= 0 || moveOverhead_ == 0) return clock;
  return clock > moveOverhead_ ? clock - moveOverhead_ : 1;
}
