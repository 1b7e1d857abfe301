// The UCI options: each one's declaration and what setting it does, in one
// table.  An option is added here, and only here.
#include <cstdio>

#include "app/app.h"
#include "book/book.h"
#include "eval/pawntable.h"
#include "nnue/builtin.h"
#include "search/helpers.h"
#include "search/limits.h"
#include "search/tt.h"
#include "tablebase/tablebase.h"
#include "uci/options.h"

void App::makeOptions() {
  using Value = UciOption::Value;
  options_.add(UciOption::spin("Hash", 256, 8, TranspositionTable::maxMegabytes,
                               [this](const Value& v) { setHash(v.number); }));
  // Accepted; pondering happens whenever "go ponder" is sent.
  options_.add(UciOption::check("Ponder", true, [](const Value&) {}));
  options_.add(UciOption::spin("Threads", 1, 1, HelperThreads::maxThreads, [this](const Value& v) {
    threads_ = v.number;
    helpers_->reserve(threads_);
    logLine("Number of threads is set to %d.", threads_);
  }));
  options_.add(UciOption::spin("MultiPV", 1, 1, maxSearchLines, [this](const Value& v) { multiPv_ = v.number; }));
  options_.add(UciOption::button("Clear Hash", [this](const Value&) {
    table_->clear(threads_);
    pawnTable_->clear();
    logger_.writeLine("Transposition and pawn structure tables cleared.");
  }));
  options_.add(UciOption::spin("Move Overhead", 0, 0, 5000, [this](const Value& v) {
    moveOverhead_ = v.number;
    logLine("Move overhead set to %d ms.", moveOverhead_);
  }));
  options_.add(UciOption::check("OwnBook", ownBook_, [this](const Value& v) {
    ownBook_ = v.on;
    openBook();
  }));
  options_.add(UciOption::text("BookFile", bookPath_, [this](const Value& v) {
    bookPath_ = v.text;
    if (ownBook_) openBook();
  }));
  // From the next "position" or "ucinewgame" on.
  options_.add(UciOption::check("UCI_Chess960", false, [this](const Value& v) { chess960_ = v.on; }));
  options_.add(UciOption::check("UCI_LimitStrength", false, [this](const Value& v) {
    limitStrength_ = v.on;
    logStrength();
  }));
  options_.add(UciOption::spin("UCI_Elo", strength::defaultElo, strength::minElo, strength::maxElo,
                               [this](const Value& v) {
                                 elo_ = v.number;
                                 logStrength();
                               }));
  options_.add(UciOption::spin("Skill Level", strength::fullSkill, 0, strength::fullSkill, [this](const Value& v) {
    skill_ = v.number;
    logStrength();
  }));
  options_.add(UciOption::check("UCI_ShowWDL", false, [this](const Value& v) { showWdl_ = v.on; }));
  // The network evaluates instead of the evaluation (at full strength).
  options_.add(UciOption::check("Use NNUE", false, [this](const Value& v) { useNnue_ = v.on; }));
  // The network file; the built-in network's name (the default) or the empty
  // text is the built-in network.
  options_.add(UciOption::text("EvalFile", nnue::builtInFile().name, [this](const Value& v) { setEvalFile(v.text); }));
  // The Syzygy tables, where the program has the library to read them.
  if (tablebase::supported()) {
    options_.add(UciOption::text("SyzygyPath", syzygyPath_, [this](const Value& v) {
      syzygyPath_ = v.text;
      loadTablebases(syzygyPath_, true);
    }));
    options_.add(UciOption::spin("SyzygyProbeDepth", 1, 1, 100, [this](const Value& v) { tableDepth_ = v.number; }));
    options_.add(UciOption::check("Syzygy50MoveRule", true, [this](const Value& v) { tableRule50_ = v.on; }));
    options_.add(UciOption::spin("SyzygyProbeLimit", 7, 0, 7, [this](const Value& v) { tableLimit_ = v.number; }));
  }
  // For tests and matches that want a level's random choices again.
  options_.add(UciOption::hidden("Strength Seed", [this](const Value& v) {
    strengthRandom_.seed(uint64_t(uint32_t(readNumber(v.text.c_str()))));
  }));
}

// The result is 0 whatever the name and value were.
int App::setOption(const char* name, const char* value) {
  options_.set(name, value);
  return 0;
}

void App::setHash(int megabytes) {
  const uint32_t requested = uint32_t(megabytes);
  if (!table_->resize(requested, threads_)) {
    // The previous table stays, and the interface is told.
    char refused[160];
    // Names the size the request would have led to, which sizeFor works out, and the size kept.
    std::snprintf(refused, sizeof refused, "Hash %d MB is more than the system can give now: the table stays at %d MB",
                  int(TranspositionTable::sizeFor(requested)), table_->sizeMb());
    protocol_->infoString(refused);
    logger_.writeLine(refused);
  }
  // Runs after a refusal too, so it reports the table's real size and not the one asked for.
  logLine("Hash table size set to %d Mb.", table_->sizeMb());
}

void App::openBook() {
  if (ownBook_) {
    logger_.writeLine("Book enabled.");
    book_->open(bookPath_, logger_);
  } else {
    logger_.writeLine("Book not enabled.");
    book_->close();
  }
}

// Goes by playingElo, so a UCI_Elo at the maximum is logged as full strength, just like the top
// Skill Level.
void App::logStrength() {
  const int elo = playingElo();
  if (elo >= strength::maxElo)
    logger_.writeLine("Playing strength set to full strength.");
  else
    logLine("Playing strength set to %d Elo.", elo);
}

// The format must hold exactly one int conversion. Lines over 63 characters are cut.
void App::logLine(const char* format, int value) {
  char line[64];
  std::snprintf(line, sizeof line, format, value);
  logger_.writeLine(line);
}

// UCI_LimitStrength decides first, and Skill Level counts only when it is off. Full skill maps
// straight to maxElo without asking eloForSkill.
int App::playingElo() const {
  if (limitStrength_) return elo_;
  return skill_ < strength::fullSkill ? strength::eloForSkill(skill_) : strength::maxElo;
}

// With an overhead of 100 ms, 5000 becomes 4900, while 100 or 80 becomes 1, so a short clock is
// not turned into zero or a negative value. Values of zero or below pass through unchanged.
int App::lessOverhead(int clock) const {
  if (clock <= 0 || moveOverhead_ == 0) return clock;
  return clock > moveOverhead_ ? clock - moveOverhead_ : 1;
}
